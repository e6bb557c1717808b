#!/usr/bin/env bash
# The demo: builds the filter, prints the sample chart on A4 with the example
# settings, says where the job went, then checks the job, writes a preview of the
# printed page and shows the job's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ppmtoqvpdl qvpdl-inspect make-sample-page >/dev/null
out=build/demo
mkdir -p "$out"
build/release/tools/make-sample-page examples/paperinfo.txt A4 chart > "$out/chart.ppm"
build/release/src/ppmtoqvpdl -rc examples/qvc510.conf -pi examples/paperinfo.txt "$out/chart.ppm" > "$out/chart.qvpdl"
echo "The printer job for the sample chart is in $out/chart.qvpdl ($(stat -c %s "$out/chart.qvpdl") bytes)."
build/release/src/qvpdl-inspect --png "$out/chart" "$out/chart.qvpdl"
echo "A preview of the printed page (150 dpi) is in $out/chart-1.png."
