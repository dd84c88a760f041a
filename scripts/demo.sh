#!/usr/bin/env bash
# The main job end to end: builds the plain tree, makes a fresh root in demo-root/ with the
# staged drive tree, plugs in a simulated LMN45 with two sheets in its feeder (lmn45sim), scans
# a short duplex colour job through the driver's exports with lmn45scan into demo-out/, stops
# the simulator (also when something fails) and lists the files written.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/plain
root=$here/demo-root
out=$here/demo-out

"$here/scripts/install-deps.sh"
echo "== build (plain)"
mkdir -p "$here/build"
build_log=$here/build/demo-build.log
if ! "$here/scripts/build.sh" "$build" plain >"$build_log" 2>&1; then
  # The demo needs only the driver, the simulator and the caller.
  echo "demo: the whole tree did not build (see $build_log); building what the demo needs" >&2
  grep -E '^FAILED|error' "$build_log" | head -n 10 >&2 || true
  cmake --build "$build" --target lmn45lld lmn45sim lmn45scan >>"$build_log" 2>&1 || {
    tail -n 30 "$build_log" >&2
    exit 1
  }
fi

rm -rf "$root" "$out"
mkdir -p "$root"
cp -a "$build/stage/." "$root/"
export LMN45_ROOT=$root

sim=$build/sim/daemon/lmn45sim
sim_args=(--sheets 2)
sim_log=$root/lmn45sim.log
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}
trap stop_sim EXIT

echo "== simulator: lmn45sim ${sim_args[*]}"
"$sim" "${sim_args[@]}" >"$sim_log" 2>&1 &
sim_pid=$!
# Its "ready" line says that the scanner is plugged in.
for _ in $(seq 1 300); do
  grep -q '^ready' "$sim_log" && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: the simulator ended before it was ready:" >&2
    cat "$sim_log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^ready' "$sim_log"; then
  echo "demo: the simulator did not get ready" >&2
  exit 1
fi
head -n 1 "$sim_log"

echo "== scan: lmn45scan --duplex --mode colour --resolution 150 --out demo-out"
status=0
"$build/tools/scan/lmn45scan" --duplex --mode colour --resolution 150 --out "$out" || status=$?
stop_sim

echo "== files in demo-out"
if [ -d "$out" ]; then
  ls -l "$out"
fi
exit $status
