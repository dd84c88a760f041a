#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh <build-dir> [plain|sanitize|tsan] [target...]
# (all targets when none is named; in the tsan tree, the threaded modules' tests and the programs
# they run); with LMN45_32BIT=1 the 32-bit tree; --help the usage.
# The sanitizer tree leaves out the benchmarks (they are never run there). ccache is used when
# it is installed (developers' machines); CI builds without it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: scripts/build.sh [BUILD-DIR [plain|sanitize|tsan [TARGET...]]]
Configures (CMake + Ninja) and builds one tree of the suite in BUILD-DIR (default build/plain):
plain, sanitize (AddressSanitizer and UBSan, no benchmarks) or tsan (ThreadSanitizer: the threaded
modules' tests and the programs they run); only the targets named, or all of them when none is.
With LMN45_32BIT=1 it builds the 32-bit tree (the hardware module and what it needs), taking its build programs from the plain tree (LMN45_HOST_TREE, default build/plain).
  --help   print this text
EOF
}
# One line for a wrong word, with the hint to --help.
wrong() {
  echo "build: $1 ('scripts/build.sh --help' shows the usage)" >&2
  exit 2
}
case ${1:-} in
  -h | --help) usage; exit 0 ;;
  -*) wrong "unknown option $1" ;;
esac
dir=${1:-$here/build/plain}
mode=${2:-plain}
case $mode in
  plain | sanitize | tsan) ;;
  *) wrong "the mode is plain, sanitize or tsan, not \"$mode\"" ;;
esac
targets=("${@:3}")
sanitize=OFF
tsan=OFF
bench=ON
if [ "$mode" = sanitize ]; then
  sanitize=ON
  bench=OFF
elif [ "$mode" = tsan ]; then
  tsan=ON
  bench=OFF
  [ ${#targets[@]} -gt 0 ] || targets=(lmn45_tsan_tests)
fi
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$here")}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# LMN45_32BIT=1: the 32-bit tree (-m32, only the hardware module and what it needs); its tests
# run the stack of the plain 64-bit tree (LMN45_TREE64, by default LMN45_HOST_TREE), and the
# build runs that tree's build programs (LMN45_HOST_TREE, by default build/plain), which are
# built there first. Where its programs run under qemu-user, its tests run without leak detection.
bits=()
if [ "${LMN45_32BIT:-0}" = 1 ]; then
  bench=OFF
  host=${LMN45_HOST_TREE:-$here/build/plain}
  echo "build: the build programs of $host"
  LMN45_32BIT=0 "$here/scripts/build.sh" "$host" plain lmn45_embed cw4tlbgen halinproctlbgen >/dev/null
  bits=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/Toolchain-i386.cmake" -DLMN45_32BIT_SUBSET=ON
        -DLMN45_HOST_TOOLS="$host" -DLMN45_32BIT_EMULATED="$([ "$("$here/scripts/exec32.sh" 2>/dev/null)" = emulated ] && echo ON || echo OFF)"
        -DLMN45_TREE64="${LMN45_TREE64:-$host}")
fi
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLMN45_SANITIZE=$sanitize -DLMN45_TSAN=$tsan \
  -DLMN45_BUILD_BENCH=$bench "${launcher[@]}" "${bits[@]}" >/dev/null
target_args=()
[ ${#targets[@]} -eq 0 ] || target_args=(--target "${targets[@]}")
cmake --build "$dir" "${target_args[@]}" -- -k 0
