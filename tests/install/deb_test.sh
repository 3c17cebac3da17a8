#!/usr/bin/env bash
# The Debian package: built with CPack into a scratch folder, its control data
# (name, version, the libraries it needs), unpacked with dpkg-deb -x, and the
# unpacked program run: --version, and F1 showing the help file it finds in
# its share folder.
set -u
. "$(dirname "$0")/../term/lib.sh"
: "${ZAMPO_BUILD:?}"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zampo-deb.XXXXXX")
trap 'rm -rf "$WORK"; term_stop' EXIT
fail() { echo "FAIL: $1" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ZAMPO_BUILD/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in the build"
(cd "$ZAMPO_BUILD" && cpack -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$WORK"/out/zampo_"$version"_*.deb 2>/dev/null | head -1)
[ -s "$deb" ] || { cat "$WORK/cpack.log" >&2; fail "no package zampo_${version}_*.deb"; }

[ "$(dpkg-deb -f "$deb" Package)" = zampo ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 zlib1g libbz2-1.0 liblzma5 libzstd1; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$WORK/root" || fail "dpkg-deb -x"
for f in usr/bin/zampo usr/share/zampo/zampo.inf usr/share/man/man1/zampo.1.gz; do
  [ -s "$WORK/root/$f" ] || fail "the package lacks /$f"
done
warnings=$(gzip -dc "$WORK/root/usr/share/man/man1/zampo.1.gz" | groff -ww -z -man 2>&1)
[ -z "$warnings" ] || fail "the packaged manual page warns: $warnings"

bin=$WORK/root/usr/bin/zampo
out=$("$bin" --version </dev/null 2>&1); rc=$?
[ "$rc" = 0 ] || fail "--version ended with $rc"
[ "$out" = "zampo $version" ] || fail "--version said '$out'"

# The unpacked program finds its help file: the legend offers F1, and F1 shows it.
printf 'packaged\n' >"$WORK/text"
term_start 80 25
term_run "$bin $WORK/text"
term_wait_text 'LINE: 1  COL' || term_fail "the unpacked program shows no screen"
term_screen | grep -qF '╚F1=Help  ' || term_fail "the unpacked program finds no help file"
term_keys F1
term_wait_text 'ZAMPO Help' || term_fail "F1 shows no help"
term_keys Escape
term_wait_gone 'ZAMPO Help' || term_fail "Esc did not leave help"
term_keys Escape
term_wait_re '^\$ ?$' || term_fail "Esc did not end the unpacked program"
echo "package tests passed"
