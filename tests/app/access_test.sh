#!/usr/bin/env bash
# Who may do what in the printer application, seen from another machine: the
# built server runs in a network namespace of its own, listening on every
# address there (10.88.0.1 and its loopback), and the client tools run in a
# second namespace joined to it by a veth pair, so the server sees them as
# remote. Without a password, remote clients print and see the printers but
# administer nothing; with one, they administer over TLS when they give it,
# and nothing otherwise. Another user's job can be neither canceled nor named
# by them; their own can be canceled. On the machine itself: file: devices
# stay inside their folder, and the password sub-command sets and clears the
# password through the control socket, which is the server's user's alone.
# Also: the installed systemd unit passes systemd-analyze verify.
#
# Needs root (ip netns). If the namespaces cannot be made the test fails; it
# never skips. The namespaces, the server and every file go however it ends.
#
#   access_test.sh APP INSPECT CMAKE BUILD-DIR ARTEFACTS-FOLDER
set -uo pipefail
app=$1
inspect=$2
cmake=$3
build=$4
artefacts=$5
here=$(cd "$(dirname "$0")" && pwd)

failures=0
bad() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
# A fault that leaves nothing to test after it.
fatal() {
  echo "FAIL: $*" >&2
  exit 1
}

T=$(mktemp -d)
# Other users must reach the control socket's folder, to be refused by the
# socket itself.
chmod 755 "$T"
mkdir -p "$T/state" "$T/spool" "$T/out/hall" "$T/out/office" "$T/out/moved" "$T/elsewhere" \
  "$T/outx" "$T/in" "$artefacts"
ln -s "$T/elsewhere" "$T/out/link"
state="$T/state/printers.state"
sock="$T/state/printers.sock"
srv=qvpdl-srv-$$
cli=qvpdl-cli-$$
server_pid=""
namespaces=""

stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=""
}

finish() {
  local status=$?
  stop_server
  if [ -n "$namespaces" ]; then
    # Whatever still runs in the two namespaces was started here.
    for pid in $(ip netns pids "$srv" 2>/dev/null) $(ip netns pids "$cli" 2>/dev/null); do
      kill -KILL "$pid" 2>/dev/null
    done
    ip netns del "$srv" 2>/dev/null
    ip netns del "$cli" 2>/dev/null
  fi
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

for tool in ip curl python3 convert setpriv; do
  command -v "$tool" >/dev/null || fatal "$tool is missing: run tools/install-deps.sh"
done

# ---- The systemd unit as cmake --install writes it.
if ! command -v systemd-analyze >/dev/null; then
  bad "systemd-analyze is missing (package systemd): run tools/install-deps.sh"
elif ! "$cmake" --install "$build" --prefix "$T/prefix" >"$T/install.out" 2>&1; then
  bad "cmake --install into a temporary prefix failed: $(tail -3 "$T/install.out")"
else
  unit=$(find "$T/prefix" -name qvpdl-printer-app.service | head -1)
  if [ -z "$unit" ]; then
    bad "cmake --install wrote no qvpdl-printer-app.service"
  # The unit names its manual page, which verify looks up: the one installed
  # beside it.
  elif ! verdict=$(MANPATH="$T/prefix/share/man:" systemd-analyze verify "$unit" 2>&1) ||
    [ -n "$verdict" ]; then
    bad "systemd-analyze verify: ${verdict:-failed}"
  else
    ok "the installed unit passes systemd-analyze verify"
  fi
fi

# ---- Two machines: the server's and a client's.
if ! { ip netns add "$srv" && namespaces=yes && ip netns add "$cli" &&
  ip link add "qvs$$" type veth peer name "qvc$$" &&
  ip link set "qvs$$" netns "$srv" && ip link set "qvc$$" netns "$cli" &&
  ip -n "$srv" addr add 10.88.0.1/24 dev "qvs$$" && ip -n "$cli" addr add 10.88.0.2/24 dev "qvc$$" &&
  ip -n "$srv" link set "qvs$$" up && ip -n "$cli" link set "qvc$$" up &&
  ip -n "$srv" link set lo up && ip -n "$cli" link set lo up; } 2>"$T/netns.err"; then
  fatal "cannot make the network namespaces (root is needed): $(cat "$T/netns.err")"
fi
on_server() { ip netns exec "$srv" "$@"; }
on_client() { ip netns exec "$cli" "$@"; }

port=8000
remote=10.88.0.1:$port
local_web=http://127.0.0.1:$port

start_server() {
  # Not through a function: $! must be the server itself.
  ip netns exec "$srv" "$app" server -o server-port=$port -o listen-hostname='*' -o state-file="$state" \
    -o spool-directory="$T/spool" -o file-device-folder="$T/out" -o log-file="$T/server.log" \
    -o log-level=info >>"$T/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    if "$app" status -o state-file="$state" >/dev/null 2>&1 &&
      on_client curl -s -o /dev/null "http://$remote/"; then
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || fatal "the server ended at its start: $(tail -3 "$T/server.out")"
    sleep 0.1
  done
  fatal "the server did not answer at $remote"
}
# The program's own sub-commands on this machine, through the control socket.
sub() {
  local command=$1
  shift
  "$app" "$command" -o state-file="$state" "$@"
}

# ---- Clients.
# ipp [-U USER] [-P PASSWORD] [-f FILE] URI OPERATION [GROUP.NAME:TYPE=VALUE]...
ipp() { on_client python3 "$here/ipp_request.py" "$@"; }
ipp_here() { on_server python3 "$here/ipp_request.py" "$@"; }
answer_of() { sed -n 's/^HTTP \(.*\)/\1/p; s/^STATUS \(.*\)/\1/p' | tr '\n' ' ' | sed 's/ $//'; }
value_of() { sed -n "s/^[a-z]* $1 = //p" | head -1; }
# refused_answer "HTTP 200 STATUS" : the server said no to who asks.
refused_answer() {
  case $1 in
    301* | 401* | 403* | 426* | "200 client-error-not-authorized" | "200 client-error-forbidden" | \
      "200 client-error-not-authenticated") return 0 ;;
  esac
  return 1
}
accepted_answer() { [[ $1 == "200 successful-ok"* ]]; }
# web_code URL [CURL-ARGUMENTS]: the HTTP status of a page from the client.
web_code() {
  local url=$1
  shift
  on_client curl -sk -o /dev/null -w '%{http_code}' "$@" "$url"
}
# form WHERE [-P PASSWORD] [-x] URL [NAME=VALUE]...: a form filled in as a browser would.
form() { on_client python3 "$here/web_form.py" "$@"; }
# The session value of the forms, which is the client's own: the system's
# home page shows it to anyone, in the printers' forms.
session_value() {
  local value
  value=$(on_client curl -sk "$@" "https://$remote/" |
    sed -n 's/.*name="session" value="\([0-9a-f]*\)".*/\1/p' | head -1)
  [ -n "$value" ] || fatal "the home page shows the client no session value"
  echo "$value"
}
printer_attr() { # PRINTER ATTRIBUTE
  ipp "ipp://$remote/ipp/print/$1" Get-Printer-Attributes "op.requested-attributes:keyword=$2" |
    value_of "$2"
}
system_attr() {
  ipp "ipp://$remote/ipp/system" Get-System-Attributes "op.requested-attributes:keyword=$1" |
    value_of "$1"
}
printers_now() { sub printers 2>/dev/null | sort | tr '\n' ' '; }
job_state() { # PRINTER ID
  ipp -U admin-check "ipp://$remote/ipp/print/$1" Get-Job-Attributes "op.job-id:integer=$2" \
    op.requested-attributes:keyword=job-state | value_of job-state
}
# wait_state PRINTER ID STATE...: the job's state once it is one of them (60 s at most).
wait_state() {
  local printer=$1 id=$2 now=""
  shift 2
  for _ in $(seq 300); do
    now=$(job_state "$printer" "$id")
    for want in "$@"; do [ "$now" = "$want" ] && break 2; done
    sleep 0.2
  done
  echo "$now"
}
log_has() { grep -qF -- "$1" "$T/server.log"; }

# ---- Test documents.
convert -size 600x400 gradient:orange-navy "$T/in/photo.png" || fatal "ImageMagick made no test image"

start_server
sub add -d hall -m qvc520 -v "file://$T/out/hall" >/dev/null || fatal "the printer hall could not be added"
sub add -d office -m qvl410 -v "file://$T/out/office" >/dev/null ||
  fatal "the printer office could not be added"

# ---- file: devices stay inside the folder the server names, however their
# path is written. Each target exists, so that the framework's own check
# (a file: device must exist) passes and the refusal is the program's.
while read -r name uri; do
  uri=${uri//\$T/$T}
  if sub add -d "$name" -m qvc520 -v "$uri" >/dev/null 2>&1; then
    bad "add: the device $uri was accepted"
  elif [[ " $(printers_now)" == *" $name "* ]]; then
    bad "add: $uri was refused, yet the printer $name is there"
  elif ! log_has "Printer \"$name\" not added: the device $uri is refused"; then
    bad "add: $uri was refused, but not by the program's check (see the log)"
  else
    ok "add: $uri refused"
  fi
done <<'EOF'
system-folder file:///etc
other-folder file://$T/elsewhere
dot-dot file://$T/out/../elsewhere
symlink-out file://$T/out/link
prefix-only file://$T/outx
EOF
# The web's Add Printer (from this machine, which may administer while no
# password is set) and IPP's Create-Printer go through the same check.
answer=$(on_server python3 "$here/web_form.py" -x "$local_web/addprinter" printer_name=webfile \
  driver_name=qvc520 "device_uri=file://$T/elsewhere" | tr '\n' ' ')
if [[ $answer != *"POST 200"* ]] || [[ " $(printers_now)" == *" webfile "* ]] ||
  ! log_has 'Printer "webfile" not added'; then
  bad "web Add Printer with a device outside the folder: $answer"
else
  ok "web Add Printer: a device outside the folder is refused ($answer)"
fi
answer=$(ipp_here "ipp://127.0.0.1:$port/ipp/system" Create-Printer op.printer-service-type:keyword=print \
  printer.printer-name:name=ippfile op.smi55357-driver:keyword=qvc520 \
  "op.smi55357-device-uri:uri=file://$T/elsewhere" | answer_of)
if accepted_answer "$answer" || [[ " $(printers_now)" == *" ippfile "* ]] ||
  ! log_has 'Printer "ippfile" not added'; then
  bad "Create-Printer with a device outside the folder: $answer"
else
  ok "Create-Printer: a device outside the folder is refused ($answer)"
fi

# A printer whose device was moved outside the folder behind the server's
# back (in its state file) prints nothing there.
sub add -d moved -m qvc520 -v "file://$T/out/moved" >/dev/null || fatal "the printer moved could not be added"
stop_server
sed -i "s|uri=\"file://$T/out/moved\"|uri=\"file://$T/elsewhere\"|" "$state"
start_server
id=$(sub submit -d moved "$T/in/photo.png") || fatal "no job for the moved printer"
id=${id##*-} # PRINTER-ID
sleep 3
now=$(job_state moved "$id")
if [ -n "$(ls -A "$T/elsewhere")" ]; then
  bad "moved device: the job wrote $(ls "$T/elsewhere")"
elif [ "$now" = completed ] || ! log_has "The device file://$T/elsewhere is refused"; then
  bad "moved device: the job is $now, and the log does not say the device is refused"
else
  ok "moved device: nothing written outside the folder, the job waits ($now)"
fi
sub cancel -d moved -j "$id" >/dev/null
now=$(wait_state moved "$id" canceled aborted)
[ "$now" = canceled ] || bad "moved device: the job waiting for it is $now after a cancel"
sub delete -d moved >/dev/null || bad "the printer moved could not be deleted"

# ---- Remote, while no password is set.

# Printing works, with the program's own client.
cp "$T/in/photo.png" "$T/in/remote-photo.png"
if ! id=$(on_client "$app" submit -u "ipp://$remote/ipp/print/hall" "$T/in/remote-photo.png"); then
  bad "remote print: the job was not accepted"
else
  now=$(wait_state hall "$id" completed canceled aborted)
  if [ "$now" != completed ]; then
    bad "remote print: job $id is $now"
  elif ! python3 "$here/job_check.py" "$inspect" "$T/out/hall/remote-photo.png.prn" --pages 1 --color yes; then
    bad "remote print: the printer job"
  else
    ok "remote print: job $id printed"
  fi
fi

# Jobs: alice's and bob's on a stopped printer, so that they wait.
sub pause -d office || fatal "office could not be paused"
new_job() { # USER NAME [OPERATION]: the job's id
  local args=(-U "$1" "ipp://$remote/ipp/print/office" "${3:-Print-Job}" "op.job-name:name=$2")
  [ "${3:-Print-Job}" = Print-Job ] && args=(-f "$T/in/photo.png" "${args[@]}"
    op.document-format:mimeMediaType=image/png)
  ipp "${args[@]}" | value_of job-id
}
# Bob watches the printer's jobs come.
subscription=$(ipp -U bob "ipp://$remote/ipp/print/office" Create-Printer-Subscriptions \
  subscription.notify-events:keyword=job-created subscription.notify-pull-method:keyword=ippget \
  subscription.notify-lease-duration:integer=600 | value_of notify-subscription-id)
[ -n "$subscription" ] || fatal "bob cannot subscribe to the printer's job events"
alice_job=$(new_job alice "Alice quarterly report")
alice_open=$(new_job alice "Alice draft" Create-Job)
bob_job=$(new_job bob "Bob notes")
[ -n "$alice_job" ] && [ -n "$alice_open" ] && [ -n "$bob_job" ] || fatal "the jobs of alice and bob were not made"

# What bob sees of alice's jobs: their numbers, not their names or owner.
# The attributes of one job in an answer (its group, or its events).
job_group() { awk -v RS= -v id="$2" '$0 ~ "(job job-id|event notify-job-id) = " id "(\n|$)"' "$1"; }
check_listing() { # WHO ANSWER-FILE
  local who=$1 listing=$2 group
  group=$(job_group "$listing" "$alice_job")
  if [ -z "$group" ]; then
    bad "$who: alice's job is not listed"
  elif grep -qiE 'alice|10\.88\.0\.2' <<<"$group"; then
    bad "$who: alice's job shows its name, owner or host: $(grep -iE 'alice|10\.88' <<<"$group" | head -3)"
  else
    ok "$who: alice's job is listed without its name, owner or host"
  fi
}
ipp -U bob "ipp://$remote/ipp/print/office" Get-Jobs op.requested-attributes:keyword=all >"$T/bob-jobs"
check_listing "bob's Get-Jobs" "$T/bob-jobs"
job_group "$T/bob-jobs" "$bob_job" | grep -q 'job-name = Bob notes$' &&
  job_group "$T/bob-jobs" "$bob_job" | grep -q 'job-originating-user-name = bob$' ||
  bad "bob's Get-Jobs does not show bob's own job with its name and owner"
ipp -U bob "ipp://$remote/ipp/print/office" Get-Job-Attributes "op.job-id:integer=$alice_job" \
  op.requested-attributes:keyword=all >"$T/bob-job"
check_listing "bob's Get-Job-Attributes" "$T/bob-job"
ipp -U bob "ipp://$remote/ipp/print/office" Get-Notifications "op.notify-subscription-ids:integer=$subscription" \
  op.notify-wait:boolean=false >"$T/bob-events"
check_listing "bob's Get-Notifications" "$T/bob-events"
job_group "$T/bob-events" "$bob_job" | grep -q 'job-name = Bob notes$' ||
  bad "bob's Get-Notifications: his own job's event does not name it"
# Alice sees her own jobs' names, also when she asks for nothing else.
for asked in job-id,job-name job-name; do
  ipp -U alice "ipp://$remote/ipp/print/office" Get-Jobs "op.requested-attributes:keyword=$asked" >"$T/alice-jobs"
  names=$(sed -n 's/^job job-name = //p' "$T/alice-jobs" | sort | tr '\n' '/')
  [ "$names" = "Alice draft/Alice quarterly report/" ] ||
    bad "alice's Get-Jobs asking for $asked: the names are \"$names\""
  if [ "$asked" = job-name ] && grep -q 'job-id' "$T/alice-jobs"; then
    bad "alice's Get-Jobs asking for job-name: job-id too"
  fi
done
ipp -U alice "ipp://$remote/ipp/print/office" Get-Job-Attributes "op.job-id:integer=$alice_job" \
  op.requested-attributes:keyword=job-name | grep -q '^job job-name = Alice quarterly report$' ||
  bad "alice's Get-Job-Attributes does not name her own job"
for page in / /office /office/; do
  for scheme in http https; do
    on_client curl -sk "$scheme://$remote$page" >"$T/page.html"
    if ! grep -q "<td>$alice_job</td>" "$T/page.html" && [ "$page" != / ]; then
      bad "web $scheme $page: alice's job is not listed"
    elif grep -qiE 'alice|Bob notes' "$T/page.html"; then
      bad "web $scheme $page shows a job's name or owner: $(grep -ioE '.{20}(alice|bob notes).{20}' "$T/page.html" | head -2)"
    fi
  done
done
ok "web: the home pages name no job and no owner to a remote client"

# Bob may do nothing to alice's jobs.
while read -r op id attrs; do
  id=${id//ALICE/$alice_job}
  id=${id//OPEN/$alice_open}
  doc=()
  [ "$op" = Send-Document ] && doc=(-f "$T/in/photo.png")
  # shellcheck disable=SC2086  # the attributes are words
  answer=$(ipp -U bob "${doc[@]}" "ipp://$remote/ipp/print/office" "$op" "op.job-id:integer=$id" $attrs | answer_of)
  if [ "$answer" != "200 client-error-not-authorized" ]; then
    bad "bob's $op of alice's job $id: $answer"
  else
    ok "bob's $op of alice's job: refused"
  fi
done <<'EOF'
Cancel-Job ALICE
Hold-Job ALICE
Release-Job ALICE
Send-Document OPEN op.last-document:boolean=true op.document-format:mimeMediaType=image/png
Close-Job OPEN
EOF
for id in "$alice_job" "$alice_open"; do
  now=$(job_state office "$id")
  [[ $now == pending* ]] || bad "alice's job $id is $now after bob's attempts"
done

# Each cancels their own jobs.
for job in "alice $alice_job" "alice $alice_open" "bob $bob_job"; do
  read -r user id <<<"$job"
  answer=$(ipp -U "$user" "ipp://$remote/ipp/print/office" Cancel-Job "op.job-id:integer=$id" | answer_of)
  now=$(wait_state office "$id" canceled)
  if accepted_answer "$answer" && [ "$now" = canceled ]; then
    ok "$user cancels their own job $id"
  else
    bad "$user's Cancel-Job of their own job $id: $answer, the job is $now"
  fi
done

# The administration pages, over http and over TLS: refused. (The printer
# pages are those of hall, which an attempt could change.)
admin_pages="/addprinter /config /logs /logfile.txt /security /hall/delete /hall/config /hall/printing
  /hall/media /hall/jobs /hall/cancelall"
check_pages() { # WHAT CURL-ARGUMENTS...
  local what=$1 code refused=""
  shift
  for page in $admin_pages; do
    for scheme in http https; do
      code=$(web_code "$scheme://$remote$page" "$@")
      if refused_answer "$code"; then
        refused="$refused $code"
      else
        bad "$what: GET $scheme $page answered $code"
      fi
    done
  done
  ok "$what: every administration page refused ($(echo $refused | tr ' ' '\n' | sort | uniq -c | tr -s ' \n' ' '))"
}
check_pages "remote, no password"

# The forms, posted with a valid session value, as the issue's attack did.
# Afterwards nothing they ask for has happened.
hall_location_before=$(printer_attr hall printer-location)
system_location_before=$(system_attr system-location)
post_forms() { # WHAT SESSION CURL-ARGUMENTS...
  local what=$1 session=$2 code
  shift 2
  while read -r page fields; do
    for scheme in http https; do
      local data=(--data-urlencode "session=$session")
      for f in $fields; do data+=(--data-urlencode "$f"); done
      code=$(web_code "$scheme://$remote$page" "$@" "${data[@]}")
      refused_answer "$code" || bad "$what: POST $scheme $page ($fields) answered $code"
    done
  done <<'EOF'
/hall/ action=pause-printer
/hall/ action=hold-new-jobs
/hall/ action=identify-printer
/hall/jobs action=cancel-job job-id=1
/hall/cancelall
/hall/delete
/hall/config location=Intruded
/hall/printing toner-save=on
/hall/media ready0-size=na_letter_8.5x11in
/addprinter printer_name=intruder driver_name=qvc520 device_uri=socket hostname=10.88.0.2
/config location=Intruded
/logs log_level=Errors
/security new_password=intruder-pass new_password2=intruder-pass
EOF
}
# Whatever the forms or the operations asked for has not happened.
untouched() { # WHAT
  local what=$1 printers faults=""
  printers=$(printers_now)
  [ "$printers" = "hall office " ] || faults="$faults; the printers are now $printers"
  [ "$(printer_attr hall printer-state)" = idle ] || faults="$faults; hall is $(printer_attr hall printer-state)"
  [ "$(printer_attr hall printer-is-accepting-jobs)" = true ] || faults="$faults; hall takes no jobs"
  [ "$(printer_attr hall printer-state-reasons)" = none ] ||
    faults="$faults; hall's state reasons are $(printer_attr hall printer-state-reasons)"
  [ "$(printer_attr hall printer-location)" = "$hall_location_before" ] ||
    faults="$faults; hall's location is $(printer_attr hall printer-location)"
  [ "$(printer_attr hall toner-save-default)" = off ] || faults="$faults; hall saves toner now"
  [ "$(printer_attr office printer-state)" = stopped ] || faults="$faults; office is no longer stopped"
  [ "$(system_attr system-location)" = "$system_location_before" ] ||
    faults="$faults; the system's location is $(system_attr system-location)"
  ! log_has "Identify-Printer:" || faults="$faults; a printer was made to identify itself"
  # The log level stays: the last requests are still logged.
  [ "$(tail -5 "$T/server.log" | grep -c '^I ')" -gt 0 ] || faults="$faults; the log has no info lines"
  kill -0 "$server_pid" 2>/dev/null || fatal "$what: the server is gone"
  if [ -n "$faults" ]; then bad "$what: ${faults#; }"; else ok "$what: nothing changed"; fi
}
post_forms "remote, no password" "$(session_value)"
untouched "the remote forms without a password"

# The IPP operations that change printers or the system, over ipp and ipps.
office_job=$(new_job alice "Alice waits")
hall_id=$(printer_attr hall printer-id)
admin_operations() { # the table, one operation a line: TARGET OPERATION ATTRIBUTES...
  cat <<EOF
system Create-Printer op.printer-service-type:keyword=print printer.printer-name:name=intruder op.smi55357-driver:keyword=qvc520 op.smi55357-device-uri:uri=socket://10.88.0.2
system Delete-Printer op.printer-id:integer=$hall_id
system Set-System-Attributes system.system-location:text=Intruded
system Shutdown-All-Printers
hall Set-Printer-Attributes printer.toner-save-default:keyword=on
hall Pause-Printer
hall Pause-Printer-After-Current-Job
hall Disable-Printer
hall Hold-New-Jobs
hall Identify-Printer
office Resume-Printer
office Enable-Printer
office Release-Held-New-Jobs
office Cancel-Jobs
EOF
}
refused_operations() { # WHAT IPP-OPTIONS...
  local what=$1 target uri
  shift
  while read -r target op attrs; do
    for scheme in ipp ipps; do
      uri="$scheme://$remote/ipp/print/$target"
      [ "$target" = system ] && uri="$scheme://$remote/ipp/system"
      # shellcheck disable=SC2086  # the attributes are words
      answer=$(ipp "$@" "$uri" "$op" $attrs | answer_of)
      refused_answer "$answer" || bad "$what: $op over $scheme answered $answer"
    done
  done < <(admin_operations)
}
refused_operations "remote IPP, no password" -U intruder
untouched "the remote operations without a password"
now=$(job_state office "$office_job")
[[ $now == pending* ]] || bad "Cancel-Jobs was refused, yet alice's job is $now"
sub cancel -d office -j "$office_job" >/dev/null

# ---- The password sub-command, on this machine.
pass1="first admin pass"
pass2="second admin pass"
say=$(printf 'short\n' | sub password 2>&1) && bad "password: a short one was taken ($say)"
[[ $say == *"at least 8 characters"* ]] || bad "password: a short one, answered \"$say\""
# Another user of this machine may not use the control socket.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
as_nobody "$app" --version >/dev/null 2>&1 || fatal "user nobody cannot run $app at all"
if as_nobody curl -s -o /dev/null --unix-socket "$sock" http://localhost/config; then
  bad "the control socket takes another user's connection"
fi
if say=$(printf '%s\n' "intruder-pass" | as_nobody "$app" password -o state-file="$state" 2>&1); then
  bad "password: user nobody set one through the control socket ($say)"
else
  ok "password: refused to another user of this machine"
fi
say=$(printf '%s\n' "$pass1" | sub password 2>&1) || bad "password: not set ($say)"
[ "$say" = "The password was set." ] || bad "password: answered \"$say\""
saved() { # the state file's Password line, once it is saved (5 s at most)
  for _ in $(seq 25); do
    # The server saves its state when it next wakes: a request wakes it.
    sub status >/dev/null 2>&1
    sleep 0.2
    grep -q "^Password $1" "$state" && return 0
  done
  return 1
}
if ! saved '\$y\$'; then
  bad "password: the state file holds no yescrypt hash"
elif grep -qF "$pass1" "$state"; then
  bad "password: the state file holds the password itself"
elif [ "$(stat -c %a "$state")" != 600 ]; then
  bad "password: the state file, which holds its hash, has mode $(stat -c %a "$state")"
else
  ok "password: set, kept as a yescrypt hash in a state file of mode 600"
fi
[ "$(web_code "https://$remote/config" -u "admin:$pass1")" = 200 ] ||
  bad "password: the remote administrator is refused /config"
say=$(printf '\n' | sub password 2>&1) || bad "password: not cleared ($say)"
[ "$say" = "The password was cleared." ] || bad "password: clearing answered \"$say\""
code=$(web_code "https://$remote/config" -u "admin:$pass1")
[ "$code" = 403 ] || bad "password: cleared, yet the old one gets $code for /config"
printf '%s\n' "$pass1" | sub password >/dev/null || bad "password: not set again"
ok "password: set, cleared and set again with the sub-command"

# ---- Remote, with the password set.
check_pages "remote, password set, none given"
# A wrong password: a few attempts at a time (after three, every further one
# from the client's address waits), each batch ended by a right one, which
# forgives them.
wrong=(-u "admin:not the password")
forgiven() { [ "$(web_code "https://$remote/config" -u "admin:$pass1")" = 200 ] || bad "the right password is refused"; }
for page in /config /logfile.txt /hall/delete; do
  code=$(web_code "https://$remote$page" "${wrong[@]}")
  [ "$code" = 401 ] || bad "a wrong password: GET https $page answered $code"
done
log_has 'Wrong password for "admin" from 10.88.0.2.' ||
  bad "a wrong password is not logged with the client's address"
started=$(date +%s%N)
code=$(web_code "https://$remote/config" "${wrong[@]}")
waited=$((($(date +%s%N) - started) / 1000000))
if [ "$code" != 401 ] || [ "$waited" -lt 1000 ]; then
  bad "a fourth wrong password in a row: $code after $waited ms, not 401 after at least 1 s"
else
  ok "a wrong password: 401, logged with the client's address; the fourth in a row waited $waited ms"
fi
forgiven
# The right password over plain http: it has travelled in the clear, and
# still opens nothing.
for page in $admin_pages; do
  code=$(web_code "http://$remote$page" -u "admin:$pass1")
  refused_answer "$code" || bad "the password over plain http: GET $page answered $code"
done
ok "the password over plain http opens no administration page"
for page in $admin_pages; do
  code=$(web_code "https://$remote$page" -u "admin:$pass1")
  [[ $code == 20[06] ]] || bad "the administrator: GET https $page answered $code"
done
ok "the administrator opens every administration page over https"
post_forms "remote, password set, none given" "$(session_value)"
for page in /hall/delete /security; do
  code=$(on_client curl -sk "${wrong[@]}" -o /dev/null -w '%{http_code}' \
    --data-urlencode "session=$(session_value)" "https://$remote$page")
  [ "$code" = 401 ] || bad "a wrong password: POST https $page answered $code"
done
forgiven
untouched "the remote forms without the password"
office_job=$(new_job alice "Alice waits")
refused_operations "remote IPP, password set, none given" -U admin
for op in Pause-Printer Identify-Printer; do
  answer=$(ipp -U admin -P "not the password" "ipps://$remote/ipp/print/hall" "$op" | answer_of)
  [ "$answer" = 401 ] || bad "a wrong password: $op answered $answer"
done
forgiven
untouched "the remote operations without the password"
while read -r target op attrs; do
  uri="ipp://$remote/ipp/print/$target"
  [ "$target" = system ] && uri="ipp://$remote/ipp/system"
  # shellcheck disable=SC2086  # the attributes are words
  answer=$(ipp -U admin -P "$pass1" "$uri" "$op" $attrs | answer_of)
  refused_answer "$answer" || bad "the password over plain ipp: $op answered $answer"
done < <(admin_operations)
untouched "the operations with the password over plain ipp"
ok "remote IPP: every administrative operation refused without the password, or over plain ipp"

# The administrator, over TLS with the password: the web forms.
admin=(-P "$pass1")
web() { # PAGE [NAME=VALUE]...: the form's answers, on one line
  local page=$1
  shift
  form "${admin[@]}" "https://$remote$page" "$@" | tr '\n' ' ' | sed 's/ $//'
}
expect() { # WHAT GOT WANT
  if [ "$2" = "$3" ]; then ok "$1"; else bad "$1: \"$2\", not \"$3\""; fi
}
expect "web /hall/config" "$(web /hall/config location="Hall 2")" "GET 200 POST 200 BANNER Changes saved."
expect "web /hall/config: the location" "$(printer_attr hall printer-location)" "Hall 2"
expect "web /config" "$(web /config location="Building 7")" "GET 200 POST 200 BANNER Changes saved."
expect "web /config: the location" "$(system_attr system-location)" "Building 7"
expect "web /hall/printing" "$(web /hall/printing toner-save=on)" "GET 200 POST 200 BANNER Changes saved."
expect "web /hall/printing: toner-save" "$(printer_attr hall toner-save-default)" on
expect "web /hall/media" "$(web /hall/media ready0-size=na_letter_8.5x11in)" \
  "GET 200 POST 200 BANNER Changes saved."
[[ $(printer_attr hall media-ready) == na_letter_8.5x11in* ]] ||
  bad "web /hall/media: media-ready is $(printer_attr hall media-ready)"
expect "web /logs" "$(web /logs log_level=Debugging)" "GET 200 POST 200 BANNER Changes Saved."
grep -q '^D ' "$T/server.log" || bad "web /logs: the log has no debug lines"
expect "web /logs, back to info" "$(web /logs log_level=Informational)" "GET 200 POST 200 BANNER Changes Saved."
on_client curl -sk -u "admin:$pass1" "https://$remote/logfile.txt" >"$T/logfile.txt"
grep -q 'Wrong password for "admin" from 10.88.0.2' "$T/logfile.txt" ||
  bad "web /logfile.txt: not the server's log"
expect "web /addprinter" "$(web /addprinter printer_name=annex driver_name=qvl410 device_uri=socket \
  hostname=10.88.0.2)" "GET 200 POST 302"
expect "web /addprinter: the printers" "$(printers_now)" "annex hall office "
expect "web /addprinter with a file: device outside the folder" \
  "$(web /addprinter -x printer_name=annex2 driver_name=qvl410 device_uri=file:///etc)" \
  "GET 200 POST 200 BANNER Operation not permitted"
expect "web /annex/delete" "$(web /annex/delete)" "GET 200 POST 302"
expect "web /annex/delete: the printers" "$(printers_now)" "hall office "
hall_home() { on_client curl -sk -u "admin:$pass1" --data-urlencode "session=$(session_value)" \
  --data-urlencode "action=$1" -o /dev/null -w '%{http_code}' "https://$remote/hall/"; }
expect "web /hall/ pause" "$(hall_home pause-printer) $(printer_attr hall printer-state)" "200 stopped"
expect "web /hall/ resume" "$(hall_home resume-printer) $(printer_attr hall printer-state)" "200 idle"
expect "web /hall/ identify" "$(hall_home identify-printer)" 200
log_has "[Printer hall] Identify-Printer:" || bad "web /hall/ identify: the printer was not told"
# The administrator sees every job's name, and cancels anyone's.
on_client curl -sk -u "admin:$pass1" "https://$remote/office/" | grep -q "Alice waits" ||
  bad "web: the administrator does not see alice's job's name on /office/"
expect "web /office/jobs: cancel alice's job" \
  "$(web /office/jobs -x action=cancel-job "job-id=$office_job" | sed 's/ BANNER.*//')" "GET 200 POST 200"
expect "web /office/jobs: alice's job" "$(wait_state office "$office_job" canceled)" canceled
office_job=$(new_job alice "Alice waits")
expect "web /office/cancelall" "$(web /office/cancelall | sed 's/ BANNER.*//')" "GET 200 POST 302"
expect "web /office/cancelall: alice's job" "$(wait_state office "$office_job" canceled)" canceled
expect "web /security" "$(web /security new_password="$pass2" new_password2="$pass2")" \
  "GET 200 POST 200 BANNER The password was set."
expect "web /security: the old password" "$(web_code "https://$remote/config" -u "admin:$pass1")" 401
expect "web /security: the new password" "$(web_code "https://$remote/config" -u "admin:$pass2")" 200
admin=(-P "$pass2")

# The administrator over ipps: the operations, and each one's effect.
ipps() { # TARGET OPERATION ATTRIBUTES...: the answer
  local target=$1 uri
  shift
  uri="ipps://$remote/ipp/print/$target"
  [ "$target" = system ] && uri="ipps://$remote/ipp/system"
  ipp -U admin -P "$pass2" "$uri" "$@" | answer_of
}
mkdir -p "$T/out/third"
expect "ipps Create-Printer" "$(ipps system Create-Printer op.printer-service-type:keyword=print \
  printer.printer-name:name=third op.smi55357-driver:keyword=qvm620 \
  "op.smi55357-device-uri:uri=file://$T/out/third")" "200 successful-ok"
expect "ipps Create-Printer: the printers" "$(printers_now)" "hall office third "
answer=$(ipps system Create-Printer op.printer-service-type:keyword=print printer.printer-name:name=fourth \
  op.smi55357-driver:keyword=qvm620 op.smi55357-device-uri:uri=file:///etc)
accepted_answer "$answer" && bad "ipps Create-Printer with a file: device outside the folder: $answer"
expect "ipps Create-Printer outside the folder: the printers" "$(printers_now)" "hall office third "
# (The framework answers a printer-location with success and keeps none.)
expect "ipps Set-Printer-Attributes" \
  "$(ipps third Set-Printer-Attributes printer.toner-save-default:keyword=on) $(printer_attr third toner-save-default)" \
  "200 successful-ok on"
expect "ipps Pause-Printer" "$(ipps third Pause-Printer) $(printer_attr third printer-state)" \
  "200 successful-ok stopped"
expect "ipps Resume-Printer" "$(ipps third Resume-Printer) $(printer_attr third printer-state)" \
  "200 successful-ok idle"
expect "ipps Hold-New-Jobs" "$(ipps third Hold-New-Jobs) $(printer_attr third printer-state-reasons)" \
  "200 successful-ok hold-new-jobs"
expect "ipps Release-Held-New-Jobs" \
  "$(ipps third Release-Held-New-Jobs) $(printer_attr third printer-state-reasons)" "200 successful-ok none"
expect "ipps Disable-Printer" \
  "$(ipps third Disable-Printer) $(printer_attr third printer-is-accepting-jobs)" "200 successful-ok false"
expect "ipps Enable-Printer" \
  "$(ipps third Enable-Printer) $(printer_attr third printer-is-accepting-jobs)" "200 successful-ok true"
expect "ipps Identify-Printer" "$(ipps third Identify-Printer)" "200 successful-ok"
log_has "[Printer third] Identify-Printer:" || bad "ipps Identify-Printer: the printer was not told"
expect "ipps Set-System-Attributes" \
  "$(ipps system Set-System-Attributes system.system-location:text=Cellar) $(system_attr system-location)" \
  "200 successful-ok Cellar"
# The administrator sees alice's job's name and cancels all her jobs.
office_job=$(new_job alice "Alice waits")
ipp -U admin -P "$pass2" "ipps://$remote/ipp/print/office" Get-Jobs op.requested-attributes:keyword=all |
  grep -q 'job-originating-user-name = alice$' || bad "ipps Get-Jobs: the administrator does not see alice's name"
expect "ipps Cancel-Jobs" "$(ipps office Cancel-Jobs) $(wait_state office "$office_job" canceled)" \
  "200 successful-ok canceled"
expect "ipps Delete-Printer" \
  "$(ipps system Delete-Printer "op.printer-id:integer=$(printer_attr third printer-id)") $(printers_now)" \
  "200 successful-ok hall office "
expect "ipps Shutdown-All-Printers" "$(ipps system Shutdown-All-Printers)" "200 successful-ok"
for _ in $(seq 100); do
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$server_pid" 2>/dev/null; then
  bad "ipps Shutdown-All-Printers: the server still runs"
else
  wait "$server_pid" 2>/dev/null
  server_pid=""
  ok "ipps Shutdown-All-Printers: the server stopped"
fi

[ "$failures" = 0 ] && echo "all access checks passed"
