#!/usr/bin/env bash
# Configures and builds one tree: scripts/build.sh <build-dir> [plain|sanitize]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build/plain}
mode=${2:-plain}
sanitize=OFF
[ "$mode" = sanitize ] && sanitize=ON
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLMN45_SANITIZE=$sanitize >/dev/null
cmake --build "$dir" -- -k 0
