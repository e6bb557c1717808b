#!/usr/bin/env bash
# The Debian packages as a Debian user meets them: built from a clean export
# of the tree (git archive of HEAD), checked by lintian, installed on this
# machine with apt-get, their files, unit and system user checked, a PDF
# printed through a private cupsd that runs the installed driver, the
# installed printer application started as its system user and printed to,
# then reinstalled and upgraded (its printers and defaults kept), purged, and
# the machine searched for anything of theirs left behind.
#
# It needs root (it installs packages) and refuses to run when either
# package is installed already. Whatever it started it stops by pid, and it
# purges what it installed, however it ends. QV_PACKAGE_KEEP=1 keeps the
# temporary folder. Where systemd is not running (a container) it says so,
# starts nothing through systemd and checks the unit with systemd-analyze.
#
#   package_test.sh [REPO]
set -uo pipefail
repo=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
here=$repo/tests
packages=(printer-driver-qvpdl qvpdl-printer-app)
user=qvpdl-printer-app
state=/var/lib/qvpdl-printer-app
spool=/var/spool/qvpdl-printer-app
unit=/lib/systemd/system/qvpdl-printer-app.service

failures=0 checks=0
check() {  # check WHAT COMMAND...: one line per check, failures counted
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
fatal() {
  echo "FAIL $*"
  failures=$((failures + 1))
  exit 1
}

[ "$(id -u)" = 0 ] || { echo "the packaging test installs packages: run it as root"; exit 1; }
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed\|config-files'; then
    echo "$p is on this machine already; the test installs and purges it: remove it first"
    exit 1
  fi
done

T=$(mktemp -d /tmp/qvpdl-package-XXXXXX)
chmod 755 "$T"  # apt's sandbox user reads the packages, CUPS' filters run as lp
installed=0 app_pid="" systemd=0 policy_allows=1
[ -d /run/systemd/system ] && systemd=1
# shellcheck source=../cups/private_cupsd.sh
. "$here/cups/private_cupsd.sh"
apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)

stop_app() {
  [ -n "$app_pid" ] || return 0
  kill -TERM "$app_pid" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
}
finish() {
  local status=$?
  set +e
  stop_app
  cupsd_stop
  if [ "$installed" = 1 ]; then
    echo "cleaning up: purging ${packages[*]}"
    # The service may run where the test started it and policy-rc.d keeps
    # the purge from stopping it.
    [ "$systemd" = 0 ] || systemctl stop qvpdl-printer-app 2>/dev/null
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "${packages[@]}" >"$T/cleanup.log" 2>&1 ||
      cat "$T/cleanup.log"
  fi
  if [ "${QV_PACKAGE_KEEP:-}" = 1 ]; then echo "kept $T"; else rm -rf "$T"; fi
  [ "$status" = 0 ] || [ "$failures" != 0 ] || echo "stopped before its end (status $status)"
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" = 0 ] || status=1
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# ---- Build from a clean export: what is committed, nothing of the work tree.
echo "== build"
mkdir -p "$T/src/qvpdl"
if git -C "$repo" rev-parse --verify -q HEAD >/dev/null; then
  git -C "$repo" archive --format=tar HEAD | tar -xf - -C "$T/src/qvpdl"
  [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
    echo "     (the work tree has changes that are not committed: they are not in these packages)"
else
  tar -C "$repo" --exclude=./build --exclude='./build-*' -cf - . | tar -xf - -C "$T/src/qvpdl"
fi
(cd "$T/src/qvpdl" && dpkg-buildpackage -b -us -uc -j8) >"$T/build.log" 2>&1 ||
  { tail -n 40 "$T/build.log"; fatal "dpkg-buildpackage failed"; }
mkdir "$T/debs"
cp "$T"/src/*.deb "$T/debs/"
debs=$(cd "$T/debs" && ls)
check "the packages built are the two packages" equals "$(echo "$debs" | sed 's/_.*//' | sort | tr '\n' ' ')" \
  "printer-driver-qvpdl qvpdl-printer-app "

echo "== lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$T"/src/*.changes >"$T/lintian.out" 2>&1
lint=$?
sed 's/^/     /' "$T/lintian.out"
check "lintian: no error and no warning" equals "$lint" 0

# ---- What the machine has before: the search after the purge compares. The
# folders the packages and their scripts write to, and anything anywhere
# named after them (not what other programs write meanwhile: a running
# system's services keep writing to /var/lib and /var/log).
snapshot() {
  {
    find /etc /lib/systemd /usr/lib/systemd /usr/lib/sysusers.d /usr/lib/tmpfiles.d /usr/lib/cups \
      /usr/share/cups /usr/share/doc /usr/share/man /usr/bin /var/spool \
      /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
      -print 2>/dev/null
    find / -xdev \( -path /tmp -o -path /work -o -path /var/tmp -o -path /var/cache \) -prune \
      -o -name '*qvpdl*' -print 2>/dev/null
  } | sort -u
}
snapshot >"$T/before.txt"
getent passwd >"$T/passwd.before"
getent group >"$T/group.before"

echo "== install"
(cd "$T/debs" && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install ./*.deb) >"$T/install.log" 2>&1
status=$?
installed=1
[ "$status" = 0 ] || { tail -n 30 "$T/install.log"; fatal "apt-get install ./*.deb failed"; }
echo "ok   apt-get install ./*.deb"

mode() { stat -c '%a %U:%G' "$1" 2>&1; }
check "rastertoqvpdl in CUPS' filter folder, mode 0755" equals \
  "$(mode "$(cups-config --serverbin)/filter/rastertoqvpdl")" "755 root:root"
for program in ppmtoqvpdl qvpdl-inspect qvpdl-printer-app; do
  check "$program in /usr/bin, mode 0755, with its manual page" equals \
    "$(mode /usr/bin/$program) $(man -w $program 2>/dev/null)" \
    "755 root:root /usr/share/man/man1/$program.1.gz"
done
check "the PDF renderer qvpdl-render in /usr/libexec/qvpdl, mode 0755" equals \
  "$(mode /usr/libexec/qvpdl/qvpdl-render)" "755 root:root"
check "the driver file in CUPS' drv folder, and no PPD installed" equals \
  "$(mode "$(cups-config --datadir)/drv/qvpdl.drv") $(dpkg -L "${packages[@]}" | grep -c '\.ppd')" \
  "644 root:root 0"
check "the README and examples in /usr/share/doc" equals \
  "$(cd /usr/share/doc/printer-driver-qvpdl && ls README.md.gz examples/qvc510.conf examples/paperinfo.txt copyright | tr '\n' ' ')" \
  "README.md.gz copyright examples/paperinfo.txt examples/qvc510.conf "
check "the unit runs the server as $user" equals \
  "$(mode $unit) $(sed -n 's/^User=//p' $unit) $(sed -n 's/^SupplementaryGroups=//p' $unit)" \
  "644 root:root $user lp"
check "the unit is enabled" test -L /etc/systemd/system/multi-user.target.wants/qvpdl-printer-app.service
IFS=: read -r _ _ uid _ _ home shell <<<"$(getent passwd $user)"
check "$user: a system user without a login, its home the state folder" equals \
  "$((uid > 0 && uid < 1000)) $home $shell" "1 $state /usr/sbin/nologin"
check "$user is in group lp" bash -c "id -nG $user | tr ' ' '\n' | grep -qx lp"
check "the state and spool folders belong to $user, mode 0750" equals \
  "$(mode $state) $(mode $spool)" "750 $user:$user 750 $user:$user"

# The packages hold what cmake --install installs (dh_auto_install put its
# output in debian/tmp), nothing more: Debian adds only the copyright and the
# changelog, and compresses the manual pages and the README.
(cd "$T/src/qvpdl/debian/tmp" && find . -type f | sed 's/^\.//') |
  sed 's|^/usr/share/doc/qvpdl/|/usr/share/doc/printer-driver-qvpdl/|; s|^\(/usr/share/man/.*\)|\1.gz|
       s|/README.md$|/README.md.gz|' | sort >"$T/cmake-install.txt"
dpkg -L "${packages[@]}" | while read -r f; do [ -f "$f" ] && [ ! -L "$f" ] && echo "$f"; done |
  grep -vE '^/usr/share/doc/[^/]+/(copyright|changelog\.gz)$' | sort >"$T/packaged.txt"
check "the packages install exactly what cmake --install installs" bash -c \
  "diff '$T/cmake-install.txt' '$T/packaged.txt' | sed 's/^/     /'; cmp -s '$T/cmake-install.txt' '$T/packaged.txt'"

echo "== the unit"
if command -v systemd-analyze >/dev/null; then
  check "systemd-analyze verify $unit" bash -c "systemd-analyze verify $unit 2>&1 | sed 's/^/     /'; exit \${PIPESTATUS[0]}"
  score=$(systemd-analyze security --offline=true "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: //p')
  echo "     systemd-analyze security: $score"
  # The exposure on systemd's scale of 0 to 100: the unit scores 16; losing
  # the empty capability set, the system-call filter or the namespace
  # restriction lifts it above 20.
  check "systemd-analyze security: exposure at most 2.0" bash -c \
    "systemd-analyze security --offline=true --threshold=20 $unit >/dev/null 2>&1"
else
  echo "     systemd-analyze is not on this machine: the unit is not checked"
fi
# Container images often forbid starting services on install (policy-rc.d).
if [ -x /usr/sbin/policy-rc.d ]; then
  /usr/sbin/policy-rc.d qvpdl-printer-app start >/dev/null 2>&1
  [ $? != 101 ] || policy_allows=0
fi
if [ "$systemd" = 1 ]; then
  if [ "$policy_allows" = 1 ]; then
    check "the service runs after the install" systemctl is-active --quiet qvpdl-printer-app
  else
    echo "     policy-rc.d forbids starting services on install here: started by hand"
    systemctl start qvpdl-printer-app
  fi
  # systemctl start returns once the service is forked, before it is the user.
  service_user() {
    local pid
    for _ in $(seq 50); do
      pid=$(systemctl show -p MainPID --value qvpdl-printer-app)
      [ "$pid" != 0 ] && [ "$(ps -o user= -p "$pid")" = "$user" ] && break
      sleep 0.1
    done
    ps -o user= -p "$pid"
  }
  check "the service runs as $user" equals "$(service_user)" "$user"
  # The application is started by hand below on the service's own folders.
  systemctl stop qvpdl-printer-app
else
  echo "     systemd is not running here (PID 1 is $(cat /proc/1/comm)): the service was enabled but not started;"
  echo "     the application is started by hand as $user below"
fi

# ---- Print a PDF through a private cupsd that runs the installed tree: CUPS'
# own program and data folders, with the installed driver file and filter.
echo "== CUPS with the installed driver"
cupsd_start "$T/cups" "$(cups-config --serverbin)" "$(cups-config --datadir)" || fatal "cupsd did not start"
lpinfo -m >"$T/lpinfo" 2>/dev/null
check "lpinfo lists the nine models, each once" equals \
  "$(grep -c '^drv:///qvpdl.drv/QV[CLM][0-9]*\.PPD Quorvel QV-' "$T/lpinfo") $(grep -c ' Quorvel QV-' "$T/lpinfo") $(grep ' Quorvel QV-' "$T/lpinfo" | cut -d' ' -f2- | sort -u | wc -l)" \
  "9 9 9"
lpadmin -p qvc520 -E -v "file://$T/cups/out/qvc520.prn" -m drv:///qvpdl.drv/QVC520.PPD 2>/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$T/two.pdf" - <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
0 setgray 72 700 450 60 rectfill showpage
1 0 0 setrgbcolor 300 400 150 0 360 arc fill showpage
EOF
id=$(lp -d qvc520 -o sides=two-sided-long-edge "$T/two.pdf" | sed -n 's/.*request id is [^-]*-\([0-9]*\).*/\1/p')
job=$(cupsd_wait_job qvc520 "$id")
check "cupsd: the PDF printed" equals "${job%% *}" completed
qvpdl-inspect --json "$T/cups/out/qvc520.prn" >"$T/cups.json" 2>/dev/null
check "cupsd: the installed qvpdl-inspect reads two duplex A4 pages" equals \
  "$(jq -r '[.valid, (.pages | length), .pages[0].mediaSizeName, .pages[0].duplex] | join(" ")' "$T/cups.json" 2>&1)" \
  "true 2 A4 true"
check "cupsd: the installed rastertoqvpdl made it" bash -c \
  "grep -E '\\[Job $id\\] PID [0-9]+ \\($(cups-config --serverbin)/filter/rastertoqvpdl\\) exited with no errors' '$T/cups/log/error_log' >/dev/null"
cupsd_stop
check "the packaged smoke test (debian/tests/print-page) passes" bash -c \
  "AUTOPKGTEST_TMP='$T/autopkgtest' && mkdir -p \$AUTOPKGTEST_TMP && export AUTOPKGTEST_TMP && sh '$T/src/qvpdl/debian/tests/print-page' >'$T/autopkgtest.log' 2>&1 || { tail '$T/autopkgtest.log'; false; }"

# ---- The installed application by hand, as its system user, on 127.0.0.1
# and a free port, with the service's own state and spool folders, so that
# what it keeps there is what a reinstall must keep. Its control socket is
# its own: PAPPL 1.3 puts a non-root server's in TMPDIR, which here is the
# test's (the service's TMPDIR is the spool).
echo "== the printer application as $user"
mkdir -p "$T/app/out" "$T/app/run"
chown -R "$user:" "$T/app"
chmod 700 "$T/app/run"
port=$(cupsd_free_port) || fatal "no free port"
as_user() {
  setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$state" TMPDIR="$T/app/run" "$@"
}
app() { as_user qvpdl-printer-app "$@"; }
start_app() {
  # file-device-folder names the one folder file: devices may write to,
  # where the application knows that option.
  # Not through as_user: a function in the background is a subshell, whose
  # pid is not the server's.
  setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$state" TMPDIR="$T/app/run" \
    qvpdl-printer-app server -o server-port="$port" -o listen-hostname=127.0.0.1 \
    -o state-file="$state/printers.state" -o spool-directory="$spool" \
    -o file-device-folder="$T/app/out" -o log-file=- -o log-level=info \
    >>"$T/app/server.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$app_pid" 2>/dev/null || { tail -n 5 "$T/app/server.log"; return 1; }
    sleep 0.1
  done
  return 1
}
server=ipp://127.0.0.1:$port
wait_app_job() {  # the job's state: completed, canceled, aborted, or what it is after 60 s
  local s=""
  for _ in $(seq 600); do
    s=$(app jobs -u "$server/ipp/print/office" 2>/dev/null | awk -v id="$1" '$1 == id { print $2 }')
    case $s in completed | canceled | aborted) break ;; esac
    sleep 0.1
  done
  echo "${s:-unknown}"
}
print_app() {  # print_app NAME: prints the two-page PDF with the printer's defaults
  local id s
  cp "$T/two.pdf" "$T/app/$1.pdf"
  chown "$user:" "$T/app/$1.pdf"
  id=$(app submit -u "$server/ipp/print/office" "$T/app/$1.pdf") || { echo "     not accepted"; return 1; }
  s=$(wait_app_job "$id")
  [ "$s" = completed ] || { echo "     job $id $s"; return 1; }
  qvpdl-inspect --json "$T/app/out/$1.pdf.prn" >"$T/app/$1.json" 2>/dev/null
  equals "$(jq -r '[.valid, (.pages | length), .settings.RENDERMODE] | join(" ")' "$T/app/$1.json")" \
    "true 2 GRAYSCALE"
}
cat >"$T/app/set-default.test" <<'EOF'
{
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  GROUP printer-attributes-tag
  ATTR keyword print-color-mode-default monochrome
  STATUS successful-ok
}
EOF

cat >"$T/app/get-printer.test" <<'EOF'
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-name,print-color-mode-default
  STATUS successful-ok
}
EOF

check "the installed application starts as $user" start_app
check "the server runs as $user in group lp" bash -c \
  "[ \"\$(ps -o user= -p $app_pid)\" = $user ] && grep -qw \"\$(getent group lp | cut -d: -f3)\" <(sed -n 's/^Groups://p' /proc/$app_pid/status)"
check "a printer is added" app add -u "$server/ipp/system" -d office -m qvc520 -v "file://$T/app/out"
check "its default colour mode is set to monochrome" \
  ipptool -q "$server/ipp/print/office" "$T/app/set-default.test"
check "a PDF prints, in grey by the printer's default" print_app first
stop_app
check "the server keeps its printers in the state folder, owned by $user" equals \
  "$(stat -c %U "$state/printers.state" 2>&1)" "$user"

# ---- Reinstall, then upgrade to a newer build: printers and defaults stay.
after_install() {  # after_install WHAT: the folders and user are as they were, the printer prints
  if [ "$systemd" = 1 ] && [ "$policy_allows" = 1 ]; then
    check "$1: the service runs again" systemctl is-active --quiet qvpdl-printer-app
    systemctl stop qvpdl-printer-app
  fi
  check "$1: the state and spool folders are still $user's" equals \
    "$(mode $state) $(mode $spool) $(id -u $user)" "750 $user:$user 750 $user:$user $uid"
  check "$1: the application starts again" start_app
  check "$1: the printer is still there, monochrome by default" equals \
    "$(ipptool -tv "$server/ipp/print/office" "$T/app/get-printer.test" 2>&1 |
      sed -n 's/^ *\(printer-name\|print-color-mode-default\) ([^)]*) = //p' | tr '\n' ' ')" \
    "office monochrome "
  check "$1: a PDF prints in grey, the default kept" print_app "$2"
  stop_app
}
echo "== reinstall"
(cd "$T/debs" && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install --reinstall ./*.deb) \
  >>"$T/install.log" 2>&1 || fatal "apt-get install --reinstall failed"
after_install reinstall second

echo "== upgrade"
mkdir -p "$T/newer"
# A newer build: the same packages with a higher version.
for deb in "$T"/debs/*.deb; do
  name=$(basename "$deb" | cut -d_ -f1)
  dpkg-deb -R "$deb" "$T/newer/$name"
  sed -i 's/^Version: .*/&+1/' "$T/newer/$name/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$T/newer/$name" "$T/newer/" >/dev/null
  rm -rf "${T:?}/newer/$name"
done
(cd "$T/newer" && DEBIAN_FRONTEND=noninteractive "${apt[@]}" install ./*.deb) >>"$T/install.log" 2>&1 ||
  fatal "the upgrade failed"
newer=$(dpkg-deb -f "$(ls "$T"/debs/*.deb | head -n 1)" Version)+1
check "upgrade: the newer build is installed" equals \
  "$(dpkg-query -W -f='${Version} ' "${packages[@]}")" "$newer $newer "
after_install upgrade third
# The purge must stop a running service, unless policy-rc.d forbids it to.
if [ "$systemd" = 1 ]; then
  if [ "$policy_allows" = 1 ]; then
    systemctl start qvpdl-printer-app
  else
    echo "     policy-rc.d forbids stopping services here: the purge cannot stop the service"
  fi
fi

# ---- Purge: nothing of theirs is left.
echo "== purge"
dpkg -L "${packages[@]}" >"$T/listed.txt"
printf '%s\n' "$state" "$spool" >>"$T/listed.txt"
DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "${packages[@]}" >"$T/purge.log" 2>&1 ||
  { tail -n 20 "$T/purge.log"; fatal "apt-get purge failed"; }
installed=0
echo "ok   apt-get purge ${packages[*]}"
[ "$systemd" = 0 ] || [ "$policy_allows" = 0 ] ||
  check "purge: the service is stopped" bash -c "! systemctl is-active --quiet qvpdl-printer-app"
check "purge: dpkg knows neither package" equals \
  "$(dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -v '^unknown ok not-installed$\|^$')" ""
snapshot >"$T/after.txt"
# What is new, and what the packages listed that is still there, may only
# belong to other packages (those the install pulled in, the folders shared).
{
  comm -13 "$T/before.txt" "$T/after.txt"
  grep -vx '/\.' "$T/listed.txt" | while read -r f; do [ -e "$f" ] && echo "$f"; done
} | sort -u | while read -r f; do
  dpkg -S "$f" >/dev/null 2>&1 || echo "$f"
done >"$T/left.txt"
check "purge: no file or folder of theirs is left" bash -c \
  "sed 's/^/     /' '$T/left.txt'; [ ! -s '$T/left.txt' ]"
check "purge: the state and spool folders are gone" bash -c "[ ! -e $state ] && [ ! -e $spool ]"
check "purge: the system user and its group are gone" equals \
  "$(getent passwd $user)$(getent group $user)$(getent group lp | cut -d: -f4 | tr ',' '\n' | grep -x $user)" ""
check "purge: the user and group lists are as before" bash -c \
  "diff <(getent passwd) '$T/passwd.before' && diff <(getent group) '$T/group.before'"
