# Shared by the printer application's test scripts (sourced, not run): a
# temporary folder, servers of the built program on 127.0.0.1 and free ports,
# each with its own state file, spool and control socket, and every process
# the script starts ended however it ends.
#
#   APP=... INSPECT=... source app_test_lib.sh
#
# The script then calls start_server NAME [OPTIONS...], which sets
# port_NAME and pid_NAME and waits until the server answers.

T=$(mktemp -d)
# Servers run as other users too (the service's own, nobody): they must
# reach their folders.
chmod 755 "$T"
failures=0
declare -a started_pids=()

bad() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
fatal() {
  echo "FAIL: $*" >&2
  exit 1
}
ok() { echo "ok: $*"; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# end_pid PID: TERM, then KILL after 5 s; reaped.
end_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# Processes whose parent is PID (by /proc), with their command names.
children_of() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(awk '{print $4}' "$p/stat" 2>/dev/null)" = "$1" ] && echo "${p#/proc/} $(cat "$p/comm" 2>/dev/null)"
  done
}

# Ghostscript renderers (qvpdl-render) working on this test's documents,
# whoever their parent is now: an orphan keeps its arguments, which name the
# document, and one started ahead of its document has it open.
our_ghostscripts() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = qvpdl-render ] || continue
    if tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -qF "$T/" ||
      ls -l "$p/fd/" 2>/dev/null | grep -qF -- "-> $T/"; then
      echo "${p#/proc/}"
    fi
  done
}

finish_lib() {
  local pid
  for pid in "${started_pids[@]}"; do end_pid "$pid"; done
  local left
  left=$(our_ghostscripts)
  [ -z "$left" ] || { bad "Ghostscript processes left: $left"; kill -KILL $left 2>/dev/null; }
  if grep -qE 'ERROR: AddressSanitizer|runtime error:' "$T"/*.out 2>/dev/null; then
    bad "the sanitizers reported a fault in a server"
  fi
  if [ "$failures" != 0 ] && [ -n "${ARTEFACTS:-}" ]; then
    mkdir -p "$ARTEFACTS"
    cp "$T"/*.log "$T"/*.out "$ARTEFACTS/" 2>/dev/null
    [ -e "$T/cups/log/error_log" ] && cp "$T/cups/log/error_log" "$ARTEFACTS/cupsd-error_log"
    echo "the servers' logs are in $ARTEFACTS" >&2
  fi
  rm -rf "$T"
}

# start_server NAME [SERVER OPTIONS...]: a server with state, spool and log
# of its own under $T/NAME; file: devices may write into $T/NAME/out.
start_server() {
  local name=$1
  shift
  local dir="$T/$name" port
  mkdir -p "$dir/out"
  port=$(eval echo "\${port_$name:-}")
  [ -n "$port" ] || port=$(free_port)
  "$APP" server -o server-port="$port" -o listen-hostname=127.0.0.1 \
    -o state-file="$dir/state/printers.state" -o spool-directory="$dir/spool" \
    -o file-device-folder="$dir/out" -o log-file="$T/$name.log" -o log-level=info "$@" \
    >>"$T/$name.out" 2>&1 &
  local pid=$!
  started_pids+=("$pid")
  eval "port_$name=$port pid_$name=$pid"
  for _ in $(seq 100); do
    # "status" answers "Server is not running." with status 0 too.
    "$APP" status -u "ipp://127.0.0.1:$port/ipp/system" 2>/dev/null | grep -q '^Running' && return 0
    kill -0 "$pid" 2>/dev/null || fatal "server $name ended at its start: $(tail -3 "$T/$name.out")"
    sleep 0.1
  done
  fatal "server $name did not answer on port $port"
}

# stop_server NAME: SIGTERM; the seconds it took on standard output.
stop_server() {
  local name=$1 pid start
  pid=$(eval echo "\$pid_$name")
  start=$(date +%s.%N)
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  wait "$pid" 2>/dev/null
  echo "$(date +%s.%N) - $start" | bc
}

uri_of() { echo "ipp://127.0.0.1:$(eval echo "\$port_$1")"; }

# job_state SERVER PRINTER ID: the job's state now.
job_state() {
  "$APP" jobs -u "$(uri_of "$1")/ipp/print/$2" | awk -v id="$3" '$1 == id { print $2 }'
}

# wait_job SERVER PRINTER ID [SECONDS]: waits until the job has ended; its state.
wait_job() {
  local state="" tries=$((${4:-60} * 10))
  for _ in $(seq "$tries"); do
    state=$(job_state "$1" "$2" "$3")
    case $state in completed | canceled | aborted) break ;; esac
    sleep 0.1
  done
  echo "${state:-unknown}"
}

# An ipptool request file: ipp_test NAME OPERATION [ATTR LINES...]
ipp_test() {
  local name=$1 op=$2
  shift 2
  {
    echo "{"
    echo "  NAME \"$op\""
    echo "  OPERATION $op"
    echo "  GROUP operation-attributes-tag"
    echo "  ATTR charset attributes-charset utf-8"
    echo "  ATTR naturalLanguage attributes-natural-language en"
    echo "  ATTR uri printer-uri \$uri"
    for line in "$@"; do echo "  $line"; done
    echo "}"
  } >"$T/$name.test"
}

# ipp_status URI TEST [ipptool options]: the status code of the response.
ipp_status() {
  local uri=$1 test=$2
  shift 2
  ipptool -tv "$@" "$uri" "$T/$test.test" 2>&1 | sed -n 's/^ *status-code = \([^ ]*\).*/\1/p' | head -1
}
