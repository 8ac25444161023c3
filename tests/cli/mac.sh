#!/usr/bin/env bash
# Macintosh containers end to end: --dump describes them before the DSC dump, the extract
# commands take their forks apart, and --add-pict-preview writes each container.
. "$(dirname "$0")/lib.sh"
need gs convert identify compare file python3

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

# Taking the containers apart: the data fork and the picture come back byte for byte.
for f in single.as macbin.bin; do
    run "$OMBRASK" --extract-postscript "$f" "$f.ps"
    expect_status 0 "extract PostScript of $f"
    cmp -s "$f.ps" "$eps" || fail "extract PostScript of $f: not the data fork"
done
for f in single.as macbin.bin fork.rsrc ._double; do
    run "$OMBRASK" --extract-preview "$f" "$f.pict"
    expect_status 0 "extract preview of $f"
    cmp -s <(tail -c +513 "$f.pict") <(tail -c +513 red.pict) ||
        fail "extract preview of $f: not the picture"
    expect_eq "$(head -c 512 "$f.pict" | tr -d '\0' | wc -c)" 0 "extract preview of $f: zero header"
done
# An AppleDouble header file's PostScript is its data file beside it; a fork has none.
cp "$eps" double
run "$OMBRASK" --extract-postscript ._double double.ps
expect_status 0 "extract PostScript of ._double"
cmp -s double.ps "$eps" || fail "extract PostScript of ._double: not the data file"
run "$OMBRASK" --extract-preview --bbox ._double bbox.pict
expect_status 0 "extract preview of ._double with --bbox"
expect_contains "$out" "Can't use --bbox with this command.  Ignoring --bbox." "--bbox with ._double"
run "$OMBRASK" --extract-postscript fork.rsrc fork.ps
expect_status 1 "extract PostScript of a bare fork"
expect_contains "$out" "File has not data section for EPSF" "extract PostScript of a bare fork"
[ -e fork.ps ] && fail "extract PostScript of a bare fork left an output"
run "$OMBRASK" --extract-preview "$eps" x.pict
expect_status 1 "extract preview of a plain EPS"
[ -e x.pict ] && fail "extract preview of a plain EPS left an output"

# --add-pict-preview: the container follows the option, else the output's last name part.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dEPSCrop -sOutputFile=ref.ppm "$eps" ||
    fail "reference render"
"$OMBRASK" --copy "$eps" copy.eps >/dev/null || fail "reference copy"
mkdir -p dir
while read -r name option kind; do
    [ "$option" = "-" ] && option=""
    rm -f "$name"
    run "$OMBRASK" --add-pict-preview $option "$eps" "$name"
    expect_status 0 "pict $name $option"
    run "$OMBRASK" --dump "$name"
    expect_contains "$out" "Macintosh Binary Format: $kind" "pict $name $option: container"
    case $kind in
        AppleSingle|AppleDouble) expect_contains "$(file -b "$name")" "$kind" "file(1) on $name" ;;
    esac
    run "$OMBRASK" --extract-preview "$name" "$name.pict"
    expect_status 0 "pict $name $option: extract preview"
    identify "$name.pict" | grep -q ' 320x200 ' || fail "pict $name: preview size"
    diff=$(compare -metric AE "PICT:$name.pict" ref.ppm null: 2>&1)
    expect_eq "$diff" 0 "pict $name $option: preview pixels differ from Ghostscript's render"
    if [ "$kind" != AppleDouble ] && [ "$kind" != Resource ]; then
        run "$OMBRASK" --extract-postscript "$name" "$name.ps"
        cmp -s "$name.ps" copy.eps || fail "pict $name: data fork is not the corrected copy"
    fi
done <<'ROWS'
out.bin - MacBinary
x.as - AppleSingle
X.AS - AppleSingle
._x - AppleDouble
dir/.x - AppleDouble
./out.eps - MacBinary
dir/../y.eps - MacBinary
pic.RSRC - Resource
x.as --mac-binary MacBinary
plain.eps --mac-single AppleSingle
plain.eps --mac-rsrc Resource
ROWS
# The MacBinary name is the last part of the output name without ".bin".
"$OMBRASK" --add-pict-preview "$eps" dir/a.eps.bin >/dev/null
expect_eq "$(head -c 7 dir/a.eps.bin | tail -c 5)" "a.eps" "MacBinary name"
expect_eq "$(od -An -tu1 -j1 -N1 dir/a.eps.bin | tr -d ' ')" 5 "MacBinary name length"
"$OMBRASK" --quiet --add-pict-preview "$eps" --output - > stdout.bin 2>/dev/null
expect_eq "$(head -c 9 stdout.bin | tail -c 7)" "Unknown" "MacBinary name on standard output"
expect_no_temp "pict"

finish
