#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need. Idempotent and
# quiet; runs apt-get update only when something is missing. While another package installation
# holds the package system's locks, it waits for them (at most five minutes) and says so.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/install-deps.sh
Installs the Debian packages that the build, the tests and the demo need (the i386 ones
included) when they are missing, the de_DE.UTF-8 test locale, and where the kernel runs no i386
programs, qemu-user for them (as root). While another package installation holds the package
system's locks, it waits for them for at most five minutes.
  --help   print this text
EOF
}
case $#:${1:-} in
  0:) ;;
  1:-h | 1:--help) usage; exit 0 ;;
  *)
    echo "install-deps: unknown argument $1 ('scripts/install-deps.sh --help' shows the usage)" >&2
    exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libxml2-dev libsqlite3-dev libusb-1.0-0-dev libjpeg62-turbo-dev libpng-dev libumockdev-dev umockdev
  qtbase5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n
  python3-fonttools fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei
  xvfb xauth locales
)

# The 32-bit tree (the hardware module, its stand-in source, the x86 in-process HAL and the raster
# memory manager it reads through, and the host) builds with -m32 against
# i386 libraries. Being Multi-Arch: same, they bring amd64 libc6 and its kin to the same version.
packages32=(
  g++-multilib libsqlite3-dev:i386 libusb-1.0-0-dev:i386 libgtest-dev:i386 libgmock-dev:i386 libxml2-dev:i386
)
packages+=("${packages32[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The locks of dpkg and of apt's package lists, as /proc/locks shows them (dpkg and apt take them
# with fcntl) by their inode: true while another process holds one.
lock_wait=300
locks_held() {
  local lock inode
  for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock; do
    inode=$(stat -c %i "$lock" 2>/dev/null) || continue
    grep -qE "^[0-9]+: +(POSIX|OFDLCK|FLOCK) +[A-Z]+ +WRITE +[0-9-]+ +[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks && return 0
  done
  return 1
}
wait_for_locks() {
  locks_held || return 0
  echo "install-deps: another package installation holds the dpkg lock; waiting for it (at most $lock_wait s)"
  local waited=0
  while locks_held; do
    if [ "$waited" -ge "$lock_wait" ]; then
      echo "install-deps: the dpkg lock is still held after $lock_wait s; run this again when that installation has ended" >&2
      exit 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  wait_for_locks
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "install-deps: adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -qq
  # Should another installation take dpkg's lock after the wait above, apt waits for it as long.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=$lock_wait "${missing[@]}" >/dev/null
fi

# A decimal-comma locale, so that tests can show that numbers are written with the C locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating de_DE.UTF-8"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# The 32-bit trees' programs: natively where the kernel runs i386 programs, else under qemu-user
# through a binfmt_misc handler that this registers (root only).
mode32=$("$(dirname "$0")/exec32.sh" --setup 2>/tmp/lmn45-exec32.$$)
case "$mode32" in
  native) echo "install-deps: 32-bit programs run natively" ;;
  emulated) echo "install-deps: 32-bit programs run under qemu-user (binfmt_misc handler qemu-i386)" ;;
  *) echo "install-deps: 32-bit programs cannot run here: $(cat /tmp/lmn45-exec32.$$)" ;;
esac
rm -f /tmp/lmn45-exec32.$$
