#!/usr/bin/env bash
# The test command: installs what is missing, builds the whole tree twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole suite in both; then the same
# for the 32-bit tree (the hardware module and what it needs, -m32: its own tests, which use the
# simulator of the plain 64-bit tree, and those of the platform layers it loads).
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
for mode in plain sanitize; do
  dir="$here/build/$mode-32"
  echo "== build (32-bit $mode)"
  LMN45_32BIT=1 "$here/scripts/build.sh" "$dir" "$mode"
  echo "== test (32-bit $mode)"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
    status=1
  fi
done
exit $status
