#!/usr/bin/env bash
# The test command: installs what is missing, builds the whole tree twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole suite in both; then the same
# for the 32-bit tree (the hardware module and what it needs, -m32: its own tests, which run the
# stack of the plain 64-bit tree (service manager, simulator, HAL service and driver) under the
# 32-bit source and host, and those of the platform layers it loads). The ThreadSanitizer tree
# has a script of its own (scripts/tsan.sh), left out here to keep this run within CI's time on two cores.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: scripts/test.sh
The test command: installs the packages that are missing, builds the plain and the sanitizer
(AddressSanitizer + UBSan) trees and runs their tests, then the same for the 32-bit trees. The
ThreadSanitizer tree is scripts/tsan.sh's.
  --help   print this text
EOF
}
case $#:${1:-} in
  0:) ;;
  1:-h | 1:--help) usage; exit 0 ;;
  *)
    echo "test: unknown argument $1 ('scripts/test.sh --help' shows the usage)" >&2
    exit 2 ;;
esac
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
# How the 32-bit programs run here (install-deps registered the emulator where it was needed).
mode32=$("$here/scripts/exec32.sh" 2>/tmp/lmn45-exec32.$$)
why32=$(cat /tmp/lmn45-exec32.$$); rm -f /tmp/lmn45-exec32.$$
case "$mode32" in
  native) echo "== the 32-bit trees run natively" ;;
  emulated) echo "== the 32-bit trees run under qemu-user (binfmt_misc handler qemu-i386);" \
                 "leak detection is off in the 32-bit sanitizer tree, as LeakSanitizer cannot stop the world there" ;;
  *) echo "== the 32-bit trees are built but not run: $why32" ;;
esac
for mode in plain sanitize; do
  dir="$here/build/$mode-32"
  echo "== build (32-bit $mode)"
  if ! LMN45_32BIT=1 "$here/scripts/build.sh" "$dir" "$mode"; then
    status=1
    continue
  fi
  if [ "$mode32" = none ]; then
    echo "== test (32-bit $mode): skipped, $why32"
    continue
  fi
  echo "== test (32-bit $mode)"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs"; then
    status=1
  fi
done
exit $status
