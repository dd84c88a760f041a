#!/usr/bin/env bash
# The main job end to end: builds what it runs in the plain tree (showing its progress), makes a
# fresh root in demo-root/ from the staged drive tree, starts the service control manager
# (lmn45scm), plugs in a simulated LMN45 with two sheets in its feeder (lmn45sim), whose HAL
# service instance the device installation then installs and starts (shown by lmn45sc query),
# scans a short duplex colour job through the whole stack with lmn45scan into demo-out/ (the
# in-process HAL lmn45halinproc in lmn45scan's process, bound to the service instance, which runs
# the driver against the simulator and reads the pages into lmn45scan's shared raster blocks),
# stops the simulator and the manager (also when something fails) and lists the files written.
# Progress per page goes to stderr; a failing step says which and why; the exit code is
# lmn45scan's (0 scanned, 1 the scanner, driver or service failed, 2 command line, 3 local, 130
# stopped by SIGINT or SIGTERM).
# Its options are lmn45scan's and go on to the scan (see --help). One demo runs in a checkout at
# a time: a second one is refused before it changes anything. The servers run in sessions of
# their own, so that Ctrl-C reaches only the scan, which cancels its job; the demo then stops
# them. LMN45_DEMO_DIR names the folder that holds demo-root/ and demo-out/ (by default the
# checkout's top; the tests use one of their own).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/plain
place=${LMN45_DEMO_DIR:-$here}
root=$place/demo-root
out=$place/demo-out

usage() {
  cat <<'EOF'
usage: scripts/demo.sh [LMN45SCAN-OPTION...]
Builds what the demo runs, starts the service manager and a simulated scanner with two sheets in
a fresh root (demo-root/), scans them through the whole stack into demo-out/ and lists the files.
The scan is "lmn45scan --stack hal --duplex --mode colour --resolution 150"; each lmn45scan
option given here goes on to it and replaces the demo's own choice of that setting. A wrong
option is refused before anything is built, started or removed.
  --stack hal|driver      the whole stack (the demo's choice) or the driver's exports alone
  --scanner SERIAL        the scanner of this serial number (the demo's is LMN45SIM0001)
  --resolution DPI        resolution in dots per inch, 1 to 65535 (the demo's: 150)
  --mode colour|grey|lineart
                          colour mode (the demo's: colour)
  --duplex, --simplex     both sides (the demo's choice) or the front sides only
  --jpeg QUALITY          each side as a JPEG of this quality, 0 to 100 (colour and grey only)
  --pages N               scan at most N pages (of the two sheets)
  --help                  print this text
For example
  scripts/demo.sh --jpeg 80                 each side as a JPEG
  scripts/demo.sh --simplex --mode grey     the front sides in grey
  scripts/demo.sh --stack driver            through the driver's exports alone
(--out is the demo's: demo-out/, made anew each run).
EOF
}

# A wrong command line is named in one line before anything is built, started or removed.
wrong() {
  echo "demo: $1 ('scripts/demo.sh --help' shows the usage)" >&2
  exit 2
}
# A whole decimal number from low to high.
in_range() { [[ $1 =~ ^[0-9]+$ ]] && [ ${#1} -le 9 ] && [ "$((10#$1))" -ge "$2" ] && [ "$((10#$1))" -le "$3" ]; }

# lmn45scan's options as its parser takes them (--name VALUE or --name=VALUE), checked here as
# it checks them; the scan's settings: the demo's own, each replaced by one the command line gives.
declare -A given=()
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  arg=${args[i]}
  name=${arg%%=*}
  case $name in
    -h | --help) usage; exit 0 ;;
    --out) wrong "the demo writes to demo-out/; --out is not one of its options" ;;
    --duplex | --simplex)
      [ "$name" = "$arg" ] || wrong "$name takes no value"
      given[$name]=1
      continue ;;
    --stack | --scanner | --resolution | --mode | --jpeg | --pages) ;;
    -*) wrong "unknown option $name" ;;
    *) wrong "unexpected argument $arg" ;;
  esac
  if [ "$name" != "$arg" ]; then
    value=${arg#*=}
  elif ((i + 1 < ${#args[@]})); then
    value=${args[++i]}
  else
    wrong "$name needs a value"
  fi
  case $name in
    --stack) [[ $value =~ ^(hal|driver)$ ]] || wrong "--stack is hal or driver, not \"$value\"" ;;
    --scanner) [[ -n $value && $value != *[#\\]* ]] || wrong "--scanner needs a scanner's serial number, not \"$value\"" ;;
    --mode) [[ $value =~ ^(colour|color|grey|gray|lineart)$ ]] || wrong "--mode is colour, grey or lineart, not \"$value\"" ;;
    --resolution) in_range "$value" 1 65535 || wrong "--resolution must be a whole number from 1 to 65535 dots per inch, not \"$value\"" ;;
    --jpeg) in_range "$value" 0 100 || wrong "--jpeg must be a whole number from 0 to 100, not \"$value\"" ;;
    --pages) in_range "$value" 1 1000000 || wrong "--pages must be a whole number from 1 to 1000000, not \"$value\"" ;;
  esac
  given[$name]=$value
done
[ -z "${given[--duplex]:-}" ] || [ -z "${given[--simplex]:-}" ] || wrong "--duplex and --simplex exclude each other"
[ -z "${given[--jpeg]:-}" ] || [ "${given[--mode]:-colour}" != lineart ] ||
  wrong "line art has no JPEG transfer: --jpeg needs --mode colour or grey"
scan_args=()
[ -n "${given[--stack]:-}" ] || scan_args+=(--stack hal)
[ -n "${given[--duplex]:-}${given[--simplex]:-}" ] || scan_args+=(--duplex)
[ -n "${given[--mode]:-}" ] || scan_args+=(--mode colour)
[ -n "${given[--resolution]:-}" ] || scan_args+=(--resolution 150)
scan_args+=("$@")

# The checkout's folder itself is the lock: a second demo would rebuild the tree under the first
# and remove its root and pages. The servers the demo starts hold it too, until they end.
exec {lock}<"$here"
if ! flock -n "$lock"; then
  echo "demo: another demo runs in this checkout; run this one when it has ended" >&2
  exit 1
fi
# SIGINT or SIGTERM before the scan ends the demo, and what it started with it (below).
stopped_early() {
  echo "demo: stopped (SIGINT or SIGTERM) before the scan; nothing was scanned" >&2
  exit 130
}
trap stopped_early INT TERM

"$here/scripts/install-deps.sh"

# Only what the demo runs: the driver (it stages itself and the version library it loads into
# build/plain/stage), the simulator, the caller, the service control manager and its tool, the
# HAL service with the device installation and the interface libraries, the in-process HAL, the
# raster memory manager and the session launcher; not the tests and benchmarks.
targets=(lmn45lld platform_version lmn45sim lmn45scan lmn45scm lmn45sc lmn45halsvc lmn45devinstall zel_type_libraries
  lmn45halinproc kesrastermm kessessionlauncher)
mkdir -p "$here/build"
build_log=$here/build/demo-build.log
echo "== build (plain: ${targets[*]}); the full log is in $build_log"
# Ninja's "[done/total]" lines are the progress: on a terminal one line that is rewritten,
# otherwise a line at every tenth of the way.
show_progress() {
  local line shown=-1 tenth
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$build_log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      if [ -t 1 ]; then
        printf '\r  %s/%s steps' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
      else
        tenth=$((BASH_REMATCH[1] * 10 / BASH_REMATCH[2]))
        if [ "$tenth" -ne "$shown" ]; then
          echo "  ${BASH_REMATCH[1]}/${BASH_REMATCH[2]} steps"
          shown=$tenth
        fi
      fi
    fi
  done
  [ -t 1 ] && echo
  return 0
}
: >"$build_log"
if ! "$here/scripts/build.sh" "$build" plain "${targets[@]}" 2>&1 | show_progress; then
  echo "demo: the build failed; the first errors (all of it in $build_log):" >&2
  grep -E -A 3 '^FAILED|error:' "$build_log" | head -n 30 >&2 || true
  exit 1
fi

rm -rf "$root" "$out"
mkdir -p "$root"
cp -a "$build/stage/." "$root/"
export LMN45_ROOT=$root

# The session launcher is registered before the service starts, as the device's installation
# would: the service asks it for the console user, whose scan profiles go to the scanner's LCD.
launcher="$root/drive_c/Program Files/Common Files/Kestrelon/KesSessionLauncher.exe"
echo "== session launcher: KesSessionLauncher.exe -RegServer"
if ! "$launcher" -RegServer; then
  echo "demo: the session launcher could not be registered" >&2
  exit 1
fi

sim=$build/sim/daemon/lmn45sim
sim_args=(--sheets 2)
sim_log=$root/lmn45sim.log
sim_pid=
scm_pid=
# Stops a server the demo started and waits until it has ended (a signal the demo takes
# meanwhile cuts one wait short, not the stop).
stop_server() {
  [ -n "$1" ] || return 0
  kill -TERM "$1" 2>/dev/null || return 0
  while kill -0 "$1" 2>/dev/null; do
    wait "$1" 2>/dev/null || true
  done
}
# The simulator first, then the manager; then any server whose pid a signal kept from being
# noted (it came between the start and the assignment).
stop_all() {
  stop_server "$sim_pid"
  sim_pid=
  stop_server "$scm_pid"
  scm_pid=
  local pid
  for pid in $(jobs -p); do
    stop_server "$pid"
  done
}
trap stop_all EXIT

sc=$build/tools/sc/lmn45sc
scm_log=$root/lmn45scm.log
echo "== service control manager: lmn45scm"
setsid "$build/platform/services/lmn45scm" >"$scm_log" 2>&1 &
scm_pid=$!
for _ in $(seq 1 300); do
  grep -q '^ready' "$scm_log" && break
  sleep 0.1
done
if ! grep -q '^ready' "$scm_log"; then
  echo "demo: the service control manager did not get ready:" >&2
  cat "$scm_log" >&2
  exit 1
fi

echo "== simulator: lmn45sim ${sim_args[*]}"
setsid "$sim" "${sim_args[@]}" >"$sim_log" 2>&1 &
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
cat "$sim_log"

# The scanner's arrival makes the device installation place, register and start the HAL
# service instance of its device key (lmn45halsvc_0000_0 for the first scanner).
service=lmn45halsvc_0000_0
echo "== HAL service: lmn45sc query $service"
for _ in $(seq 1 300); do
  "$sc" query "$service" 2>/dev/null | grep -q RUNNING && break
  sleep 0.1
done
if ! "$sc" query "$service"; then
  echo "demo: the HAL service instance $service was not installed; the service manager said:" >&2
  cat "$scm_log" >&2
  exit 1
fi
if ! "$sc" query "$service" | grep -q RUNNING; then
  echo "demo: the HAL service instance $service is installed but not running; the service manager said:" >&2
  cat "$scm_log" >&2
  exit 1
fi

echo "== scan: lmn45scan --out ${out#"$here"/} ${scan_args[*]}"
status=0
# Ctrl-C during the scan is lmn45scan's: it cancels the job after the read under way and keeps
# each side written whole; the demo goes on to stop the servers and to say what was written.
trap : INT TERM
"$build/tools/scan/lmn45scan" --out "$out" "${scan_args[@]}" || status=$?
stop_all
if [ "$status" -ne 0 ]; then
  case $status in
    1) echo "demo: the scan failed in the scanner, the driver or the HAL service (lmn45scan's message above)" >&2 ;;
    2) echo "demo: lmn45scan refused its command line" >&2 ;;
    130)
      sides=0
      if [ -d "$out" ]; then
        sides=$(find "$out" -maxdepth 1 -name 'page-*' \( -name '*.png' -o -name '*.jpg' \) | wc -l)
      fi
      if [ "$sides" -eq 0 ]; then
        echo "demo: the scan was stopped (SIGINT or SIGTERM) before a side was written" >&2
      else
        echo "demo: the scan was stopped (SIGINT or SIGTERM); the $sides side(s) written whole are in ${out#"$here"/}/" >&2
      fi ;;
    *) echo "demo: lmn45scan could not load what it needs or write its files (its message above)" >&2 ;;
  esac
fi

echo "== files in ${out#"$here"/}"
if [ -d "$out" ]; then
  ls -l "$out"
  echo "Each image is the simulator's test sheet: its sheet number and side written large (the back"
  echo "white on black), colour bars, grey steps and a resolution wedge of 1- to 8-pixel stripes."
fi
exit $status
