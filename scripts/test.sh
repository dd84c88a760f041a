#!/usr/bin/env bash
# The test command: installs what is missing, builds the whole tree twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole suite in both.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"

jobs=$(nproc)
status=0
for mode in plain sanitize; do
  dir="$here/build/$mode"
  echo "== build ($mode)"
  "$here/scripts/build.sh" "$dir" "$mode"
  echo "== test ($mode)"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
    status=1
  fi
done
exit $status
