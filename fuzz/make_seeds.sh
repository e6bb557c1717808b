#!/usr/bin/env bash
# Makes the seed corpora fuzz/corpus/<target>/ with the project's own tools:
# tiny pages from make-sample-page, the example settings and paper-information
# files, jobs that ppmtoqvpdl prints from tiny pages, the built-in level
# patterns (cache files of data/) and rows coded by the library's coders
# (qv-fuzz-row-seeds) and small raster streams of every format
# (qv-fuzz-raster-seeds). Each seed starts with the control bytes its target
# reads (see the target's source). The corpora are committed; run this again
# only when a target's input layout changes.
#   bash fuzz/make_seeds.sh [BUILD_DIR]      (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/fuzz}")
cmake --build "$build" --target ppmtoqvpdl make-sample-page qv-fuzz-row-seeds qv-fuzz-raster-seeds \
  qv-dither-patterns >/dev/null
sample="$build/tools/make-sample-page"
filter="$build/src/ppmtoqvpdl"
data="$build/data"
out=fuzz/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rm -rf "$out"
for t in ppm_header settings paper_info cache_file inspect_job filter; do mkdir -p "$out/$t"; done

# Bytes: byte N prints one byte; le16 N prints N as two bytes, low first.
byte() { printf "\\$(printf '%03o' "$1")"; }
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
paperinfo() { printf 'QVPaperInfo 1.0 600dpi margin12pt\nA4: %s %s\n' "$1" "$2" >"$tmp/pi"; }
page() { "$sample" "$tmp/pi" A4 "$1"; }              # a PPM page of the size in $tmp/pi
pixels() { page "$1" | tail -c +$(($2 + 1)); }        # its pixels, after a header of $2 bytes

# PPM headers: the pixel bytes between pages, then the stream.
paperinfo 4 12
page chart >"$tmp/tiny.ppm"                            # "P6\n4 12\n255\n", 144 pixel bytes
{ byte 144; cat "$tmp/tiny.ppm" "$tmp/tiny.ppm"; } >"$out/ppm_header/two-pages"
{ byte 144; printf 'P6\n# a comment\n4 12\n255\n'; tail -c 144 "$tmp/tiny.ppm"; } \
  >"$out/ppm_header/comment"
{ byte 144; printf 'P6 4\t12\r255 '; tail -c 144 "$tmp/tiny.ppm"; printf 'P6\n'; } \
  >"$out/ppm_header/blanks-then-cut"

# Settings files.
cp examples/qvc510.conf "$out/settings/example"
printf '# every value other than its default\n[qvc520]\nMediaType = Thick\nPageSize=A6\nInputSlot=Tray2\nQVResolution=Normal\nCopies=70000\nCollate=ON\nQVReverse=ON\nQVMonoColor=Mono\nQVColorMatching=None\nQVGray=ON\nQVEnhanceBlkPrt=ON\nTonerSaveMode=ON\nQVImproveOutput=QVFixIntensity\nBrightness=-20\nContrast=+5\nRedKey=20\nGreenKey=-5\nBlueKey=1x\nSaturation=\nDuplex=DuplexTumble\nQVSkipBlank=ON\nLanguage=other\n' \
  >"$out/settings/every-value"
printf '\r\n# comment first\n[qvl410]junk\r\nCopies=2\r\nCollate=ON\r\nunknown=1\nno equals\na=b=c\n' \
  >"$out/settings/crlf"

# Paper-information files, with the paper they are asked for.
{ byte 0; cat examples/paperinfo.txt; } >"$out/paper_info/a4"
{ byte 6; cat examples/paperinfo.txt; } >"$out/paper_info/a6"
{ byte 20; printf 'one two three\nfour EnvChou3:x 70000\n-12 A4: 1 2\n'; } >"$out/paper_info/odd"

# Cache files: control bytes (mode, plane and colour; y; x; pixels - 1; seed;
# longest run - 1), then the file. The built-in sets of two planes, and small
# sets cut from them.
cache() { byte "$1"; le16 "$2"; le16 "$3"; le16 "$4"; le16 "$5"; byte "$6"; }
header() { printf 'QVCD%s\0' "$1"; le16 "$2"; le16 "$3"; }
levels() { head -c $((10 + 256 * $2)) "$data/$1" | tail -c +11; }
{ cache 0 5 3 4095 1 2; cat "$data/0600-k_cache09.bin"; } >"$out/cache_file/normal-k"
{ cache $((1 | 3 << 2)) 30 7 999 2 9; cat "$data/fine-y_cache09.bin"; } >"$out/cache_file/fine-y"
{ cache $((2 | 1 << 2)) 2 1 200 3 20; header 0 5 3; levels 0600-c-TS_cache09.bin 2; } \
  >"$out/cache_file/normal-5x3"
{ cache $((2 << 2 | 16)) 0 0 1500 4 3; header 1 56 1; levels 0600-m_cache09.bin 7; } \
  >"$out/cache_file/normal-56x1-mono"
{ cache $((3 | 16)) 1 1 300 5 1; header 0 8 2; levels fine-k-TS_cache09.bin 2; } \
  >"$out/cache_file/fine-8x2-mono"

# Rows coded by the coders.
"$build/fuzz/qv-fuzz-row-seeds" "$out"

# Raster streams and documents.
"$build/fuzz/qv-fuzz-raster-seeds" "$out"

# Jobs printed by the filter from tiny pages.
settings() { printf '[qvc510]\n'; printf '%s\n' "$@"; }
job() {
  local name=$1 pages=$2
  shift 2
  settings "$@" >"$tmp/rc"
  (cd "$tmp" && "$filter" -rc rc -pi pi "$pages") >"$out/inspect_job/$name" 2>/dev/null
}
paperinfo 48 12
page chart >"$tmp/chart.ppm"
page photo >"$tmp/photo.ppm"
page white >"$tmp/white.ppm"
cat "$tmp/chart.ppm" "$tmp/white.ppm" "$tmp/photo.ppm" >"$tmp/three.ppm"
job colour-normal chart.ppm QVResolution=Normal
job colour-fine photo.ppm QVResolution=Fine
job mono-normal chart.ppm QVResolution=Normal QVMonoColor=Mono
job duplex-copies three.ppm QVResolution=Normal Duplex=DuplexTumble Copies=2 Collate=OFF \
  QVSkipBlank=ON TonerSaveMode=ON

# Whole-filter inputs: the printer; one byte per setting (0 leaves it out; for
# a setting of C values, V + C + 1 picks value V; a number N is N + 64;
# Copies 1 picks 2 copies); the printable size - 1; the page mode; the pixels.
none() { for ((i = 0; i < $1; ++i)); do byte 0; done; }
size() { le16 $(($1 - 1)); le16 $(($2 - 1)); }
{ byte 0; none 3; byte 3; none 18; size 48 12; byte 0; pixels chart 13; } >"$out/filter/colour-normal"
# Fine, Mono; two pages whose pixels repeat the input.
{ byte 1; none 3; byte 4; none 3; byte 6; none 14; size 48 12; byte $((1 | 8)); pixels photo 13; } \
  >"$out/filter/mono-fine-two-pages"
# Normal, Copies 2, Collate OFF, TonerSave ON, Brightness 10, DuplexTumble,
# SkipBlank ON; three pages, white after the input's pixels.
{ byte 5; none 3; byte 3; byte 1; byte 3; none 5; byte 4; none 1; byte 74; none 5; byte 5; byte 4
  none 1; size 48 12; byte 2; pixels chart 13; } >"$out/filter/duplex-copies-skip-blank"
# Fine, colour, three render threads; two pages, the last cut short.
{ byte 2; none 3; byte 4; none 18; size 48 12; byte $((1 | 16 | 2 << 5)); pixels chart 13
  head -c 1013 "$tmp/photo.ppm" | tail -c +14; } >"$out/filter/fine-threads-cut"
# The PPM stream as it is: the chart, then a header cut short.
{ byte 0; none 3; byte 3; none 18; size 48 12; byte 4; cat "$tmp/chart.ppm"; printf 'P6\n48'; } \
  >"$out/filter/stream"

find "$out" -type f | wc -l | xargs printf 'seeds: %s files, '
du -cb "$out" | tail -1 | cut -f1 | xargs printf '%s bytes\n'
