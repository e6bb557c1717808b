#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is
# missing. Safe to run again.
set -euo pipefail
# The CUPS driver's tests run the whole chain: cupsd, ppdc, cupstestppd,
# pdftopdf and gstoraster, Ghostscript for the reference renderings, ipptool
# and jq to read what the printer and the inspector say. clang and
# libclang-rt-14-dev (libFuzzer and the sanitizer runtimes) build the fuzz
# targets.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  libcups2-dev libcupsimage2-dev libpappl-dev cups cups-daemon cups-client cups-ppdc cups-filters
  cups-filters-core-drivers cups-ipp-utils ghostscript poppler-utils jq clang libclang-rt-14-dev
  # the printer application's test: a browser, test images, its checks
  chromium imagemagick python3
  # the Debian packages: their build, lintian, the system user, the unit's check
  dpkg-dev debhelper lintian fakeroot git systemd man-db zlib1g-dev
  # the printer application: its own image decoders, PAM
  libturbojpeg0-dev libpam0g-dev
  # the renderer of PDF and PostScript: Ghostscript as a library
  libgs-dev
  # its access test: network namespaces, a web client, systemd-analyze for the
  # unit (the package's tools only: nothing is started where no systemd runs)
  iproute2 curl systemd "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
