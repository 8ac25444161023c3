# --copy --bbox of a PostScript document that is not EPS: one page becomes a conforming EPS
# file (EPSF first line, measured boxes, page-device calls made harmless) that passes
# --test-eps and draws what Ghostscript draws for that page of the document.
source "$SRCDIR/tests/cli/lib.sh"

need gs groff enscript pamcut pamarith pamsumm pamfile ppmtopgm

printf '.TH ONE 1\n.SH NAME\none \\- a page of text\n.SH DESCRIPTION\nOne paragraph.\n' |
  groff -man -Tps >groff1.ps
for i in $(seq 1 150); do echo "line $i of a listing"; done >listing.txt
enscript -q -o enscript3.ps listing.txt
expect_eq "$(grep -c '^%%Page:' groff1.ps)" 1 "groff fixture has one page"
expect_eq "$(grep -c '^%%Page:' enscript3.ps)" 3 "enscript fixture has three pages"
grep -q 'setpagedevice' enscript3.ps || fail "enscript fixture sets the page device"

# box_of FILE: the integer box of an EPS file.
box_of() { sed -n 's/^%%BoundingBox: \([-0-9 ]*\)$/\1/p' "$1" | head -1; }

# conforming WHAT EPS: the first line, one box of each kind, one page, and --test-eps passes.
conforming() {
  local what=$1 eps=$2
  expect_eq "$(head -1 "$eps")" "%!PS-Adobe-3.0 EPSF-3.0" "$what: first line"
  expect_eq "$(grep -c '^%%BoundingBox: ' "$eps")" 1 "$what: one %%BoundingBox"
  expect_eq "$(grep -c '^%%HiResBoundingBox: ' "$eps")" 1 "$what: one %%HiResBoundingBox"
  expect_eq "$(grep -c '^%%Page:' "$eps")" 1 "$what: one page"
  expect_eq "$(grep -c '^%%Pages:' "$eps")" 1 "$what: one %%Pages"
  run "$OMBRASK" --test-eps "$eps"
  expect_status 0 "$what: --test-eps"
  expect_contains "$out" "PASS: File appears to be well behaved EPS." "$what: --test-eps passes"
  case "$out" in *"EPSWARN FAIL"*) fail "$what: --test-eps reports a fault:\n$out" ;; esac
}

# same_as_page WHAT EPS DOC PAGE: the EPS drawn by Ghostscript equals page PAGE of DOC as
# Ghostscript draws it, both cut to the box of the EPS, pixel for pixel. Each is cut from the
# bottom of its own page: the EPS no longer sets the page size the document asked for.
same_as_page() {
  local what=$1 eps=$2 doc=$3 page=$4 llx lly urx ury f h
  read -r llx lly urx ury <<<"$(box_of "$eps")"
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -sOutputFile=eps.ppm "$eps" \
    >/dev/null 2>&1 || { fail "$what: gs render of the EPS"; return; }
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -dFirstPage="$page" -dLastPage="$page" \
    -sOutputFile=ref.ppm "$doc" >/dev/null 2>&1 || { fail "$what: gs reference"; return; }
  for f in eps ref; do
    h=$(pamfile $f.ppm | sed -n 's/.* [0-9]* by \([0-9]*\) .*/\1/p')
    pamcut -pad -left "$llx" -top $((h - ury)) -width $((urx - llx)) -height $((ury - lly)) \
      $f.ppm >$f.cut.ppm
  done
  [ "$(ppmtopgm eps.cut.ppm | pamsumm -min -brief)" -lt 255 ] || fail "$what: the render is blank"
  expect_eq "$(pamarith -difference eps.cut.ppm ref.cut.ppm | pamsumm -max -brief)" 0 \
    "$what: differs from Ghostscript's own rendering of the page"
}

# A one-page document without EPSF claim or box.
run "$OMBRASK" --copy --bbox groff1.ps groff1.eps
expect_status 0 "--copy --bbox of a one-page groff document"
conforming "groff page" groff1.eps
same_as_page "groff page" groff1.eps groff1.ps 1
expect_clean "--copy --bbox of groff"

# Page 2 of three, whose setup sets the page device.
run "$OMBRASK" --copy --bbox --page-number 2 enscript3.ps page2.eps
expect_status 0 "--copy --bbox --page-number 2"
conforming "enscript page 2" page2.eps
same_as_page "enscript page 2" page2.eps enscript3.ps 2
grep -q 'line 69 of a listing' page2.eps || fail "page 2 holds its first line"
if grep -q 'line 1 of a listing\|line 140 of a listing' page2.eps; then
  fail "page 2 holds lines of other pages"
fi
expect_clean "--copy --bbox --page-number 2"

# Several pages and no choice: refused, naming the option, nothing written.
run "$OMBRASK" --copy --bbox enscript3.ps many.eps
expect_status 1 "--copy --bbox of three pages"
expect_contains "$out$err" "--page-number" "the refusal names the option"
[ ! -e many.eps ] || fail "a refused copy wrote its output"
run "$OMBRASK" --copy --bbox --page-number 4 enscript3.ps four.eps
expect_status 1 "--copy --bbox of page 4 of three"
expect_contains "$out$err" "Page 4 was asked for, but the document has 3 pages" "page out of range"
[ ! -e four.eps ] || fail "a copy of a missing page wrote its output"
expect_clean "refused copies"

# A document without pages whose PostScript follows its comments is that one page; an empty
# file is still no EPS file.
printf '%%!PS-Adobe-3.0\n%%%%EndComments\n0 0 1 setrgbcolor 10 20 100 200 rectfill showpage\n' >nopages.ps
run "$OMBRASK" --copy --bbox nopages.ps nopages.eps
expect_status 0 "--copy --bbox of a document without pages"
expect_eq "$(head -1 nopages.eps)" "%!PS-Adobe-3.0 EPSF-3.0" "no pages: first line"
expect_eq "$(box_of nopages.eps)" "10 20 110 220" "no pages: box"
run "$OMBRASK" --test-eps nopages.eps
expect_contains "$out" "PASS: File appears to be well behaved EPS." "no pages: --test-eps passes"
: >empty.ps
run "$OMBRASK" --copy --bbox empty.ps empty.eps
expect_status 1 "--copy --bbox of an empty file"
expect_contains "$out$err" "is not EPSF." "an empty file is not EPSF"
[ ! -e empty.eps ] || fail "--copy --bbox of an empty file wrote its output"
expect_clean "documents without pages"

# Other commands still refuse a document that is not EPS, and --copy without --bbox too.
for cmd in --copy --add-tiff4-preview; do
  run "$OMBRASK" $cmd groff1.ps refused.eps
  expect_status 1 "$cmd of a document that is not EPS"
  expect_contains "$out$err" "is not EPSF." "$cmd says not EPSF"
done

# An EPS file takes the old road: its own header and first line, only the boxes replaced.
printf '%%!PS-Adobe-2.0 EPSF-2.0\n%%%%BoundingBox: 0 0 300 300\n%%%%Title: box\n%%%%EndComments\n0 0 1 setrgbcolor 10 20 100 200 rectfill\n%%%%EOF\n' >box.eps
printf '%%!PS-Adobe-2.0 EPSF-2.0\n%%%%BoundingBox: 10 20 110 220\n%%%%HiResBoundingBox: 10.000 20.000 110.000 220.000\n%%%%Title: box\n%%%%EndComments\n0 0 1 setrgbcolor 10 20 100 200 rectfill\n%%%%EOF\n' >expected.eps
run "$OMBRASK" --copy --bbox box.eps boxcopy.eps
expect_status 0 "--copy --bbox of an EPS file"
cmp -s boxcopy.eps expected.eps || fail "--copy --bbox of an EPS file changed beyond its boxes"
expect_clean "--copy --bbox of an EPS file"

finish
