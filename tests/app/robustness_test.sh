#!/usr/bin/env bash
# The printer application against hostile clients, stops and restarts: the
# server stays up and answers, every job it accepted prints or ends with a
# reason, nothing it starts is left behind. Servers of the built program run
# on 127.0.0.1 and free ports with state, spool and logs in a temporary
# folder; a listener stands in for a network printer; a private cupsd makes a
# driverless queue of the application. Everything is started and stopped
# here, however the test ends.
#
#   robustness_test.sh APP INSPECT ARTEFACTS-FOLDER
set -uo pipefail
APP=$1
INSPECT=$2
ARTEFACTS=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/app/app_test_lib.sh
source "$here/app_test_lib.sh"
# shellcheck source=tests/cups/private_cupsd.sh
source "$here/../cups/private_cupsd.sh"
check() { python3 "$here/job_check.py" "$INSPECT" "$@"; }
listener_pid=""

finish() {
  local status=$?
  [ -z "$listener_pid" ] || end_pid "$listener_pid"
  cupsd_stop
  finish_lib
  [ "$failures" = 0 ] || status=1
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

for tool in ipptool gs python3 bc; do
  command -v "$tool" >/dev/null || fatal "$tool is missing: run tools/install-deps.sh"
done

# ---- Documents, made here.
gs_run() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" 2>>"$T/gs.err" >/dev/null; }
cat >"$T/doc.ps" <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 40 scalefont setfont
0.8 0.1 0.1 setrgbcolor 72 720 moveto (First page) show showpage
0.1 0.2 0.8 setrgbcolor 72 120 300 200 rectfill showpage
EOF
printf '%%!PS\n{ } loop\n' >"$T/loop.pdf"  # a PostScript loop that claims to be a PDF
echo "hello, printer" >"$T/hello.txt"
gs_run -sDEVICE=pdfwrite -sOutputFile="$T/doc.pdf" "$T/doc.ps" &&
  gs_run -sDEVICE=pwgraster -dcupsColorSpace=19 -dcupsBitsPerColor=8 -r600 \
    -sOutputFile="$T/doc.pwg" "$T/doc.pdf" &&
  gs_run -sDEVICE=pwgraster -dcupsColorSpace=18 -dcupsBitsPerColor=1 -r600 \
    -sOutputFile="$T/mono1.pwg" "$T/doc.pdf" ||
  fatal "Ghostscript made no test documents: $(cat "$T/gs.err")"
# A raster cut off inside its first page.
python3 - "$T/doc.pwg" "$T/cut.pwg" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
second = data.find(b"PwgRaster", 8)
open(sys.argv[2], "wb").write(data[: (second if second > 0 else len(data)) // 2])
EOF
# PNG headers that claim 2^31-1 and 30000 pixels a side, 69 bytes each.
python3 - "$T" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for name, side in (("huge", 2**31 - 1), ("large", 30000)):
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 16)) + chunk(b"IEND", b"")
    open(f"{sys.argv[1]}/{name}.png", "wb").write(png)
EOF

start_server a
A=$(uri_of a)
"$APP" add -u "$A/ipp/system" -d c520 -m qvc520 -v "file://$T/a/out" || fatal "no printer"
out="$T/a/out"

alive() {
  kill -0 "$pid_a" 2>/dev/null && "$APP" status -u "$A/ipp/system" 2>/dev/null | grep -q '^Running'
}

# ---- Formats the printer does not take are refused at the request.
ipp_test validate Validate-Job 'ATTR mimeMediaType document-format $format'
ipp_test create Create-Job 'ATTR mimeMediaType document-format $format'
ipp_test print Print-Job 'ATTR mimeMediaType document-format $format' 'FILE $filename'
for format in text/plain application/vnd.hp-pcl application/vnd.qvpdl; do
  for op in validate create print; do
    status=$(ipp_status "$A/ipp/print/c520" "$op" -d format="$format" -f "$T/hello.txt")
    [ "$status" = client-error-document-format-not-supported ] ||
      bad "$op with $format: $status, not client-error-document-format-not-supported"
  done
done
# Left to the printer to find out: text is none of its formats.
status=$(ipp_status "$A/ipp/print/c520" print -d format=application/octet-stream -f "$T/hello.txt")
[ "$status" = client-error-document-format-not-supported ] || bad "octet-stream text: $status"
# Create-Job, then a document of a format it does not take.
cat >"$T/create-send.test" <<'EOF'
{
  NAME "Create-Job"
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  EXPECT job-id
}
{
  NAME "Send-Document"
  OPERATION Send-Document
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  ATTR boolean last-document true
  ATTR mimeMediaType document-format text/plain
  FILE $filename
  STATUS client-error-document-format-not-supported
}
EOF
ipptool -t -f "$T/hello.txt" "$A/ipp/print/c520" "$T/create-send.test" >"$T/create-send.out" 2>&1 ||
  bad "Create-Job and Send-Document of text/plain: $(grep -A3 FAIL "$T/create-send.out" | head -5)"
"$APP" submit -u "$A/ipp/print/c520" "$T/hello.txt" 2>/dev/null && bad "submit hello.txt was accepted"
alive && ok "formats it cannot print are refused, and the server is up" || fatal "the server died"

# ---- PostScript prints through the same Ghostscript as PDF.
cp "$T/doc.ps" "$T/ps-doc.ps"
id=$("$APP" submit -u "$A/ipp/print/c520" "$T/ps-doc.ps") || bad "PostScript not accepted"
state=$(wait_job a c520 "$id")
[ "$state" = completed ] && check "$out/ps-doc.ps.prn" --pages 2 --order AB && ok "PostScript prints" ||
  bad "PostScript: job $state"

# ---- The web interface without an avahi daemon.
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port_a/addprinter")
[ "$code" = 200 ] && alive && ok "GET /addprinter answers" || bad "GET /addprinter: HTTP $code"

# ---- Images whose header claims more than a sheet can use end at once.
for name in huge large; do
  cp "$T/$name.png" "$T/$name-bomb.png"
  id=$("$APP" submit -u "$A/ipp/print/c520" "$T/$name-bomb.png") || { bad "$name.png not accepted"; continue; }
  state=$(wait_job a c520 "$id" 10)
  [ "$state" = aborted ] || bad "$name.png: job $state, not aborted"
done
lines=$(grep -c "libpng error" "$T/a.out" "$T/a.log" | awk -F: '{s += $2} END {print s}')
[ "$lines" -le 2 ] || bad "the decoder's error was written $lines times"
alive && ok "image bombs end aborted, once" || fatal "the server died on an image"

# ---- Rasters: cut off inside a page, and a type that is not advertised.
cp "$T/cut.pwg" "$T/cut-raster.pwg"
id=$("$APP" submit -u "$A/ipp/print/c520" -o copies=2 "$T/cut-raster.pwg") || bad "cut raster not accepted"
state=$(wait_job a c520 "$id" 20)
[ "$state" = aborted ] || bad "cut raster: job $state, not aborted"
# What came of the page is printed, closed well-formed, and no copy of a
# document that is not whole.
[ -s "$out/cut-raster.pwg.prn" ] && check "$out/cut-raster.pwg.prn" --pages 1 ||
  bad "cut raster: the printer did not get the one page, whole"
cp "$T/mono1.pwg" "$T/one-bit.pwg"
id=$("$APP" submit -u "$A/ipp/print/c520" "$T/one-bit.pwg") || bad "1-bit raster not accepted"
state=$(wait_job a c520 "$id" 20)
[ "$state" = aborted ] || bad "1-bit raster: job $state, not aborted"
[ ! -s "$out/one-bit.pwg.prn" ] || bad "1-bit raster: something was printed"
ok "rasters it cannot print whole end aborted"

# ---- Ghostscript in a loop: a cancel ends it within a second.
cp "$T/loop.pdf" "$T/loop-cancel.pdf"
id=$("$APP" submit -u "$A/ipp/print/c520" "$T/loop-cancel.pdf")
for _ in $(seq 50); do [ "$(job_state a c520 "$id")" = processing ] && break; sleep 0.1; done
sleep 0.5
[ -n "$(our_ghostscripts)" ] || bad "the loop did not start Ghostscript"
start=$(date +%s.%N)
"$APP" cancel -u "$A/ipp/print/c520" -j "$id" || bad "cancel refused"
state=$(wait_job a c520 "$id" 5)
took=$(echo "$(date +%s.%N) - $start" | bc)
[ "$state" = canceled ] || bad "looping job: $state after the cancel"
(($(echo "$took < 1.5" | bc))) || bad "the cancel took $took s"
sleep 0.2
[ -z "$(our_ghostscripts)" ] || bad "Ghostscript still runs after the cancel"
ok "a looping document is canceled in $took s"

# ---- Five jobs in a row print in the order they came, each on its own
# connection to a network printer.
printer_port=$(free_port)
python3 "$here/printer_listener.py" "$printer_port" "$T/net" 60 &
listener_pid=$!
"$APP" add -u "$A/ipp/system" -d net -m qvl410 -v "socket://127.0.0.1:$printer_port" || bad "no network printer"
ids=""
for i in 1 2 3 4 5; do
  ids="$ids $("$APP" submit -u "$A/ipp/print/net" -o job-name="order-$i" "$T/doc.pdf")"
done
for id in $ids; do wait_job a net "$id" >/dev/null; done
started=$(grep "Starting print job" "$T/a.log" | sed -n 's/.*\[Job \([0-9]*\)\].*/\1/p' | tail -5 | tr '\n' ' ')
[ "$started" = "$(echo $ids) " ] || bad "jobs $ids started as $started"
connections=$(ls "$T"/net-*.prn 2>/dev/null | wc -l)
[ "$connections" = 5 ] || bad "five jobs came over $connections connections"
for f in "$T"/net-*.prn; do check "$f" --pages 2 || bad "$f is not one whole job"; done
ok "jobs print in order, one connection each"
end_pid "$listener_pid"
listener_pid=""

# ---- A stop while a job waits for an absent printer and another for its
# turn, and one while Ghostscript loops: within 5 s, nothing left behind.
a1=$("$APP" submit -u "$A/ipp/print/net" -o job-name=waits-1 "$T/doc.pdf")
a2=$("$APP" submit -u "$A/ipp/print/net" -o job-name=waits-2 "$T/doc.pdf")
cp "$T/loop.pdf" "$T/loop-stop.pdf"
l1=$("$APP" submit -u "$A/ipp/print/c520" "$T/loop-stop.pdf")
sleep 1.5
[ "$(job_state a net "$a1")" = processing ] || bad "the first job does not wait for its printer"
took=$(stop_server a)
(($(echo "$took < 5" | bc))) || bad "SIGTERM took $took s"
sleep 0.2
[ -z "$(our_ghostscripts)" ] || bad "Ghostscript outlived the server"
[ ! -e "$T/a/state/printers.sock" ] || bad "the control socket was left behind"
ok "SIGTERM ended the server in $took s"

# ---- The restart: the waiting jobs print from the start, in order, when the
# printer is there; the interrupted loop runs again.
python3 "$here/printer_listener.py" "$printer_port" "$T/back" 60 &
listener_pid=$!
start_server a
for id in "$a1" "$a2"; do
  state=$(wait_job a net "$id" 30)
  [ "$state" = completed ] || bad "job $id after the restart: $state"
done
[ "$(ls "$T"/back-*.prn 2>/dev/null | wc -l)" = 2 ] || bad "the restarted jobs came over $(ls "$T"/back-*.prn | wc -l) connections"
[ "$(job_state a c520 "$l1")" = processing ] || bad "the interrupted loop is $(job_state a c520 "$l1")"
"$APP" cancel -u "$A/ipp/print/c520" -j "$l1"
[ "$(wait_job a c520 "$l1" 5)" = canceled ] || bad "the loop after the restart was not canceled"
# Get-Jobs names every attribute once in each job's group.
ipp_test jobs Get-Jobs 'ATTR keyword which-jobs all' 'ATTR keyword requested-attributes all'
ipptool -tv "$A/ipp/print/net" "$T/jobs.test" >"$T/jobs.out" 2>&1
python3 - "$T/jobs.out" <<'EOF' || bad "Get-Jobs repeats attributes in a job's group"
import re, sys
groups, current, received = [], [], False
for line in open(sys.argv[1]):
    received = received or "RECEIVED" in line
    if not received:
        continue
    if "-- separator --" in line:
        groups.append(current)
        current = []
    m = re.match(r"^        ([a-z][-a-z0-9]*) \(", line)
    if m:
        current.append(m.group(1))
groups.append(current)
jobs = [g for g in groups if "job-id" in g]
sys.exit(not jobs or any(len(g) != len(set(g)) for g in jobs))
EOF
ok "the restart printed the waiting jobs in order"
end_pid "$listener_pid"
listener_pid=""

# ---- Two servers side by side: every sub-command reaches the one -u names.
start_server b
B=$(uri_of b)
[ "$("$APP" printers -u "$A/ipp/system" | sort | tr '\n' ' ')" = "c520 net " ] || bad "printers -u A"
[ -z "$("$APP" printers -u "$B/ipp/system")" ] || bad "printers -u B lists A's printers"
"$APP" shutdown -u "$B/ipp/system" || bad "shutdown -u B refused"
for _ in $(seq 50); do kill -0 "$pid_b" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid_b" 2>/dev/null && bad "shutdown -u B did not stop B"
alive || bad "shutdown -u B stopped A"
[ -e "$T/a/state/printers.sock" ] || bad "A has no control socket of its own"
ok "two servers, each with its own control socket"

# ---- No sub-command starts a server behind the user's back.
before=$(pgrep -fc "private-server" || true)
HOME="$T/nohome" "$APP" printers >"$T/noserver.out" 2>&1 && bad "printers without a server succeeded"
sleep 0.5
after=$(pgrep -fc "private-server" || true)
[ "$before" = "$after" ] || bad "a sub-command left a private server running"
grep -q "no server is running" "$T/noserver.out" || bad "no clear message without a server: $(cat "$T/noserver.out")"
ok "the command line without a server says so and starts none"

# ---- Start-up: folders it cannot write stop it at once with one message.
for case in state spool; do
  # The folder of the case belongs to root; the other one to the user the
  # server runs as.
  dir="$T/ro-$case"
  mkdir -p "$dir/state" "$dir/spool"
  chmod 755 "$dir/state" "$dir/spool"
  if [ "$case" = state ]; then chown nobody "$dir/spool"; else chown nobody "$dir/state"; fi
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$APP" server -o server-port="$(free_port)" \
    -o listen-hostname=127.0.0.1 -o state-file="$dir/state/printers.state" \
    -o spool-directory="$dir/spool" -o log-file=- >"$T/ro-$case.out" 2>&1 &
  pid=$!
  started_pids+=("$pid")
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    bad "an unwritable $case folder: the server runs"
  else
    wait "$pid"
    status=$?
    [ "$status" = 1 ] || bad "an unwritable $case folder: exit status $status"
    [ "$(wc -l <"$T/ro-$case.out")" = 1 ] && grep -q "cannot write into $dir/$case" "$T/ro-$case.out" ||
      bad "an unwritable $case folder: $(cat "$T/ro-$case.out")"
  fi
done
ok "unwritable state and spool folders stop the server at its start"

# ---- A CUPS driverless queue of the application prints a PDF.
mkdir -p "$T/cups"
chmod 755 "$T/cups"
if cupsd_start "$T/cups" "$(cups-config --serverbin)" "$(cups-config --datadir)"; then
  if lpadmin -p driverless -E -v "$A/ipp/print/c520" -m everywhere 2>"$T/lpadmin.err"; then
    # cupsd makes the queue's PPD from the printer's attributes after lpadmin
    # has returned: a job before it has no filters.
    for _ in $(seq 100); do [ -s "$T/cups/etc/ppd/driverless.ppd" ] && break; sleep 0.1; done
    cp "$T/doc.pdf" "$T/through-cups.pdf"
    id=$(lp -d driverless "$T/through-cups.pdf" | sed -n 's/.*request id is [^-]*-\([0-9]*\).*/\1/p')
    result=$(cupsd_wait_job driverless "$id")
    printed=$(ls -t "$out"/*through-cups* 2>/dev/null | head -1)
    [ "${result%% *}" = completed ] && [ -n "$printed" ] && check "$printed" --pages 2 &&
      ok "a CUPS driverless queue prints through the application" ||
      bad "the driverless queue's job: $result, $(tail -3 "$T/cups/log/error_log")"
  else
    bad "lpadmin -m everywhere: $(cat "$T/lpadmin.err")"
  fi
  cupsd_stop
  unset CUPS_SERVER
else
  bad "the private cupsd did not start"
fi

alive || bad "the server did not survive the test"
[ "$failures" = 0 ] && echo "all robustness checks passed"
