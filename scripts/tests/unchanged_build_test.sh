#!/usr/bin/env bash
# An unchanged, built tree builds nothing: build.sh of the panels and the updater (whose resource
# lists the configure step writes) over the plain tree runs its configure step again and then
# finds no work. The tree must be built as its sources are; where those targets are not built
# at all, the test is skipped.
# Usage: unchanged_build_test.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
source_dir=$1
tree=$2
targets=(lmn45cfgui zelfirmtool)
if [ ! -e "$tree/cfgui/liblmn45cfgui.so" ] || [ ! -e "$tree/fwupdate/zelfirmtool" ]; then
  echo "skipped: ${targets[*]} are not built in $tree"
  exit 77
fi
before=$(ninja -C "$tree" -n "${targets[@]}" 2>&1)
if ! grep -qx 'ninja: no work to do.' <<<"$before"; then
  echo "FAIL: the built tree has work before build.sh runs:"
  grep -v '^ninja: Entering' <<<"$before" | head -n 20
  exit 1
fi
after=$("$source_dir/scripts/build.sh" "$tree" plain "${targets[@]}" 2>&1)
if ! grep -qx 'ninja: no work to do.' <<<"$after"; then
  echo "FAIL: build.sh built again what its configure step regenerated:"
  head -n 20 <<<"$after"
  exit 1
fi
echo "the second build did nothing"
