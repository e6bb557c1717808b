#!/usr/bin/env bash
# The chain without a daemon: cupsfilter -e runs pdftopdf, gstoraster and the
# built filter as the PPD's cupsFilter2 says, for every model and a few option
# sets; the inspector reads each job back.
# Usage: cupsfilter.sh FILTER INSPECT PPD_DIR OPTION_KEYWORDS
set -euo pipefail
filter=$1 inspect=$2 ppds=$3 keywords=$4
serverbin=$(cups-config --serverbin)
testpage=$(cups-config --datadir)/data/default-testpage.pdf
T=$(mktemp -d /tmp/qvpdl-cupsfilter-XXXXXX)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/sb/filter"
for f in "$serverbin"/filter/*; do ln -s "$f" "$T/sb/filter/"; done
rm -f "$T/sb/filter/rastertoqvpdl"
install -m 755 "$filter" "$T/sb/filter/rastertoqvpdl"
chmod 755 "$T" "$T/sb"
failures=0 checks=0

# run MODEL EXPECTED JQ-EXPRESSION CUPSFILTER-OPTIONS...
run() {
  local model=$1 expected=$2 expr=$3
  shift 3
  local out=$T/$model.prn got
  checks=$((checks + 1))
  if ! CUPS_SERVERBIN=$T/sb cupsfilter -e -p "$ppds/$model.ppd" -m printer/x "$@" "$testpage" \
    >"$out" 2>"$T/err"; then
    echo "FAIL $model $*: cupsfilter failed"
    grep -E 'ERROR|rastertoqvpdl' "$T/err" | head -5
    failures=$((failures + 1))
    return
  fi
  # The model reached the filter through the PPD's Resolution choice.
  if ! grep -q "DEBUG: $model:" "$T/err"; then
    echo "FAIL $model $*: the filter did not print for $model"
    failures=$((failures + 1))
    return
  fi
  got=$("$inspect" --json "$out" | jq -r "$expr")
  if [ "$got" = "$expected" ]; then
    echo "ok   $model $*"
  else
    echo "FAIL $model $*: got '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

defaults='[.valid, (.pages | length), .pages[0].mediaSizeName, .settings.RENDERMODE, .pages[0].duplex] | join(" ")'
for model in qvc510 qvc520 qvl410 qvl420 qvl430 qvm610 qvm620 qvm630 qvm640; do
  run "$model" "true 1 A4 COLOR false" "$defaults"
done
# Two uncollated copies of one page on two sides: each on a sheet of its own,
# the first sheet's back white.
run qvc510 "3 GRAYSCALE 129 129 129 inked white inked" \
  '[(.pages | length), .settings.RENDERMODE, .pages[].duplexPageMode,
    (.pages[] | if .planes.K.inkedRows > 0 then "inked" else "white" end)] | join(" ")' \
  -o ColorModel=Gray -o Duplex=DuplexTumble -n 2
run qvm640 "Letter ON4 ON ManualFeed dGlossy" \
  '[.pages[0].mediaSizeName, .settings.APTMODE, .settings.FIXINTENSITYUP, .pages[0].mediaSourceName, .pages[0].mediaType] | join(" ")' \
  -o PageSize=Letter -o cupsPrintQuality=High -o QVImproveOutput=QVFixIntensity -o InputSlot=Manual \
  -o MediaType=Glossy
run qvl410 "false" '[.pages[].duplex] | unique | join(" ")' -o sides=two-sided-long-edge -n 2

# Every paper size: Ghostscript renders exactly the printable pixels, as the
# filter reports the raster it reads. The sizes render side by side.
"$keywords" | grep '^printable ' >"$T/sizes"
while read -r _ size _ _; do
  CUPS_SERVERBIN=$T/sb cupsfilter -e -p "$ppds/qvc510.ppd" -m printer/x -o "PageSize=$size" \
    "$testpage" >/dev/null 2>"$T/$size.err" &
done <"$T/sizes"
wait
while read -r _ size width height; do
  checks=$((checks + 1))
  got=$(sed -n 's/.*DEBUG: Page 1: raster of \([0-9]*\) x \([0-9]*\) pixels.*/\1 \2/p' "$T/$size.err")
  if [ "$got" = "$width $height" ]; then
    echo "ok   $size: raster $got is the printable size"
  else
    echo "FAIL $size: raster '$got', printable $width $height"
    failures=$((failures + 1))
  fi
done <"$T/sizes"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
