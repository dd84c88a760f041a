#!/usr/bin/env bash
# Tells how this machine runs i386 programs: prints "native", "emulated" (under qemu-user,
# through the binfmt_misc handler qemu-i386) or "none" on stdout, and with "none" the reason on
# stderr. With --setup, where they do not run and we are root, registers qemu-user's i386
# emulator with binfmt_misc first (fix-binary flag, so it holds inside any mount namespace and
# root), as multi-architecture CI set-ups do; Debian ships no such handler for i386 on amd64.
# --help prints the usage.
set -uo pipefail

usage() {
  cat <<'EOF'
usage: scripts/exec32.sh [--setup]
Tells how this machine runs i386 programs: "native", "emulated" (under qemu-user through the
binfmt_misc handler qemu-i386) or "none" on stdout, with the reason for "none" on stderr.
  --setup  where they do not run and we are root, first register qemu-user's i386 emulator with
           binfmt_misc (installing qemu-user-static when missing)
  --help   print this text
EOF
}
setup=0
case $#:${1:-} in
  0:) ;;
  1:--setup) setup=1 ;;
  1:-h | 1:--help) usage; exit 0 ;;
  *)
    word=${1:-}
    [ $# -le 1 ] || word=${2}
    echo "exec32: unknown argument $word ('scripts/exec32.sh --help' shows the usage)" >&2
    exit 2 ;;
esac
binfmt=/proc/sys/fs/binfmt_misc
handler=$binfmt/qemu-i386
emulator=/usr/bin/qemu-i386-static

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void) { return 42; }\n' >"$work/probe.c"
if ! gcc -m32 -o "$work/probe" "$work/probe.c" 2>"$work/cc.log"; then
  echo none
  echo "no 32-bit compiler: $(head -n 1 "$work/cc.log")" >&2
  exit 0
fi

runs() { "$work/probe" 2>/dev/null; [ $? -eq 42 ]; }
emulated() { [ -f "$handler" ] && grep -qx enabled "$handler" && grep -qx enabled "$binfmt/status"; }

if ! runs && [ "$setup" = 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "exec32: this kernel does not run i386 programs, and only root can register an emulator" >&2
  else
    if [ ! -x "$emulator" ]; then
      echo "install-deps: installing qemu-user-static (this kernel does not run i386 programs)" >&2
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 qemu-user-static >/dev/null ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 qemu-user-static >/dev/null; }
    fi
    [ -f "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null
    if [ -f "$binfmt/register" ] && [ ! -f "$handler" ] && [ -x "$emulator" ]; then
      # ELF, 32-bit, little-endian, version 1, any OS/ABI byte masked as qemu does; executable
      # or shared object (PIE); machine 3 (i386).
      magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
      mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
      echo ":qemu-i386:M::$magic:$mask:$emulator:F" >"$binfmt/register" 2>/dev/null
    fi
  fi
fi

if runs; then
  if emulated; then echo emulated; else echo native; fi
  exit 0
fi
echo none
if [ ! -x "$emulator" ]; then
  echo "this kernel does not run i386 programs and qemu-user-static is not installed" >&2
elif [ ! -f "$binfmt/register" ]; then
  echo "this kernel does not run i386 programs and binfmt_misc cannot be mounted" >&2
else
  echo "this kernel does not run i386 programs, not even through the qemu-i386 handler" >&2
fi
exit 0
