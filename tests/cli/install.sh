#!/usr/bin/env bash
# The installed files: the program, its manual page, its bash completion and the licence; the
# manual page carries the program's version and documents exactly the commands and options
# the help lists (and the two image options the help leaves out); the completion knows them.
. "$(dirname "$0")/lib.sh"
need cmake man comm

build=$(dirname "$OMBRASK")
# Through the component, so that build/install_manifest.txt stays the list of the user's own
# installation.
cmake --install "$build" --prefix "$WORK/prefix" --component Unspecified >/dev/null ||
  fail "cmake --install failed"
for f in bin/ombrask share/man/man1/ombrask.1 share/bash-completion/completions/ombrask \
    share/doc/ombrask/LICENSE; do
    [ -f "$WORK/prefix/$f" ] || fail "not installed: $f"
done
cmp -s "$WORK/prefix/share/doc/ombrask/LICENSE" "$SRCDIR/LICENSE" || fail "installed licence differs"

# The version: --version prints "ombrask VERSION DATE"; the manual page's header and the
# Debian changelog carry the same VERSION.
run "$OMBRASK" --version
version=$(printf '%s\n' "$out" | cut -d' ' -f2)
case "$version" in [0-9]*.[0-9]*) ;; *) fail "--version: no version in [$out]" ;; esac
manual=$WORK/prefix/share/man/man1/ombrask.1
th=$(grep '^\.TH ' "$manual")
expect_eq "$(printf '%s\n' "$th" | sed -n 's/^\.TH OMBRASK 1 "[^"]*" "ombrask \([^"]*\)".*/\1/p')" "$version" \
  "manual page header [$th]"
expect_eq "$(sed -n '1s/^ombrask (\([^)]*\)).*/\1/p' "$SRCDIR/debian/changelog")" "$version" \
  "debian/changelog version"

run "$OMBRASK" --help
help=$out
man_text=$(MANWIDTH=200 man -l "$manual" 2>/dev/null)
[ -n "$man_text" ] || fail "the manual page does not format"
words=$(printf '%s\n' "$help" | grep -oE '(^| )-[-a-z0-9]+' | tr -d ' ' | sort -u)
[ -n "$words" ] || fail "no options found in the help text"
for w in $words --image-encode --image-compress; do
    printf '%s\n' "$man_text" | grep -qF -- "$w" || fail "manual page lacks $w"
    grep -qE -- "(^|[ \"])$w([ \"]|$)" "$SRCDIR/contrib/ombrask.bash" || fail "completion lacks $w"
done
# The other way round: every option the manual page gives an entry of its own (the line after
# .TP) is one the help lists, or one of the two image options.
documented=$(awk 'prev == ".TP" { print } { prev = $0 }' "$manual" | tr -d '\\' |
  grep -oE '(^| )-[-a-z0-9]+' | tr -d ' ' | sort -u)
[ -n "$documented" ] || fail "no option entries found in the manual page"
listed=$(printf '%s\n' $words --image-encode --image-compress | sort -u)
expect_eq "$(comm -3 <(printf '%s\n' "$documented") <(printf '%s\n' "$listed") | tr -d '\t' | tr '\n' ' ')" "" \
  "options in only one of the manual page and the help"

# The completion offers options and file names.
source "$SRCDIR/contrib/ombrask.bash"
COMP_WORDS=(ombrask --add-tiff6)
COMP_CWORD=1
_ombrask
expect_eq "${COMPREPLY[*]}" "--add-tiff6u-preview --add-tiff6p-preview" "completion of --add-tiff6"
touch sample.eps
COMP_WORDS=(ombrask --copy samp)
COMP_CWORD=2
_ombrask
expect_eq "${COMPREPLY[*]}" "sample.eps" "completion of a file name"

finish
