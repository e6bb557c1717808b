#!/usr/bin/env bash
# The printer application as its users meet it: the built program runs as a
# server on 127.0.0.1 and a free port, with its state file and spool folder in
# a temporary folder; two printers of two models print to file: devices; every
# job is read back with qvpdl-inspect. Then a cancel, a restart, ipptool's IPP
# Everywhere tests and the web interface in headless Chromium. The server and
# every browser are started here and stopped here by their pid, however the
# test ends.
#
#   printer_app_test.sh APP INSPECT ARTEFACTS-FOLDER
set -uo pipefail
app=$1
inspect=$2
artefacts=$3
here=$(cd "$(dirname "$0")" && pwd)
check() { python3 "$here/job_check.py" "$inspect" "$@"; }

T=$(mktemp -d)
mkdir -p "$T/state" "$T/spool" "$T/in" "$T/out/c520" "$T/out/l410" "$artefacts"
server_pid=""
browser_pid=""
client_pid=""  # a submit left waiting for its streamed job
failures=0

bad() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# A fault that leaves nothing to test after it.
fatal() {
  echo "FAIL: $*" >&2
  exit 1
}

stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=""
}

# Chromium runs in a process group of its own (its pid), so that its helper
# processes go with it.
stop_browser() {
  [ -n "$browser_pid" ] || return 0
  kill -TERM -- "-$browser_pid" 2>/dev/null
  for _ in $(seq 30); do
    kill -0 -- "-$browser_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$browser_pid" 2>/dev/null
  wait "$browser_pid" 2>/dev/null
  browser_pid=""
}

finish() {
  local status=$?
  stop_browser
  [ -z "$client_pid" ] || kill -KILL "$client_pid" 2>/dev/null
  stop_server
  # A sanitizer's report ends the server, or only says what went wrong.
  if grep -qE 'ERROR: AddressSanitizer|runtime error:' "$T/server.out" 2>/dev/null; then
    echo "FAIL: the sanitizers reported a fault in the server (server.out)" >&2
    failures=$((failures + 1))
  fi
  if [ "$status" != 0 ] || [ "$failures" != 0 ]; then
    cp "$T/server.log" "$T/server.out" "$artefacts/" 2>/dev/null
    echo "the server's log is in $artefacts" >&2
  fi
  rm -rf "$T"
  [ "$failures" = 0 ] || status=1
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

for tool in ipptool gs convert python3; do
  command -v "$tool" >/dev/null || fatal "$tool is missing: run tools/install-deps.sh"
done
browser=$(command -v chromium || command -v chromium-browser) ||
  fatal "chromium is missing: run tools/install-deps.sh"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
server="ipp://127.0.0.1:$port"

start_server() {
  "$app" server -o server-port="$port" -o listen-hostname=127.0.0.1 \
    -o state-file="$T/state/printers.state" -o spool-directory="$T/spool" -o file-device-folder="$T/out" \
    -o log-file="$T/server.log" -o log-level=debug >>"$T/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    # "status" answers "Server is not running." with status 0 too.
    "$app" status -u "$server" 2>/dev/null | grep -q '^Running' && return 0
    kill -0 "$server_pid" 2>/dev/null || fatal "the server ended at its start: $(tail -3 "$T/server.out")"
    sleep 0.1
  done
  fatal "the server did not answer on port $port"
}

# The state of a job: completed, canceled, aborted, or what it is after 60 s.
wait_job() {
  local printer=$1 id=$2 state=""
  for _ in $(seq 600); do
    state=$("$app" jobs -u "$server/ipp/print/$printer" | awk -v id="$id" '$1 == id { print $2 }')
    case $state in completed | canceled | aborted) break ;; esac
    sleep 0.1
  done
  echo "${state:-unknown}"
}

cat >"$T/job.test" <<'EOF'
{
	NAME "Get-Job-Attributes"
	OPERATION Get-Job-Attributes
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR integer job-id $job
	ATTR name requesting-user-name $user
	STATUS successful-ok
}
EOF
cat >"$T/media.test" <<'EOF'
{
	NAME "Get-Printer-Attributes"
	OPERATION Get-Printer-Attributes
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR keyword requested-attributes media-supported
	STATUS successful-ok
}
EOF
job_message() {
  ipptool -tv -d job="$2" "$server/ipp/print/$1" "$T/job.test" |
    sed -n 's/^ *job-state-message ([^)]*) = //p'
}

# Ghostscript renderers the server has left (its children qvpdl-render).
ghostscripts() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cut -d' ' -f4 "$p/stat" 2>/dev/null)" = "$server_pid" ] &&
      [ "$(cat "$p/comm" 2>/dev/null)" = qvpdl-render ] && echo "${p#/proc/}"
  done
}

# submit PRINTER FILE [-o NAME=VALUE]...: the job's id.
submit() {
  local printer=$1 file=$2
  shift 2
  "$app" submit -u "$server/ipp/print/$printer" "$@" "$file"
}

# print NAME PRINTER INPUT "OPTIONS" CHECKS...: prints a copy of the input
# named after the case and checks the job it made.
print_case() {
  local name=$1 printer=$2 input=$3 options=$4
  shift 4
  local file="$T/in/$name.${input##*.}" id state
  cp "$input" "$file"
  # shellcheck disable=SC2086  # the options are words
  id=$(submit "$printer" "$file" $options) || {
    bad "$name: not accepted"
    return
  }
  state=$(wait_job "$printer" "$id")
  if [ "$state" != completed ]; then
    bad "$name: job $id $state: $(job_message "$printer" "$id")"
    return
  fi
  if check "$T/out/$printer/$(basename "$file").prn" "$@"; then
    echo "ok: $name"
  else
    bad "$name"
  fi
}

# ---- Test documents, made here.
cat >"$T/doc.ps" <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 40 scalefont setfont
0.8 0.1 0.1 setrgbcolor 72 720 moveto (First page) show
0.1 0.2 0.8 setrgbcolor 72 120 300 200 rectfill
showpage
0.1 0.6 0.2 setrgbcolor 72 720 moveto (Second page) show
0.3 0.3 0.3 setrgbcolor 200 300 200 300 rectfill
showpage
EOF
cat >"$T/long.ps" <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 60 scalefont setfont
1 1 120 { 0.2 0.4 0.8 setrgbcolor 36 36 523 770 rectfill
  1 1 1 setrgbcolor 100 400 moveto 3 string cvs show showpage } for
EOF
gs_run() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" 2>>"$T/gs.err" >/dev/null; }
raster="-dcupsBitsPerColor=8 -r600"
gs_run -sDEVICE=pdfwrite -sOutputFile="$T/doc.pdf" "$T/doc.ps" &&
  gs_run -sDEVICE=pdfwrite -sOutputFile="$T/long.pdf" "$T/long.ps" &&
  gs_run -sDEVICE=pwgraster -dcupsColorSpace=19 $raster -sOutputFile="$T/doc.pwg" "$T/doc.pdf" &&
  gs_run -sDEVICE=pwgraster -dcupsColorSpace=19 $raster -sOutputFile="$T/long.pwg" "$T/long.pdf" &&
  gs_run -sDEVICE=pwgraster -dcupsColorSpace=18 $raster -sOutputFile="$T/gray.pwg" "$T/doc.pdf" &&
  gs_run -sDEVICE=urf -dcupsColorSpace=19 $raster -sOutputFile="$T/doc.urf" "$T/doc.pdf" &&
  gs_run -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -r300 \
    -sOutputFile="$T/low.pwg" "$T/doc.pdf" || fatal "Ghostscript made no test documents: $(cat "$T/gs.err")"
convert -size 900x600 gradient:orange-navy "$T/photo.png" && convert "$T/photo.png" "$T/photo.jpg" ||
  fatal "ImageMagick made no test images"
printf '%%PDF-1.4\nthis is no document at all\n' >"$T/broken.pdf"

# ---- The server and its printers.
start_server
"$app" add -u "$server/ipp/system" -d c520 -m qvc520 -v "file://$T/out/c520" ||
  fatal "the QV-C520 could not be added"
"$app" add -u "$server/ipp/system" -d l410 -m qvl410 -v "file://$T/out/l410" ||
  fatal "the QV-L410 could not be added"

# ---- Every format with several option sets.
print_case pwg-collated c520 "$T/doc.pwg" "-o copies=2" \
  --pages 4 --order ABAB --size A4 --color yes --bits 1 --sides one --setting RENDERMODE=COLOR
print_case pwg-gray-uncollated c520 "$T/gray.pwg" \
  "-o copies=2 -o multiple-document-handling=separate-documents-uncollated-copies" \
  --pages 4 --order AABB --color no --setting RENDERMODE=GRAYSCALE
print_case urf c520 "$T/doc.urf" "" --pages 2 --order AB --size A4 --color yes
print_case png-copies c520 "$T/photo.png" "-o copies=3" --pages 3 --order AAA --color yes
print_case png-two-sided-copies c520 "$T/photo.png" "-o copies=2 -o sides=two-sided-long-edge" \
  --pages 3 --order A_A --sides long
print_case jpeg-monochrome-high c520 "$T/photo.jpg" \
  "-o print-color-mode=monochrome -o print-quality=high" --pages 1 --color no --bits 4
print_case pdf-long-edge c520 "$T/doc.pdf" "-o copies=2 -o sides=two-sided-long-edge" \
  --pages 4 --order ABAB --size A4 --sides long --bits 1
print_case pdf-short-edge-letter c520 "$T/doc.pdf" \
  "-o sides=two-sided-short-edge -o media=na_letter_8.5x11in -o improve-output=fix-intensity" \
  --pages 2 --order AB --size Letter --sides short --setting FIXINTENSITYUP=ON
print_case pdf-plain l410 "$T/doc.pdf" "" --pages 2 --order AB --size A4 --sides one \
  --source AutoSelect --type dRegular --setting FIXINTENSITYUP=OFF
print_case pdf-toner-save l410 "$T/doc.pdf" "-o toner-save=on" \
  --pages 2 --less-ink-than "$T/out/l410/pdf-plain.pdf.prn"
print_case pdf-no-duplex-unit l410 "$T/doc.pdf" "-o sides=two-sided-long-edge" --pages 2 --sides one
print_case pdf-tray-labels l410 "$T/doc.pdf" "-o media-source=tray-2 -o media-type=labels" \
  --pages 2 --source Tray2 --type dLabel

# ---- Documents the printer cannot take end their job with a clear message.
refused() {
  local name=$1 input=$2 words=$3 file id state message
  file="$T/in/$name.${input##*.}"
  cp "$input" "$file"
  id=$(submit c520 "$file") || {
    bad "$name: not accepted"
    return
  }
  state=$(wait_job c520 "$id")
  message=$(job_message c520 "$id")
  [ "$state" = aborted ] || bad "$name: job $state, not aborted"
  [[ $message == *"$words"* ]] || bad "$name: the job's message \"$message\" does not say \"$words\""
  [ ! -s "$T/out/c520/$(basename "$file").prn" ] || bad "$name: something was printed"
  echo "ok: $name ($message)"
}
refused pwg-300dpi "$T/low.pwg" "unsupported raster resolution 300x300 dpi"
refused pdf-broken "$T/broken.pdf" "Ghostscript"
[ -z "$(ghostscripts)" ] || bad "Ghostscript is still running after the broken document"

# ---- A long job canceled while it prints still ends well-formed: a PDF
# (Ghostscript is stopped with it) and a raster the framework streams (whose
# submit only returns when the job has ended).
cancel_case() {
  local name=$1 input=$2 file out id="" state
  file="$T/in/$name.${input##*.}"
  out="$T/out/c520/$(basename "$file").prn"
  cp "$input" "$file"
  submit c520 "$file" >/dev/null 2>&1 &
  client_pid=$!
  for _ in $(seq 300); do
    id=$("$app" jobs -u "$server/ipp/print/c520" | awk '$2 == "processing" { print $1 }')
    [ -n "$id" ] && [ -s "$out" ] && break
    sleep 0.05
  done
  sleep 0.3
  if [ -z "$id" ]; then
    bad "$name: the job did not start printing"
  elif ! "$app" cancel -u "$server/ipp/print/c520" -j "$id"; then
    bad "$name: cancel refused"
  else
    state=$(wait_job c520 "$id")
    [ "$state" = canceled ] || bad "$name: the job is $state, not canceled"
    check "$out" --canceled || bad "$name: the output"
    [ -z "$(ghostscripts)" ] || bad "$name: Ghostscript is still running"
    echo "ok: $name"
  fi
  wait "$client_pid"
  client_pid=""
}
cancel_case cancel-pdf "$T/long.pdf"
cancel_case cancel-pwg "$T/long.pwg"

# ---- Vendor defaults edited in the web interface reach the jobs.
python3 "$here/web_defaults.py" "http://127.0.0.1:$port/c520/printing" improve-output=less-paper-curl ||
  bad "the web interface did not take a vendor default"
print_case png-web-default c520 "$T/photo.png" "" --pages 1 --setting LESSPAPERCURL=ON

# ---- Saving the form with one change keeps every other default.
sed 's/ media-supported$/ job-template/' "$T/media.test" >"$T/defaults.test"
defaults() {
  ipptool -tv "$server/ipp/print/c520" "$T/defaults.test" | sed -n '/RECEIVED/,$p' |
    grep -E '^ +[a-z-]+-default \(' | grep -v -E '^ +(toner-save|improve-output)-default' | sort
}
before=$(defaults)
python3 "$here/web_defaults.py" "http://127.0.0.1:$port/c520/printing" toner-save=on ||
  bad "the web interface did not take toner save"
after=$(defaults)
[ "$before" = "$after" ] || bad "saving toner save changed other defaults: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
echo "$after" | grep -q 'media-col-default .*media-source=auto' || bad "the default tray is not automatic selection"
python3 "$here/web_defaults.py" "http://127.0.0.1:$port/c520/printing" toner-save=off ||
  bad "the web interface did not take toner save off"

# ---- What clients are told: vendor attributes for the groups CUPS asks
# for, bad vendor values reported as ignored, URIs naming the address.
for groups in "all,media-col-database" "printer-description"; do
  cat >"$T/groups.test" <<EOF
{
	NAME "Get-Printer-Attributes $groups"
	OPERATION Get-Printer-Attributes
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri \$uri
	ATTR keyword requested-attributes $groups
	STATUS successful-ok
	EXPECT toner-save-supported
	EXPECT saturation-default
	EXPECT printer-uri-supported WITH-ALL-HOSTNAMES 127.0.0.1
	EXPECT !document-format-supported WITH-VALUE "application/vnd.qvpdl"
}
EOF
  ipptool -t "$server/ipp/print/c520" "$T/groups.test" >"$T/groups.out" 2>&1 ||
    bad "Get-Printer-Attributes with $groups: $(grep -E 'EXPECTED|GOT' "$T/groups.out" | head -3 | tr '\n' ' ')"
done
cat >"$T/bad-vendor.test" <<'EOF'
{
	NAME "Validate-Job with bad vendor values"
	OPERATION Validate-Job
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR naturalLanguage attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR mimeMediaType document-format application/pdf
	GROUP job-attributes-tag
	ATTR integer brightness -999
	ATTR keyword toner-save banana
	STATUS successful-ok-ignored-or-substituted-attributes
	EXPECT brightness IN-GROUP unsupported-attributes-tag
	EXPECT toner-save IN-GROUP unsupported-attributes-tag
}
EOF
ipptool -t "$server/ipp/print/c520" "$T/bad-vendor.test" >"$T/bad-vendor.out" 2>&1 ||
  bad "bad vendor values: $(grep -E 'EXPECTED|GOT|status' "$T/bad-vendor.out" | head -3 | tr '\n' ' ')"
status=$("$app" status -u "$server/ipp/system")
[[ $status == *1970* ]] && bad "status: $status"
echo "ok: defaults, attributes and status as clients see them"

# ---- Every side printed counts: 2 pages, 2 copies, two-sided.
id=$(submit c520 "$T/doc.pdf" -o copies=2 -o sides=two-sided-long-edge -o job-name=counted)
[ "$(wait_job c520 "$id")" = completed ] || bad "counted: not completed"
sides=$("$inspect" --json "$T/out/c520/counted.prn" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["pages"]))')
counted=$(ipptool -tv -d job="$id" "$server/ipp/print/c520" "$T/job.test" |
  sed -n 's/^ *job-impressions-completed (integer) = //p')
[ -n "$sides" ] && [ "$counted" = "$sides" ] || bad "job-impressions-completed $counted for $sides sides printed"
echo "ok: job-impressions-completed counts the $sides sides printed"

# ---- A restart finds the printers and their defaults again.
stop_server
start_server
printers=$("$app" printers -u "$server" | sort | tr '\n' ' ')
[ "$printers" = "c520 l410 " ] || bad "restart: the printers are \"$printers\""
print_case png-after-restart c520 "$T/photo.png" "" --pages 1 --setting LESSPAPERCURL=ON
print_case pdf-after-restart l410 "$T/doc.pdf" "-o copies=2" --pages 4 --order ABAB

# ---- ipptool's IPP Everywhere tests: everything passes but the one
# expectation PAPPL 1.3.1 cannot meet.
sleep 1  # printer-up-time must be above 0
ipptool -tv -f "$T/doc.pdf" "$server/ipp/print/c520" ipp-everywhere.test >"$T/ipptool.out" 2>&1
cp "$T/ipptool.out" "$artefacts/ipp-everywhere.txt"
pass=$(grep -c '\[PASS\]$' "$T/ipptool.out")
skip=$(grep -c '\[SKIP\]$' "$T/ipptool.out")
failed=$(grep '\[FAIL\]$' "$T/ipptool.out" | sed 's/ *\[FAIL\]$//; s/^ *//')
known="PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"
unmet=$(awk -v known="$known" '
  /\[(PASS|FAIL|SKIP)\]$/ { inside = index($0, known) > 0 && /\[FAIL\]$/; next }
  inside && /^ +(EXPECTED|GOT):/ { print }' "$T/ipptool.out" | sort -u)
if [ "$failed" != "$known" ] || [ "$(echo "$unmet" | sed 's/^ *//')" != "EXPECTED: overrides-supported" ]; then
  bad "ipptool: failed \"$failed\" with \"$unmet\" (see ipp-everywhere.txt)"
fi
[ "$pass" -ge 30 ] || bad "ipptool: only $pass tests passed"
echo "ok: ipptool, $pass passed, $skip skipped, 1 failed: overrides-supported, which PAPPL 1.3.1 does not implement"

# ---- The web interface in a real browser.
# browse WHAT URL: Chromium's --dump-dom or --screenshot of the page.
browse() {
  local what=$1 url=$2 profile
  profile=$(mktemp -d "$T/chromium-XXXXXX")
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --user-data-dir="$profile" --window-size=1200,1300)
  [ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
  if [ "$what" = dom ]; then
    setsid "$browser" "${flags[@]}" --dump-dom "$url" >"$T/page.html" 2>>"$T/chromium.err" &
  else
    setsid "$browser" "${flags[@]}" --screenshot="$what" "$url" >/dev/null 2>>"$T/chromium.err" &
  fi
  browser_pid=$!
  for _ in $(seq 300); do
    kill -0 "$browser_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$browser_pid" 2>/dev/null && bad "Chromium took more than 30 s over $url"
  stop_browser
}
web="http://127.0.0.1:$port"
page_has() {
  local page=$1
  shift
  for text in "$@"; do
    grep -qF -- "$text" "$T/page.html" || bad "web: $page does not show $text"
  done
}
browse dom "$web/"
page_has / '>c520<' '>l410<' 'Quorvel QV-C520' 'Quorvel QV-L410'
browse dom "$web/c520/media"
media=$(ipptool -tv "$server/ipp/print/c520" "$T/media.test" |
  sed -n 's/^ *media-supported ([^)]*) = //p' | tr ',' ' ')
[ "$(echo "$media" | wc -w)" = 21 ] || bad "media-supported has $(echo "$media" | wc -w) sizes, not 21"
for size in $media; do page_has /c520/media "value=\"$size\""; done
browse dom "$web/c520/printing"
page_has /c520/printing '<option value="less-paper-curl" selected'
for option in toner-save color-matching improve-gray enhance-black improve-output skip-blank-pages \
  turn-pages brightness contrast red-key green-key blue-key saturation; do
  page_has /c520/printing "<select name=\"$option\">"
done
browse "$artefacts/printing-defaults.png" "$web/c520/printing"
[ -s "$artefacts/printing-defaults.png" ] || bad "web: no screenshot"
echo "ok: web interface (screenshot in $artefacts/printing-defaults.png)"

[ "$failures" = 0 ] && echo "all printer application checks passed"
