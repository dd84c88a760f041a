#!/usr/bin/env bash
# Every script of the checkout refuses a wrong command line in one line on stderr with exit 2,
# and does nothing: run from a copy of scripts/ beside an earlier demo's demo-root/ and demo-out/,
# which stay as they were, no build tree appears, and none of the package, build or test
# programs is called (stand-ins for them first on PATH note each call). --help prints the usage
# on stdout, exit 0, and does nothing either.
# Usage: script_refusals_test.sh SOURCE-DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$source_dir/scripts" "$work/scripts"
mkdir "$work/bin"
for program in apt-get apt dpkg dpkg-query sudo locale locale-gen cmake ninja ctest gcc; do
  printf '#!/bin/sh\necho %s >>"%s"\nexit 1\n' "$program" "$work/called" >"$work/bin/$program"
  chmod +x "$work/bin/$program"
done
export PATH="$work/bin:$PATH"
mkdir -p "$work/demo-root" "$work/demo-out"
echo root >"$work/demo-root/marker"
echo page >"$work/demo-out/page-001-front.png"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# script|arguments: each refused with exit 2 and one line naming the wrong word.
refusals=(
  "demo.sh|--bogus|--bogus"
  "demo.sh|--jpeg 500|500"
  "demo.sh|--jpeg|--jpeg needs a value"
  "demo.sh|--simplex --jpeg|--jpeg needs a value"
  "demo.sh|--mode sepia|sepia"
  "demo.sh|--duplex --simplex|exclude"
  "demo.sh|--out elsewhere|--out"
  "build.sh|--bogus|--bogus"
  "build.sh|$work/tree fast|fast"
  "exec32.sh|--bogus|--bogus"
  "exec32.sh|--setup extra|extra"
  "test.sh|--bogus|--bogus"
  "test.sh|plain|plain"
  "tsan.sh|--bogus|--bogus"
  "tsan.sh|$work/tree extra|extra"
  "install-deps.sh|--bogus|--bogus"
  "install-deps.sh|now|now"
  "check-includes.py|--bogus|--bogus"
  "check-includes.py|$work/nowhere|nowhere"
  "check-includes.py|$work extra|extra"
)
for case in "${refusals[@]}"; do
  IFS='|' read -r script line named <<<"$case"
  read -r -a words <<<"$line"
  "$work/scripts/$script" "${words[@]}" >"$work/stdout" 2>"$work/stderr"
  code=$?
  what="$script $line"
  [ "$code" -eq 2 ] || fail "$what: exit $code, not 2"
  [ ! -s "$work/stdout" ] || fail "$what: wrote to stdout: $(head -c 200 "$work/stdout")"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$what: not one line on stderr: $(cat "$work/stderr")"
  grep -qF -- "$named" "$work/stderr" || fail "$what: does not name \"$named\": $(cat "$work/stderr")"
  grep -qF -- '"--out"' "$work/stderr" && fail "$what: names --out, which was not typed: $(cat "$work/stderr")"
  [ "$(cat "$work/demo-root/marker" 2>/dev/null)" = root ] || fail "$what: demo-root/ changed"
  [ "$(cat "$work/demo-out/page-001-front.png" 2>/dev/null)" = page ] || fail "$what: demo-out/ changed"
  [ ! -e "$work/build" ] && [ ! -e "$work/tree" ] || fail "$what: made a build tree"
  [ ! -e "$work/called" ] || fail "$what: called $(tr '\n' ' ' <"$work/called")"
  rm -f "$work/called"
done

for script in demo.sh build.sh exec32.sh test.sh tsan.sh install-deps.sh check-includes.py; do
  "$work/scripts/$script" --help >"$work/stdout" 2>"$work/stderr"
  code=$?
  [ "$code" -eq 0 ] || fail "$script --help: exit $code"
  grep -q "^usage: scripts/$script" "$work/stdout" || fail "$script --help: no usage on stdout: $(head -n 2 "$work/stdout")"
  [ ! -s "$work/stderr" ] || fail "$script --help: wrote to stderr: $(cat "$work/stderr")"
  [ ! -e "$work/build" ] || fail "$script --help: made a build tree"
  [ ! -e "$work/called" ] || fail "$script --help: called $(tr '\n' ' ' <"$work/called")"
  rm -f "$work/called"
done
# The demo's usage lists the options it passes on.
for option in --stack --scanner --resolution --mode --duplex --simplex --jpeg --pages; do
  "$work/scripts/demo.sh" --help | grep -qE -- "^  (--[a-z]+, )?$option" || fail "demo.sh --help does not list $option"
done

[ "$failures" -eq 0 ] || exit 1
echo "all refusals and usages as expected"
