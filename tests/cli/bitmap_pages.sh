#!/usr/bin/env bash
# --bitmap renders the page --page-number names, of any DSC document, not only of EPS files.
. "$(dirname "$0")/lib.sh"
need gs pnmtopnm

{
    echo '%!PS-Adobe-3.0'
    echo '%%Pages: 3'
    echo '%%BoundingBox: 0 0 72 72'
    echo '%%EndComments'
    for p in 1 2 3; do
        echo "%%Page: $p $p"
        echo "$p 4 div setgray 0 0 72 72 rectfill showpage"
    done
    echo '%%EOF'
} > pages.ps

# Page n is filled with grey n/4, which Ghostscript's 8-bit grey devices store as 63, 127, 191.
while read -r number expect; do
    rm -f page.pgm
    run "$OMBRASK" --bitmap --device pgmraw --dpi 9 --page-number "$number" pages.ps page.pgm
    expect_status 0 "page $number"
    pixel=$(pnmtopnm -plain page.pgm 2>/dev/null | sed -n 4p | awk '{print $1}')
    expect_eq "$pixel" "$expect" "page $number grey"
done <<'ROWS'
1 63
2 127
3 191
0 63
ROWS
run "$OMBRASK" --bitmap --device pgmraw --dpi 9 --page-number 4 pages.ps page4.pgm
expect_status 1 "a page past the end"
[ -e page4.pgm ] && fail "a page past the end left an output"
# A document without DSC comments, such as a PDF file, is still refused by name.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=pages.pdf pages.ps
run "$OMBRASK" --bitmap pages.pdf page.bmp
expect_status 1 "a PDF file"
expect_contains "$out" 'Input file "pages.pdf" is not EPSF.' "a PDF file"
expect_no_temp "bitmap pages"

finish
