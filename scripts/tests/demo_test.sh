#!/usr/bin/env bash
# The demo of the checkout, run as a terminal's shell runs it: in a process group of its own
# (job control on), with its folders in a temporary one (LMN45_DEMO_DIR).
# - Ctrl-C (SIGINT to the whole group) at the scan's first progress line: the scan cancels its
#   job, the demo stops the servers it started, says in one line how many sides it wrote, and
#   exits 130; every image written is whole. The servers are not in the group.
# - SIGTERM to the demo once the simulator starts: the demo stops what it started, says so in
#   one line and exits 130. (A Ctrl-C there meets the shell's rule for a command that was
#   already ending as it came: the shell lets it pass.)
# - A second demo while the first scans (its scan held with SIGSTOP) is refused in one line and
#   changes nothing of the first's, which then scans its two sheets.
# Usage: demo_test.sh SOURCE-DIR
set -uo pipefail
set -m
source_dir=$1
work=$(mktemp -d)
export LMN45_DEMO_DIR=$work
root=$work/demo-root
out=$work/demo-out
demo_pid=
cleanup() {
  [ -z "$demo_pid" ] || kill -KILL -- "-$demo_pid" 2>/dev/null
  for pid in $(root_processes); do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The processes that run in the demo's root (the servers, their services and the scan).
root_processes() {
  grep -lazxF "LMN45_ROOT=$root" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
  return 0
}
# None of them left within 10 s (a device installation that the manager started ends on its own
# once the manager has gone).
none_left() {
  local left
  for _ in $(seq 1 100); do
    left=$(root_processes)
    [ -n "$left" ] || return 0
    sleep 0.1
  done
  fail "$1: processes left in the root: $(for pid in $left; do cat "/proc/$pid/comm"; done 2>/dev/null | tr '\n' ' ')"
}
# Starts the demo (the name of its output files, then the demo's options) in a process group of
# its own (its pid is the group's id) and waits, at most 120 s, until the function named by the
# second argument says so: the simulator started; lmn45scan started, or its first progress line
# written, with lmn45scan then held (SIGSTOP), so that what follows meets the scan under way.
simulator_started() { grep -q '^== simulator' "$work/$1.out"; }
scan_held() {
  scan_pid=$(pgrep -g "$demo_pid" -x lmn45scan) || return 1
  kill -STOP "$scan_pid"
}
first_progress_held() { grep -q '^lmn45scan: page 1 ' "$work/$1.err" && scan_held; }
start_demo() {
  local name=$1 ready=$2
  shift 2
  "$source_dir/scripts/demo.sh" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  demo_pid=$!
  for _ in $(seq 1 12000); do
    "$ready" "$name" && return 0
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.01
  done
  echo "FAIL: the demo did not get as far as $ready:"
  cat "$work/$name.out" "$work/$name.err"
  exit 1
}
# Waits for the demo started last, at most 120 s; its exit code in $code.
wait_demo() {
  for _ in $(seq 1 2400); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.05
  done
  wait "$demo_pid"
  code=$?
  demo_pid=
}
# Each PNG in demo-out/ whole: every chunk's CRC, IEND last, and the image data as long as its
# rows.
check_pages_whole() {
  python3 - "$out" <<'EOF' || fail "$1: a page written is not whole"
import glob, struct, sys, zlib
bad = False
for path in sorted(glob.glob(sys.argv[1] + '/page-*.png')):
    data = open(path, 'rb').read()
    pos, idat, ended = 8, b'', False
    while pos + 12 <= len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            break
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            ended = pos + 12 + length == len(data)
        pos += 12 + length
    channels = {0: 1, 2: 3}.get(colour, 1) if ended else 1
    if not ended or len(zlib.decompress(idat)) != height * (1 + (width * channels * depth + 7) // 8):
        print(f'{path} is not whole')
        bad = True
sys.exit(1 if bad else 0)
EOF
}

# Ctrl-C at the first progress line (sheets of four times the demo's area, so that the scan is
# still under way when the line appears).
start_demo stop first_progress_held --resolution 300
servers=$(root_processes)
# Only the scan is in the demo's process group, which a terminal's Ctrl-C reaches.
for pid in $servers; do
  [ "$(ps -o comm= -p "$pid")" = lmn45scan ] && continue
  [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" != "$demo_pid" ] ||
    fail "Ctrl-C: $(ps -o comm= -p "$pid") (pid $pid) is in the demo's process group"
done
kill -INT -- "-$demo_pid"
kill -CONT "$scan_pid"
wait_demo
[ "$code" -eq 130 ] || fail "Ctrl-C: exit $code, not 130"
sides=$(find "$out" -maxdepth 1 -name 'page-*.png' 2>/dev/null | wc -l)
lines=$(grep -c '^demo:' "$work/stop.err")
if [ "$sides" -eq 0 ]; then
  expected='demo: the scan was stopped (SIGINT or SIGTERM) before a side was written'
else
  expected="demo: the scan was stopped (SIGINT or SIGTERM); the $sides side(s) written whole are in $out/"
fi
[ "$lines" -eq 1 ] && grep -qxF "$expected" "$work/stop.err" ||
  fail "Ctrl-C: not the one line \"$expected\": $(grep '^demo:' "$work/stop.err")"
grep -q '^lmn45scan: stopped by SIGINT' "$work/stop.err" || fail "Ctrl-C: the scan did not cancel its job: $(cat "$work/stop.err")"
for pid in $servers; do
  kill -0 "$pid" 2>/dev/null && fail "Ctrl-C: process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) outlived the demo"
done
none_left Ctrl-C
check_pages_whole Ctrl-C

# SIGTERM before the scan.
start_demo early simulator_started
kill -TERM "$demo_pid"
wait_demo
[ "$code" -eq 130 ] || fail "SIGTERM before the scan: exit $code, not 130"
[ "$(grep -c '^demo:' "$work/early.err")" -eq 1 ] &&
  grep -qxF 'demo: stopped (SIGINT or SIGTERM) before the scan; nothing was scanned' "$work/early.err" ||
  fail "SIGTERM before the scan: not the one line: $(cat "$work/early.err")"
none_left "SIGTERM before the scan"
[ ! -e "$out" ] || fail "SIGTERM before the scan: demo-out/ was made"

# A second demo while the first scans.
start_demo first scan_held
servers=$(root_processes)
snapshot() { stat -c '%i' "$root" "$out" 2>&1; ls -li "$root" "$out" 2>&1; }
before=$(snapshot)
first_pid=$demo_pid
timeout 120 "$source_dir/scripts/demo.sh" >"$work/second.out" 2>"$work/second.err"
code=$?
[ "$code" -eq 1 ] || fail "second demo: exit $code, not 1"
[ ! -s "$work/second.out" ] || fail "second demo: wrote to stdout: $(head -n 5 "$work/second.out")"
[ "$(wc -l <"$work/second.err")" -eq 1 ] && grep -q '^demo: another demo runs in this checkout' "$work/second.err" ||
  fail "second demo: not the one line of refusal: $(cat "$work/second.err")"
[ "$(snapshot)" = "$before" ] || fail "second demo: the first one's folders changed"
for pid in $servers; do
  kill -0 "$pid" 2>/dev/null || fail "second demo: the first one's process $pid ended"
done
kill -CONT "$scan_pid"
demo_pid=$first_pid
wait_demo
[ "$code" -eq 0 ] || fail "first demo: exit $code after the second one: $(tail -n 5 "$work/first.err")"
grep -q '^2 pages scanned' "$work/first.err" "$work/first.out" || fail "first demo: did not scan its two sheets"
[ "$(find "$out" -maxdepth 1 -name 'page-*.png' | wc -l)" -eq 4 ] || fail "first demo: not four sides in demo-out/"
check_pages_whole "first demo"

[ "$failures" -eq 0 ] || exit 1
echo "Ctrl-C and a second demo as expected"
