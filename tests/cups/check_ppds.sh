#!/usr/bin/env bash
# cupstestppd -W all on every compiled PPD, with the built filter where CUPS
# would look for it: any FAIL or WARN line fails the test.
# Usage: check_ppds.sh FILTER PPD_DIR
set -euo pipefail
filter=$1 ppds=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/filter"
cp "$filter" "$tmp/filter/rastertoqvpdl"
chmod 755 "$tmp" "$tmp/filter" "$tmp/filter/rastertoqvpdl"
count=0 status=0
for ppd in "$ppds"/*.ppd; do
  out=$(CUPS_SERVERBIN=$tmp cupstestppd -W all "$ppd" 2>&1) || status=1
  echo "$out"
  if grep -qE 'FAIL|WARN' <<<"$out"; then status=1; fi
  count=$((count + 1))
done
if [ "$count" -ne 9 ]; then
  echo "expected 9 PPDs in $ppds, found $count"
  status=1
fi
exit "$status"
