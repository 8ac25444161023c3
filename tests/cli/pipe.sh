#!/usr/bin/env bash
# A reader of the messages that goes away early (a pipe into head) must not kill the run
# half-way: it ends with 0 or 1 and leaves no temporary file and no half-written output.
. "$(dirname "$0")/lib.sh"
need gs

eps=$SRCDIR/examples/sample.eps
for cmd in "--add-tiff6p-preview" "--add-pict-preview --mac-single" "--copy --bbox" "--bitmap"; do
    rm -f out.file
    ("$OMBRASK" $cmd "$eps" out.file; echo $? > status.txt) | head -c 1 > /dev/null
    sleep 0.2
    code=$(cat status.txt)
    case $code in
        0) [ -s out.file ] || fail "$cmd: success without an output" ;;
        1) [ -e out.file ] && fail "$cmd: failed and left an output" ;;
        *) fail "$cmd: ended with status $code" ;;
    esac
    ls -A | grep -q '^\.tallix' && fail "$cmd: a temporary output is left beside the output"
    expect_no_temp "$cmd"
done

finish
