#!/usr/bin/env bash
# Macintosh containers end to end: --dump describes them before the DSC dump, the extract
# commands take their forks apart, and --add-pict-preview writes each container.
. "$(dirname "$0")/lib.sh"

eps=$SRCDIR/examples/sample.eps
convert -size 20x10 xc:red pict:red.pict || fail "ImageMagick could not write a PICT"
python3 "$FIXTURES/mac/make_containers.py" "$eps" red.pict . || fail "containers not made"

# --dump: the container description comes first, then the DSC dump.
declare -A kind=([single.as]=AppleSingle [macbin.bin]=MacBinary [._double]=AppleDouble
                 [fork.rsrc]=Resource)
for f in single.as macbin.bin ._double fork.rsrc; do
    run "$OMBRASK" --dump "$f"
    first=$(printf '%s\n' "$out" | head -n 1)
    expect_eq "$first" "Macintosh Binary Format: ${kind[$f]}" "dump $f"
done
run "$OMBRASK" --dump single.as
expect_status 0 "dump single.as"
expect_contains "$out" " File Type: EPSF
 File Creator: MSWD
 Finder Info: 62 32
 Data Fork: 94 $(stat -c %s "$eps")" "dump single.as fields"
expect_contains "$out" "== DSC dump ==" "dump single.as has the DSC dump"
# A plain EPS file gets no container description.
run "$OMBRASK" --dump "$eps"
expect_status 0 "dump plain"
expect_eq "$(printf '%s\n' "$out" | head -n 1)" "== DSC dump ==" "dump plain starts with the DSC dump"

finish
