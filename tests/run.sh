#!/usr/bin/env bash
# Builds and runs the whole test suite twice: optimised, then under
# AddressSanitizer and UndefinedBehaviorSanitizer; then builds, installs and
# purges the Debian packages; then builds the fuzz targets
# and runs each briefly on its seeds, so that they keep building and a
# regression on a seed shows. Fails if any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
for preset in release asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The Debian packages, built, installed, used and purged on this machine:
# as root, after the suites, which must not see them installed.
echo "== packages"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
$sudo bash tests/package/package_test.sh
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
QV_FUZZ_SEED=1 bash fuzz/run.sh -p "$jobs"
