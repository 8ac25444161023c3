#!/usr/bin/env bash
# The installed files: the program, its manual page and its bash completion, and that the
# manual and the completion know every command and option the program's help lists.
. "$(dirname "$0")/lib.sh"

build=$(dirname "$OMBRASK")
cmake --install "$build" --prefix "$WORK/prefix" >/dev/null || fail "cmake --install failed"
for f in bin/ombrask share/man/man1/ombrask.1 share/bash-completion/completions/ombrask; do
    [ -f "$WORK/prefix/$f" ] || fail "not installed: $f"
done

run "$OMBRASK" --help
help=$out
man_text=$(MANWIDTH=200 man -l "$SRCDIR/docs/ombrask.1" 2>/dev/null)
[ -n "$man_text" ] || fail "the manual page does not format"
words=$(printf '%s\n' "$help" | grep -oE '(^| )-[-a-z0-9]+' | tr -d ' ' | sort -u)
[ -n "$words" ] || fail "no options found in the help text"
for w in $words --image-encode --image-compress; do
    printf '%s\n' "$man_text" | grep -qF -- "$w" || fail "manual page lacks $w"
    grep -qE -- "(^|[ \"])$w([ \"]|$)" "$SRCDIR/contrib/ombrask.bash" || fail "completion lacks $w"
done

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
