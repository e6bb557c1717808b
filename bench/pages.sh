#!/usr/bin/env bash
# Times whole A4 pages at 600 dpi, side by side in one hyperfine run:
#   the filter at the normal and the fine resolution,
#   cat PAGE > /dev/null     (the cost of reading the pixels at all),
#   pnmtopclxl               (a ready-made PPM to colour PCL XL converter, no halftoning),
# for a mostly white text page, the sample chart and a full-bleed photo. Prints
# medians, the ratios to both references, and peak memory.
#   bash bench/pages.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
bash tools/install-deps.sh hyperfine netpbm time
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ppmtoqvpdl make-sample-page >/dev/null

work=build/bench-pages
mkdir -p "$work"
filter=build/release/src/ppmtoqvpdl
sed 's/^QVResolution=.*/QVResolution=Normal/' examples/qvc510.conf > "$work/normal.conf"
sed 's/^QVResolution=.*/QVResolution=Fine/' examples/qvc510.conf > "$work/fine.conf"
for kind in text chart photo; do
  build/release/tools/make-sample-page examples/paperinfo.txt A4 "$kind" > "$work/$kind.ppm"
done

for kind in text chart photo; do
  page="$work/$kind.ppm"
  hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/$kind.json" \
    -n "normal" "$filter -rc $work/normal.conf -pi examples/paperinfo.txt $page > /dev/null 2>&1" \
    -n "fine" "$filter -rc $work/fine.conf -pi examples/paperinfo.txt $page > /dev/null 2>&1" \
    -n "cat" "cat $page > /dev/null" \
    -n "pnmtopclxl" "pnmtopclxl -colorok -dpi=600 $page > /dev/null 2>&1" >/dev/null
  for mode in normal fine; do
    /usr/bin/time -v "$filter" -rc "$work/$mode.conf" -pi examples/paperinfo.txt "$page" \
      2>"$work/$kind-$mode.time" >"$work/$kind-$mode.qvpdl" || true
  done
done

python3 - "$work" <<'PY'
import json, re, sys, os
work = sys.argv[1]
print(f"{'page':<6} {'command':<11} {'median ms':>10} {'x cat':>7} {'x pnmtopclxl':>13} {'job bytes':>10} {'peak RSS MiB':>13}")
for kind in ("text", "chart", "photo"):
    res = {r["command"]: r for r in json.load(open(f"{work}/{kind}.json"))["results"]}
    med = {k: v["median"] * 1000 for k, v in res.items()}
    for cmd in ("normal", "fine", "cat", "pnmtopclxl"):
        size = rss = ""
        if cmd in ("normal", "fine"):
            size = os.path.getsize(f"{work}/{kind}-{cmd}.qvpdl")
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(f"{work}/{kind}-{cmd}.time").read())
            rss = f"{int(m.group(1)) / 1024:.1f}" if m else "?"
        print(f"{kind:<6} {cmd:<11} {med[cmd]:>10.1f} {med[cmd] / med['cat']:>7.2f} "
              f"{med[cmd] / med['pnmtopclxl']:>13.2f} {size!s:>10} {rss:>13}")
PY
