#!/usr/bin/env bash
# The manual page: rendered with every groff warning on, any warning fails; and
# `cmake --install` puts it, the program and the help file where they belong.
set -u
: "${ZAMPO_BUILD:?}"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zampo-man.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $1" >&2; exit 1; }

page=$ZAMPO_BUILD/zampo.1
[ -s "$page" ] || fail "no manual page at $page"
warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns on the manual page:
$warnings"
# The lint must be able to fail: a page with an unknown macro warns.
printf '.TH X 1\n.SH NAME\nx \\- y\n.XYZZY\n' >"$WORK/bad.1"
[ -n "$(groff -ww -z -man "$WORK/bad.1" 2>&1)" ] || fail "groff does not warn on a broken page"

text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1) || fail "man does not render the page"
for want in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS ENVIRONMENT 'EXIT STATUS' FILES EXAMPLES \
  --help --version /Hex /Raw 'Esc, q, Q' zampo.inf PAGER core.pager; do
  grep -qF -- "$want" <<<"$text" || fail "the rendered page lacks \"$want\""
done
grep -qF "@" "$page" && fail "an unreplaced @VARIABLE@ in the page"

cmake --install "$ZAMPO_BUILD" --prefix "$WORK/root" >/dev/null || fail "install failed"
for f in bin/zampo share/zampo/zampo.inf share/man/man1/zampo.1.gz; do
  [ -s "$WORK/root/$f" ] || fail "install did not put $f in place"
done
cmp -s <(gzip -dc "$WORK/root/share/man/man1/zampo.1.gz") "$page" ||
  fail "the installed page is not the built one"
echo "manual page tests passed"
