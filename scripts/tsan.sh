#!/usr/bin/env bash
# The ThreadSanitizer tree: builds build/tsan (or the folder named) with -fsanitize=thread, the
# programs and tests of the threaded modules only, and runs its tests. Every process the tests
# start writes its reports into the tree's tsan-reports/; the run fails when a test fails or any
# process left a report there, and prints each report.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: scripts/tsan.sh [BUILD-DIR]
Builds the ThreadSanitizer tree in BUILD-DIR (default build/tsan): the programs and tests of the
threaded modules, and runs its tests; any report of a process the tests start fails the run.
LMN45_TSAN_JOBS sets ctest's jobs.
  --help   print this text
EOF
}
wrong() {
  echo "tsan: $1 ('scripts/tsan.sh --help' shows the usage)" >&2
  exit 2
}
case ${1:-} in
  -h | --help) [ $# -eq 1 ] || wrong "unexpected argument $2"; usage; exit 0 ;;
  -*) wrong "unknown option $1" ;;
esac
[ $# -le 1 ] || wrong "unexpected argument $2"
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
