#!/usr/bin/env bash
# The ThreadSanitizer tree: builds build/tsan (or the folder named) with -fsanitize=thread, the
# programs and tests of the threaded modules only, and runs its tests. Every process the tests
# start writes its reports into the tree's tsan-reports/; the run fails when a test fails or any
# process left a report there, and prints each report.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build/tsan}
echo "== build (tsan)"
"$here/scripts/build.sh" "$dir" tsan
reports="$dir/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
echo "== test (tsan)"
status=0
ctest --test-dir "$dir" --output-on-failure -j "${LMN45_TSAN_JOBS:-$(nproc)}" || status=1
shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -gt 0 ]; then
  echo "== ThreadSanitizer reports: ${#found[@]} process(es)"
  for report in "${found[@]}"; do
    echo "-- $report"
    cat "$report"
  done
  status=1
fi
exit $status
