#!/usr/bin/env bash
# Whole A4 pages at 600 dpi, timed side by side in one hyperfine run per page:
#   cat PAGE > /dev/null       the cost of reading the pixels at all
#   cat PAGE | cat > /dev/null the cost of the same bytes through a pipe
#   the filter at the normal and the fine resolution, with the default number of
#   threads and with QVPDL_THREADS=1
#   both filters fed through a pipe: ppmtoqvpdl at both resolutions, and
#   rastertoqvpdl on the same page as the raster stream Ghostscript writes
#   pnmtopclxl -colorok        a ready-made PPM to PCL XL converter (no colour
#                              conversion, no halftoning)
# for the CUPS test page as Ghostscript renders it, a text page, a full-bleed
# photo whose every pixel differs and an enlarged photograph. Then peak memory per
# page, 64 jobs at once with the default threads against one thread each, the
# speed-up with 1, 2, 4, 8 and 16 threads on the photo, and how the time grows
# with the number of pages and of inked rows. Prints medians and the ratios to
# cat, to cat | cat and to pnmtopclxl.
#   bash bench/pages.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
bash tools/install-deps.sh hyperfine netpbm time ghostscript imagemagick cups-filters
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ppmtoqvpdl rastertoqvpdl make-sample-page \
  raster-of-ppm >/dev/null

work=build/bench-pages
mkdir -p "$work"
filter=$PWD/build/release/src/ppmtoqvpdl
raster=$PWD/build/release/src/rastertoqvpdl
pi=$PWD/examples/paperinfo.txt
sed 's/^QVResolution=.*/QVResolution=Normal/' examples/qvc510.conf > "$work/normal.conf"
sed 's/^QVResolution=.*/QVResolution=Fine/' examples/qvc510.conf > "$work/fine.conf"

# The pages, made once.
testpage=$(find /usr/share/cups -name default-testpage.pdf | head -n 1)
[ -s "$work/testpage.ppm" ] || gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r600 -g4760x6814 \
  -dPDFFitPage -sOutputFile="$work/testpage.ppm" "$testpage"
[ -s "$work/text.ppm" ] || build/release/tools/make-sample-page "$pi" A4 text > "$work/text.ppm"
[ -s "$work/photo.ppm" ] ||
  convert -size 4760x6814 -seed 7 plasma:fractal -blur 0x2 -depth 8 "$work/photo.ppm"
# A photograph enlarged as a renderer does for a small picture on a big page.
[ -s "$work/enlarged.ppm" ] ||
  convert rose: -filter point -resize '4760x6814!' -depth 8 "$work/enlarged.ppm"

pages=(testpage text photo enlarged)
for kind in "${pages[@]}"; do
  # The same page as the raster stream CUPS feeds the raster filter.
  [ -s "$work/$kind.ras" ] || build/release/tools/raster-of-ppm < "$work/$kind.ppm" > "$work/$kind.ras"
done
for kind in "${pages[@]}"; do
  page="$work/$kind.ppm"
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$work/$kind.json" \
    -n cat "cat $page" \
    -n "cat|cat" "sh -c 'cat $page | cat > /dev/null'" \
    -n normal "$filter -rc $work/normal.conf -pi $pi $page" \
    -n normal-1 "env QVPDL_THREADS=1 $filter -rc $work/normal.conf -pi $pi $page" \
    -n fine "$filter -rc $work/fine.conf -pi $pi $page" \
    -n fine-1 "env QVPDL_THREADS=1 $filter -rc $work/fine.conf -pi $pi $page" \
    -n pipe "sh -c 'cat $page | $filter -rc $work/normal.conf -pi $pi > /dev/null'" \
    -n pipe-fine "sh -c 'cat $page | $filter -rc $work/fine.conf -pi $pi > /dev/null'" \
    -n raster-pipe "sh -c 'cat $work/$kind.ras | $raster 1 user title 1 \"\" > /dev/null 2>&1'" \
    -n pnmtopclxl "pnmtopclxl -colorok $page" >/dev/null 2>&1
  for mode in normal fine; do
    /usr/bin/time -v "$filter" -rc "$work/$mode.conf" -pi "$pi" "$page" \
      2>"$work/$kind-$mode.time" >"$work/$kind-$mode.qvpdl"
  done
done

# A busy server: 64 photo jobs started at once, each with the default threads
# (which start only while a processor is idle) and each with one thread.
jobs64() {
  echo "for i in \$(seq 64); do $1 $filter -rc $work/normal.conf -pi $pi $work/photo.ppm" \
    ">/dev/null 2>&1 & done; wait"
}
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/jobs64.json" \
  -n default "$(jobs64 env)" -n one-thread "$(jobs64 'env QVPDL_THREADS=1')" >/dev/null 2>&1

# Threads on the photo; pages and inked rows on the enlarged photograph.
threads=(1 2 4 8 16)
args=()
for t in "${threads[@]}"; do
  args+=(-n "threads-$t" "env QVPDL_THREADS=$t $filter -rc $work/normal.conf -pi $pi $work/photo.ppm")
done
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/threads.json" "${args[@]}" >/dev/null 2>&1
for n in 1 2 4; do
  for i in $(seq "$n"); do cat "$work/enlarged.ppm"; done > "$work/pages-$n.ppm"
done
# The same page inked in its top quarter, half, three quarters and in full.
for q in 1 2 3 4; do
  convert "$work/enlarged.ppm" -crop "4760x$((6814 * q / 4))+0+0" +repage -background white \
    -extent 4760x6814 -depth 8 "$work/inked-$q.ppm"
done
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/growth.json" \
  -n pages-1 "$filter -rc $work/normal.conf -pi $pi $work/pages-1.ppm" \
  -n pages-2 "$filter -rc $work/normal.conf -pi $pi $work/pages-2.ppm" \
  -n pages-4 "$filter -rc $work/normal.conf -pi $pi $work/pages-4.ppm" \
  -n inked-1/4 "$filter -rc $work/normal.conf -pi $pi $work/inked-1.ppm" \
  -n inked-2/4 "$filter -rc $work/normal.conf -pi $pi $work/inked-2.ppm" \
  -n inked-3/4 "$filter -rc $work/normal.conf -pi $pi $work/inked-3.ppm" \
  -n inked-4/4 "$filter -rc $work/normal.conf -pi $pi $work/inked-4.ppm" >/dev/null 2>&1

python3 - "$work" "${pages[@]}" <<'PY'
import json, os, re, sys
work, pages = sys.argv[1], sys.argv[2:]
def medians(name):
    return {r["command"]: r["median"] * 1000 for r in json.load(open(f"{work}/{name}.json"))["results"]}
def rss(kind, mode):
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(f"{work}/{kind}-{mode}.time").read())
    return f"{int(m.group(1)) / 1024:.1f}" if m else "?"
print(f"{'page':<9} {'command':<11} {'median ms':>10} {'x cat':>7} {'x cat|cat':>10} "
      f"{'x pnmtopclxl':>13} {'peak MiB':>9}")
piped = ("cat|cat", "pipe", "pipe-fine", "raster-pipe")
for kind in pages:
    med = medians(kind)
    for cmd in ("cat", "normal", "normal-1", "fine", "fine-1", "pnmtopclxl") + piped:
        peak = rss(kind, cmd) if cmd in ("normal", "fine") else ""
        through = f"{med[cmd] / med['cat|cat']:>10.2f}" if cmd in piped else " " * 10
        print(f"{kind:<9} {cmd:<11} {med[cmd]:>10.1f} {med[cmd] / med['cat']:>7.2f} {through} "
              f"{med[cmd] / med['pnmtopclxl']:>13.2f} {peak:>9}")
med = medians("jobs64")
print("\n64 photo jobs at once, normal resolution:")
for name, ms in med.items():
    print(f"  {name:<11} {ms / 1000:>8.2f} s  {64000 / ms:>6.1f} pages/s  "
          f"x{med['one-thread'] / ms:.2f} the throughput of one thread each")
med = medians("threads")
print("\nphoto, normal resolution, by threads (speed-up against 1):")
for name, ms in med.items():
    print(f"  {name:<11} {ms:>8.1f} ms  x{med['threads-1'] / ms:.2f}")
med = medians("growth")
print("\nenlarged photograph, normal resolution, growth:")
for name, ms in med.items():
    print(f"  {name:<11} {ms:>8.1f} ms")
PY

# The printer application end to end: a 10-page PDF of text and photos
# against Ghostscript rendering the same PDF alone, and the server's own CPU.
echo
echo "printer application, 10-page PDF:"
bash bench/printer_app.sh "$runs" | sed -n '/^application /,$p'
