# A private cupsd for tests, sourced by the scripts that print through one
# (e2e.sh with the build's filter, the packaging test with the installed
# tree). It listens on 127.0.0.1 only, on a free port, keeps its
# configuration, spool, state and logs in the caller's folder and is stopped
# by its pid, however the caller ends: a watchdog stops it should the caller
# be killed outright.
#
#   cupsd_start T SERVERBIN DATADIR [remove]
#                                     start it; T must be mode 755 (the filters
#                                     run as lp); exports CUPS_SERVER, sets
#                                     cupsd_port and cupsd_pid; with "remove"
#                                     the watchdog also removes T
#   cupsd_stop                        stop it (call it from the caller's trap)
#   cupsd_wait_job QUEUE ID           wait for a job's end: "state impressions"
#                                     (or "timeout" after a minute)

cupsd_pid= cupsd_watchdog_pid= cupsd_port= cupsd_dir=

cupsd_free_port() {  # a port nobody listens on
  local candidate
  for candidate in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

cupsd_start() {
  local T=$1 serverbin=$2 datadir=$3 remove=${4:-}
  cupsd_dir=$T
  cupsd_port=$(cupsd_free_port) || { echo "no free port"; return 1; }
  mkdir -p "$T"/{etc,spool/tmp,state,cache,log,out}
  cat >"$T/etc/cups-files.conf" <<EOF
ServerRoot $T/etc
RequestRoot $T/spool
TempDir $T/spool/tmp
StateDir $T/state
CacheDir $T/cache
ServerBin $serverbin
DataDir $datadir
DocumentRoot $(cups-config --datadir)/doc-root
AccessLog $T/log/access_log
ErrorLog $T/log/error_log
PageLog $T/log/page_log
FileDevice Yes
Printcap $T/etc/printcap
User lp
Group lp
SystemGroup root
EOF
  cat >"$T/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$cupsd_port
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
LogLevel debug
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow 127.0.0.1
  </Limit>
</Policy>
EOF
  cat >"$T/get-job.test" <<'EOF'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name root
  ATTR keyword requested-attributes job-state,job-impressions-completed
  DISPLAY job-state
  DISPLAY job-impressions-completed
}
EOF
  cupsd -f -c "$T/etc/cupsd.conf" -s "$T/etc/cups-files.conf" </dev/null >"$T/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  local caller=$$ daemon=$cupsd_pid
  (
    set +e
    while kill -0 "$caller" 2>/dev/null; do sleep 1; done
    kill "$daemon" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$daemon" 2>/dev/null && sleep 0.1; done
    kill -9 "$daemon" 2>/dev/null
    [ "$remove" != remove ] || rm -rf "$T"
  ) </dev/null >/dev/null 2>&1 &
  cupsd_watchdog_pid=$!
  export CUPS_SERVER=127.0.0.1:$cupsd_port
  for _ in $(seq 100); do
    lpstat -r 2>/dev/null | grep -q "scheduler is running" && break
    kill -0 "$cupsd_pid" 2>/dev/null || { cat "$T/log/cupsd.out"; return 1; }
    sleep 0.1
  done
  lpstat -r | grep -q "scheduler is running" || { echo "cupsd did not start"; return 1; }
  echo "cupsd $cupsd_pid on 127.0.0.1:$cupsd_port"
}

cupsd_stop() {
  [ -n "$cupsd_watchdog_pid" ] && kill "$cupsd_watchdog_pid" 2>/dev/null
  if [ -n "$cupsd_pid" ] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill "$cupsd_pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$cupsd_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$cupsd_pid" 2>/dev/null
    wait "$cupsd_pid" 2>/dev/null
  fi
  cupsd_pid= cupsd_watchdog_pid=
  return 0
}

cupsd_job_state() {  # cupsd_job_state QUEUE ID: "state impressions"
  ipptool -c -d "job=$2" "ipp://127.0.0.1:$cupsd_port/printers/$1" "$cupsd_dir/get-job.test" \
    2>/dev/null | tail -n 1 | tr ',' ' '
}

cupsd_wait_job() {
  local state
  for _ in $(seq 600); do
    state=$(cupsd_job_state "$1" "$2")
    # A job a filter stopped stays processing-stopped.
    case ${state%% *} in completed | aborted | canceled | processing-stopped)
      echo "$state"
      return
      ;;
    esac
    sleep 0.1
  done
  echo "timeout"
}
