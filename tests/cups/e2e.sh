#!/usr/bin/env bash
# End to end through a private cupsd: queues with the built PPDs and filter on
# file: devices, PDFs printed with option sets, every job's output read back
# with the inspector, the test page compared with Ghostscript's own rendering,
# the IPP names cupsd makes of the PPDs held against the option table, and a
# long job cancelled. The daemon listens on 127.0.0.1 only, on a free port,
# keeps everything in a temporary folder and is stopped by its pid however the
# script ends.
#
# Usage: e2e.sh FILTER INSPECT PPD_DIR PAGE_SIMILARITY OPTION_KEYWORDS DRV
# QV_E2E_KEEP=1 keeps the temporary folder for a look afterwards.
set -euo pipefail
filter=$1 inspect=$2 ppds=$3 similarity=$4 keywords=$5 drv=$6

serverbin=$(cups-config --serverbin)
datadir=$(cups-config --datadir)
testpage=$datadir/data/default-testpage.pdf

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=private_cupsd.sh
. "$here/private_cupsd.sh"

T=$(mktemp -d /tmp/qvpdl-e2e-XXXXXX)
chmod 755 "$T"  # the filters run as lp
failures=0 checks=0

stop() {
  set +e
  cupsd_stop
  if [ "${QV_E2E_KEEP:-}" = 1 ]; then echo "kept $T"; else rm -rf "$T"; fi
}
trap stop EXIT
trap 'exit 130' INT TERM

check() {  # check WHAT CONDITION...: one line per check, failures counted
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}
equals() { [ "$1" = "$2" ] || { echo "     got '$1', expected '$2'"; return 1; }; }

mkdir -p "$T"/{sb/filter,sb/backend,data/drv}
# CUPS' data folder, with the driver file in its drv folder as an install
# puts it there (in place of an installed one, which a link would let the
# copy overwrite).
for f in "$datadir"/*; do [ "$(basename "$f")" = drv ] || ln -s "$f" "$T/data/"; done
for f in "$datadir"/drv/*; do [ "$(basename "$f")" = qvpdl.drv ] || ln -s "$f" "$T/data/drv/"; done
cp "$drv" "$T/data/drv/"
install -m 755 "$filter" "$T/sb/filter/rastertoqvpdl"
for f in "$serverbin"/filter/*; do
  [ -e "$T/sb/filter/$(basename "$f")" ] || ln -s "$f" "$T/sb/filter/"
done
for f in "$serverbin"/backend/*; do ln -s "$f" "$T/sb/backend/"; done
ln -s "$serverbin/daemon" "$T/sb/daemon"

remove=remove
[ "${QV_E2E_KEEP:-}" != 1 ] || remove=
cupsd_start "$T" "$T/sb" "$T/data" $remove
port=$cupsd_port
export CUPS_SERVERBIN=$T/sb

for q in qvc510 qvl410; do
  lpadmin -p "$q" -E -v "file://$T/out/$q.prn" -P "$ppds/$q.ppd" 2>/dev/null
done
# A queue from the driver file, as lpinfo lists it.
lpadmin -p qvm620 -E -v "file://$T/out/qvm620.prn" -m drv:///qvpdl.drv/QVM620.PPD 2>/dev/null

if [ -n "${QV_E2E_HOLD:-}" ]; then  # a look at the running daemon
  echo "holding for ${QV_E2E_HOLD}s: CUPS_SERVER=$CUPS_SERVER, folder $T"
  sleep "$QV_E2E_HOLD"
fi

cat >"$T/get-printer.test" <<'EOF'
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes $attr
}
EOF
cat >"$T/print-job.test" <<'EOF'
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name root
  ATTR mimeMediaType document-format application/pdf
  GROUP job-attributes-tag
  ATTR collection media-col {
    MEMBER keyword media-source "$source"
    MEMBER keyword media-type "$type"
  }
  FILE $filename
  EXPECT job-id
  DISPLAY job-id
}
EOF

wait_job() { cupsd_wait_job "$@"; }

# print NAME QUEUE FILE LP-OPTIONS...: prints with lp, waits, keeps the output
# as $T/NAME.prn, its summary as $T/NAME.json and the job's state and
# impressions as $T/NAME.state.
print() {
  local name=$1 queue=$2 file=$3
  shift 3
  lp -d "$queue" "$@" "$file" >"$T/$name.lp"
  collect "$name" "$queue" "$(sed -n 's/.*request id is [^-]*-\([0-9]*\).*/\1/p' "$T/$name.lp")"
}
# print_ipp NAME QUEUE FILE SOURCE TYPE: the same through an IPP Print-Job whose
# media-col names a media source and a media type.
print_ipp() {
  local name=$1 queue=$2 file=$3
  collect "$name" "$queue" "$(ipptool -c -f "$file" -d "source=$4" -d "type=$5" \
    "ipp://127.0.0.1:$port/printers/$queue" "$T/print-job.test" 2>/dev/null | tail -n 1)"
}
collect() {
  local name=$1 queue=$2 id=$3 state
  state=$(wait_job "$queue" "$id")
  echo "$state" >"$T/$name.state"
  cp "$T/out/$queue.prn" "$T/$name.prn" 2>/dev/null || : >"$T/$name.prn"
  "$inspect" --json "$T/$name.prn" >"$T/$name.json" 2>"$T/$name.inspect" || true
  check "$name: job completed" equals "${state%% *}" completed
  check "$name: inspector finds a valid job" equals "$(jq -r .valid "$T/$name.json")" true
}
# field NAME JQ: a value of a job's summary.
field() { jq -r "$2" "$T/$1.json" 2>/dev/null | tr '\n' ' ' | sed 's/ $//'; }
pjl() { jq -r ".settings.$2" "$T/$1.json"; }

# A two-page document: page 1 a black bar at the top, page 2 a red disc.
cat >"$T/two.ps" <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
0 setgray 72 700 450 60 rectfill showpage
1 0 0 setrgbcolor 300 400 150 0 360 arc fill showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/two.pdf" "$T/two.ps"
# A long document for the cancel: forty full pages of grey.
{
  echo "%!PS"
  echo "<< /PageSize [595 842] >> setpagedevice"
  for i in $(seq 40); do echo "0.$((i % 9 + 1)) setgray 0 0 595 842 rectfill showpage"; done
} >"$T/long.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/long.pdf" "$T/long.ps"

echo "== the CUPS test page with the defaults"
print testpage qvc510 "$testpage"
check "testpage: one A4 colour page, tray auto, plain paper, simplex" equals \
  "$(field testpage '.pages | length') $(field testpage '.pages[0].mediaSizeName') $(pjl testpage RENDERMODE) $(field testpage '.pages[0].mediaSourceName') $(field testpage '.pages[0].mediaType') $(field testpage '.pages[0].duplex')" \
  "1 A4 COLOR AutoSelect dRegular false"
check "testpage: normal resolution, colour adapted, 1 bit" equals \
  "$(pjl testpage APTMODE) $(pjl testpage COLORADAPT) $(field testpage '.pages[0].image.bitsPerPixel') $(field testpage '.pages[0].copies')" \
  "OFF ON 1 1"

# The printed page against Ghostscript's own rendering of the PDF: at 150 dpi
# the image starts 25 pixels (12 points) in from the sheet's corner.
"$inspect" --png "$T/testpage" --dpi 150 "$T/testpage.prn" >/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r150 -sOutputFile="$T/reference.png" "$testpage"
threshold=0.93
similar() {  # similar [TRANSFORM...]: the figure of the preview against the reference
  "$similarity" --offset 25,25 "$@" "$T/testpage-1.png" "$T/reference.png"
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }' || { echo "     $1 < $2"; return 1; }; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }' || { echo "     $1 >= $2"; return 1; }; }
figure=$(similar)
echo "     similarity to Ghostscript's rendering: $figure"
check "testpage: looks like Ghostscript's rendering (>= $threshold)" above "$figure" "$threshold"
for spoil in "--shift 12,0" "--shift 0,12" "--mirror" "--crop" "--gray" "--swap"; do
  # shellcheck disable=SC2086
  f=$(similar $spoil)
  check "testpage spoiled ($spoil, $f) fails the comparison" below "$f" "$threshold"
done

# The state CUPS showed while the job printed (cupsd logs every change) is
# the filters' progress: the built-in tables' missing cache files are debug
# lines of the job, never its state.
testpage_id=$(sed -n 's/.*request id is [^-]*-\([0-9]*\).*/\1/p' "$T/testpage.lp")
sed -n "s/.*\[Job $testpage_id\] Set job-printer-state-message to \"\(.*\)\", current level.*/\1/p" \
  "$T/log/error_log" >"$T/testpage.states"
echo "     states: $(paste -sd '|' "$T/testpage.states")"
check "testpage: the state CUPS showed holds no failure" bash -c \
  "! grep -qiE 'fail|error|LUT' '$T/testpage.states'"
check "testpage: the state CUPS showed says which page printed" \
  grep -qx "Printing page 1" "$T/testpage.states"
check "testpage: the cache files' notice is in the job's log" \
  grep -qE "\[Job $testpage_id\] Open LUT file .* failed!" "$T/log/error_log"

echo "== option sets"
print gray-high qvc510 "$T/two.pdf" -o ColorModel=Gray -o cupsPrintQuality=High
check "gray-high: two grey pages at the fine resolution" equals \
  "$(field gray-high '.pages | length') $(pjl gray-high RENDERMODE) $(pjl gray-high APTMODE) $(field gray-high '.pages[0].image.bitsPerPixel') $(field gray-high '.pages[0].image.color')" \
  "2 GRAYSCALE ON4 4 false"

print ipp-gray qvc510 "$T/two.pdf" -o print-color-mode=monochrome -o print-quality=5
check "ipp-gray: print-color-mode and print-quality reach the job" equals \
  "$(pjl ipp-gray RENDERMODE) $(pjl ipp-gray APTMODE)" "GRAYSCALE ON4"

print long-edge qvc510 "$T/two.pdf" -o sides=two-sided-long-edge
check "long-edge: two duplex pages without tumble" equals \
  "$(field long-edge '[.pages[].duplex] | join(",")') $(field long-edge '[.pages[].duplexPageMode == 129] | join(",")')" \
  "true,true false,false"

print short-edge qvc510 "$T/two.pdf" -o Duplex=DuplexTumble
check "short-edge: two duplex pages with tumble" equals \
  "$(field short-edge '[.pages[].duplex] | join(",")') $(field short-edge '[.pages[].duplexPageMode == 129] | join(",")')" \
  "true,true true,true"

print no-duplex-unit qvl410 "$T/two.pdf" -o sides=two-sided-long-edge
check "no-duplex-unit: the model without a duplex unit prints one-sided" equals \
  "$(field no-duplex-unit '[.pages[].duplex] | join(",")')" "false,false"

# Ink of each page, to tell the two pages apart in the copies.
inks() { field "$1" '[.pages[] | (.planes.K.ink // 0) > (.planes.M.ink // 0) | if . then "1" else "2" end] | join("")'; }
print uncollated qvc510 "$T/two.pdf" -n 2 -o collate=false
check "uncollated: the filter prints every page twice in a row" equals "$(inks uncollated)" "1122"
check "uncollated: job-impressions-completed is 4" equals "$(cut -d' ' -f2 "$T/uncollated.state")" 4
print collated qvc510 "$T/two.pdf" -n 2 -o collate=true
check "collated: the document twice, never four copies" equals "$(inks collated)" "1212"
# Three pages that print and a blank one, collated on long-edge sheets with
# blank pages left out: the filter makes the copies, each on sheets of its
# own (black, blank, red, cyan: sheets 1 2 | 3 white | 1 2 | 3).
cat >"$T/four.ps" <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
0 setgray 72 700 450 60 rectfill showpage
showpage
1 0 0 setrgbcolor 72 400 450 60 rectfill showpage
0 1 1 setrgbcolor 72 100 450 60 rectfill showpage
EOF
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/four.pdf" "$T/four.ps"
sides_of() {
  field "$1" '[.pages[] | [(.planes.K.ink // 0), (.planes.M.ink // 0), (.planes.C.ink // 0)] |
    if .[0] > .[1] and .[0] > .[2] then "1" elif .[1] > .[2] then "2" elif .[2] > 0 then "3" else "0" end] | join("")'
}
print collated-skip qvc510 "$T/four.pdf" -n 2 -o collate=true -o sides=two-sided-long-edge -o QVSkipBlank=ON
check "collated-skip: every copy on sheets of its own" equals "$(sides_of collated-skip)" "1230123"
print uncollated-skip qvc510 "$T/four.pdf" -n 2 -o collate=false -o sides=two-sided-long-edge -o QVSkipBlank=ON
check "uncollated-skip: every sheet twice, the odd one with a white back" equals \
  "$(sides_of uncollated-skip)" "1212303"

print tray-media qvc510 "$T/two.pdf" -o InputSlot=Tray2 -o MediaType=Cardstock -o media=A5
check "tray-media: tray 2, extra thick paper, A5" equals \
  "$(field tray-media '.pages[0].mediaSourceName') $(field tray-media '.pages[0].mediaType') $(field tray-media '.pages[0].mediaSizeName')" \
  "Tray2 dThick2 A5"
# The IPP forms by themselves: CUPS maps them only inside media-col, the
# PPDs' media-source and media-type options take them.
print ipp-names qvc510 "$T/two.pdf" -o media-source=tray-2 -o media-type=labels
check "ipp-names: -o media-source=tray-2 -o media-type=labels reach the job" equals \
  "$(field ipp-names '.pages[0].mediaSourceName') $(field ipp-names '.pages[0].mediaType')" \
  "Tray2 dLabel"
print ipp-names-envelope qvm620 "$T/two.pdf" -o media-source=manual -o media-type=envelope-lightweight
check "ipp-names-envelope: a queue from the driver file takes them too" equals \
  "$(field ipp-names-envelope '.pages[0].mediaSourceName') $(field ipp-names-envelope '.pages[0].mediaType')" \
  "ManualFeed dEnvthin"
print ipp-names-unchanged qvc510 "$T/two.pdf" -o InputSlot=Tray1 -o MediaType=Glossy
check "ipp-names-unchanged: without them InputSlot and MediaType print" equals \
  "$(field ipp-names-unchanged '.pages[0].mediaSourceName') $(field ipp-names-unchanged '.pages[0].mediaType')" \
  "Tray1 dGlossy"
print_ipp ipp-media qvc510 "$T/two.pdf" by-pass-tray stationery-heavyweight
check "ipp-media: media-col's media-source and media-type reach the job" equals \
  "$(field ipp-media '.pages[0].mediaSourceName') $(field ipp-media '.pages[0].mediaType')" \
  "MPTray dThick"
# CUPS names the two landscape sizes custom_... (their PPD names must be the
# Adobe ones); the table's PWG names still reach them by their dimensions.
print landscape qvc510 "$T/two.pdf" -o media=om_dl-landscape_220x110mm
check "landscape: media=om_dl-landscape_220x110mm prints on DL long edge" equals \
  "$(field landscape '.pages[0].mediaSize')" "DL Long Edge"

print toner-save qvc510 "$testpage" -o TonerSaveMode=ON
check "toner-save: less black ink than the defaults" above \
  "$(field testpage '.pages[0].planes.K.ink')" "$(($(field toner-save '.pages[0].planes.K.ink') + 1))"

print vendor qvc510 "$testpage" -o QVImproveOutput=QVLessPaperCurl -o QVEnhanceBlkPrt=ON -o QVGray=ON
check "vendor: paper curl, black and grey options in the PJL header" equals \
  "$(pjl vendor LESSPAPERCURL) $(pjl vendor FIXINTENSITYUP) $(pjl vendor UCRGCRFORIMAGE) $(pjl vendor IMPROVEGRAY)" \
  "ON OFF ON ON"

echo "== what cupsd makes of the PPDs"
supported() {  # supported QUEUE ATTRIBUTE: the distinct values, sorted, on one line
  ipptool -tv -d "attr=$2" "ipp://127.0.0.1:$port/printers/$1" "$T/get-printer.test" 2>/dev/null |
    sed -n "s/^ *$2 ([^)]*) = //p" | tr ',' '\n' | sort -u | tr '\n' ' ' | sed 's/ $//'
}
# The table's keywords as CUPS 2.4 advertises them: the landscape sizes get
# custom_ names, and every media type whose PPD name starts with "Env" is
# "envelope" (no PPD name reaches envelope-lightweight or -heavyweight).
table() {
  "$keywords" | awk -v a="$1" '$1 == a { print $2 }' |
    sed 's/^om_a5-landscape_210x148mm$/custom_210x148mm_210x148mm/
         s/^om_dl-landscape_220x110mm$/custom_220x110mm_220x110mm/
         s/^envelope-\(light\|heavy\)weight$/envelope/' |
    sort -u | tr '\n' ' ' | sed 's/ $//'
}
for attr in media media-source media-type print-color-mode print-quality sides; do
  check "qvc510: $attr-supported is the table's" equals "$(supported qvc510 "$attr-supported")" "$(table "$attr")"
done
check "qvl410: one-sided only" equals "$(supported qvl410 sides-supported)" "one-sided"

echo "== the driver file in CUPS' drv folder"
lpinfo -m >"$T/lpinfo" 2>/dev/null
check "lpinfo lists the nine models of the driver file" equals \
  "$(grep -c '^drv:///qvpdl.drv/QV[CLM][0-9]*\.PPD Quorvel QV-' "$T/lpinfo")" 9
check "lpinfo lists every model once" equals \
  "$(grep -c ' Quorvel QV-' "$T/lpinfo") $(grep ' Quorvel QV-' "$T/lpinfo" | cut -d' ' -f2- | sort -u | wc -l)" "9 9"
print from-drv qvm620 "$T/two.pdf" -o sides=two-sided-short-edge
check "from-drv: a queue made with -m drv:///qvpdl.drv/QVM620.PPD prints duplex" equals \
  "$(field from-drv '[.pages[].duplexPageMode] | join(",")')" "129,129"

echo "== cancel a long job"
# The queue's file holds the last job's output until cupsd's first byte of
# this one: gone first, so that what is read after the cancel is this job's.
rm -f "$T/out/qvc510.prn"
id=$(lp -d qvc510 "$T/long.pdf" | sed -n 's/.*request id is [^-]*-\([0-9]*\).*/\1/p')
for _ in $(seq 300); do
  grep -q "\[Job $id\] Printing page 2" "$T/log/error_log" 2>/dev/null && break
  sleep 0.1
done
cancel "$id"
state=$(wait_job qvc510 "$id")
check "long job: canceled" equals "${state%% *}" canceled
sleep 0.5  # cupsd logs the filters' ends as it reaps them
check "long job: the filter ended without an error" bash -c \
  "grep -E '\[Job $id\] PID [0-9]+ \(.*rastertoqvpdl\)' '$T/log/error_log' | grep -q 'exited with no errors'"
# The filter ends the job with the padding and the trailer; cupsd, which
# copies the filter's output into the file, may be stopped before the last
# of it: the file then ends cut, and is a whole job up to there.
check "long job: the inspector reads the job as cancelled, or cut by cupsd" bash -c \
  "[ ! -s '$T/out/qvc510.prn' ] && exit 0  # cupsd had written nothing yet
   cp '$T/out/qvc510.prn' '$T/long.prn'; '$inspect' '$T/long.prn' >/dev/null 2>'$T/long.err'
   status=\$?; [ \$status -eq 3 ] || { [ \$status -eq 1 ] && grep -q 'past the end of the input\|ends inside' '$T/long.err'; } ||
   { echo \"     inspector status \$status: \$(head -1 '$T/long.err')\"; false; }"
check "long job: no ERROR from the filter" bash -c \
  "! grep -E '^E .*\[Job $id\]' '$T/log/error_log' | grep -v 'Job canceled' | grep -q ."
# The filter's temporary files (uncollated copies) are named by the time of day
# in 13 hexadecimal digits.
check "long job: no temporary file of the filter left" bash -c \
  "! ls -A '$T/spool/tmp' | grep -qE '^[0-9a-f]{13}\$'"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
