#!/usr/bin/env bash
# The printer application end to end on a 10-page PDF (eight pages of text and
# two photographs), timed side by side in one hyperfine run with Ghostscript
# alone rendering the same PDF at 600 dpi to its PPM device (into /dev/null, and
# into a pipe); the same for one page of text and one photograph alone, where
# starting Ghostscript weighs most; then the server's own CPU a job (Ghostscript's not counted)
# against the standalone filter's on the same pages read from a file (the median
# of as many runs).
#   bash bench/printer_app.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-8}
bash tools/install-deps.sh hyperfine ghostscript imagemagick
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target qvpdl-printer-app ppmtoqvpdl >/dev/null

work=$PWD/build/bench-app
rm -rf "$work/server"
mkdir -p "$work/server/out"
app=$PWD/build/release/src/qvpdl-printer-app
filter=$PWD/build/release/src/ppmtoqvpdl

# The document, made once.
doc=$work/doc10.pdf
if [ ! -s "$doc" ]; then
  cat >"$work/text.ps" <<'EOF'
%!PS
/Times-Roman findfont 11 scalefont setfont
/page { /n exch def 72 770 moveto 1 1 60 { pop (The quick brown fox jumps over the lazy dog, page ) show
  n 3 string cvs show ( of a letter of text for the printer.) show 72 currentpoint exch pop 12 sub moveto } for showpage } def
1 1 8 { page } for
EOF
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -sOutputFile="$work/text.pdf" "$work/text.ps"
  convert -size 1800x1200 -seed 3 plasma:fractal -blur 0x2 "$work/photo1.jpg"
  convert -size 1600x1600 gradient:red-blue -swirl 200 "$work/photo2.jpg"
  view=$(find /usr/share/ghostscript -name viewjpeg.ps | head -n 1)
  for p in photo1 photo2; do
    gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage \
      -sOutputFile="$work/$p.pdf" "$view" \
      -c "($work/$p.jpg) << /PageSize 2 index viewJPEGgetsize 2 array astore >> setpagedevice viewJPEG"
  done
  gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -sOutputFile="$doc" \
    "$work/text.pdf" "$work/photo1.pdf" "$work/photo2.pdf"
fi
[ -s "$work/text1.pdf" ] || gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dFirstPage=1 -dLastPage=1 \
  -sOutputFile="$work/text1.pdf" "$work/text.pdf"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$app" server -o server-port="$port" -o listen-hostname=127.0.0.1 \
  -o state-file="$work/server/printers.state" -o spool-directory="$work/server/spool" \
  -o file-device-folder="$work/server/out" -o log-file="$work/server/log" -o log-level=warn &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
for _ in $(seq 100); do
  "$app" status -u "ipp://127.0.0.1:$port/ipp/system" 2>/dev/null | grep -q '^Running' && break
  sleep 0.1
done
"$app" add -u "ipp://127.0.0.1:$port/ipp/system" -d bench -m qvc520 -v "file://$work/server/out"
uri="ipp://127.0.0.1:$port/ipp/print/bench"

# One job: Print-Job, then its state every 10 ms until it has completed.
cat >"$work/print.test" <<'EOF'
{
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR mimeMediaType document-format application/pdf
  FILE $filename
  STATUS successful-ok
  EXPECT job-id
}
{
  NAME "until completed"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  STATUS successful-ok
  EXPECT job-state WITH-VALUE 9 REPEAT-NO-MATCH
  REPEAT-LIMIT 6000
  DELAY "0,0.01"
}
EOF
gs_args="-q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r600x600 -g4960x7015 -dFIXEDMEDIA -dPDFFitPage"
hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json "$work/app.json" \
  -n application "ipptool -q -f $doc $uri $work/print.test" \
  -n gs-null "gs $gs_args -sOutputFile=/dev/null $doc" \
  -n gs-pipe "sh -c 'gs $gs_args -sOutputFile=%stdout $doc | cat > /dev/null'"

for one in text1 photo1; do
  hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json "$work/$one.json" \
    -n application "ipptool -q -f $work/$one.pdf $uri $work/print.test" \
    -n gs-null "gs $gs_args -sOutputFile=/dev/null $work/$one.pdf" >/dev/null
done

# The server's own CPU a job, and the standalone filter's on the same pages.
# The client asks for the job's state every 0.2 s here, not every 10 ms: the
# answers to its questions are not the job's work.
sed 's/  DELAY "0,0.01"/  DELAY "0,0.2"/' "$work/print.test" >"$work/print-cpu.test"
cpu() { awk '{ print ($14 + $15) / 100 }' "/proc/$server/stat"; }
before=$(cpu)
for _ in $(seq "$runs"); do ipptool -q -f "$doc" "$uri" "$work/print-cpu.test"; done
after=$(cpu)
gs $gs_args -g4760x6814 -sOutputFile="$work/doc10.ppm" "$doc"
sed 's/^\[qvc510\]/[qvc520]/' examples/qvc510.conf >"$work/qvc520.conf"
# The filter's CPU: the median of as many runs as the server had jobs.
for _ in $(seq "$runs"); do
  /usr/bin/time -f "%U %S" "$filter" -rc "$work/qvc520.conf" -pi examples/paperinfo.txt \
    "$work/doc10.ppm" 2>"$work/filter.time" >/dev/null || true
  tail -n 1 "$work/filter.time" | awk '{ print $1 + $2 }'
done >"$work/filter.cpu"
filter_cpu=$(sort -n "$work/filter.cpu" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
python3 - "$work/app.json" "$before" "$after" "$runs" "$filter_cpu" <<'EOF'
import json, os, statistics, sys
def medians(path):
    results = {r["command"]: r["times"] for r in json.load(open(path))["results"]}
    return {name: statistics.median(times) for name, times in results.items()}
median = medians(sys.argv[1])
print()
for name in ("application", "gs-null", "gs-pipe"):
    print(f"{name:12} {median[name]:7.3f} s")
print(f"application / gs-null: {median['application'] / median['gs-null']:.2f}x, "
      f"/ gs-pipe: {median['application'] / median['gs-pipe']:.2f}x")
for one, what in (("text1", "one page of text"), ("photo1", "one photograph")):
    m = medians(os.path.join(os.path.dirname(sys.argv[1]), one + ".json"))
    print(f"{what + ':':20} application {m['application']:.3f} s, gs-null {m['gs-null']:.3f} s "
          f"({m['application'] / m['gs-null']:.2f}x)")
server = (float(sys.argv[3]) - float(sys.argv[2])) / int(sys.argv[4])
filt = float(sys.argv[5])
print(f"server CPU a job {server:.2f} s, standalone filter on the same pages {filt:.2f} s "
      f"({server / filt:.2f}x)")
EOF
