# Documents written at test time by real producers (enscript, a2ps, groff, graphviz, poppler,
# Ghostscript's own writers): every page rendered, whatever page-device calls the document
# makes, is what Ghostscript itself draws for that page, pixel for pixel.
source "$SRCDIR/tests/cli/lib.sh"

need gs enscript a2ps groff dot pdftops ps2pdf ppmtopgm pamcut pamarith pamsumm

for i in $(seq 1 300); do echo "line $i of a listing"; done >listing.txt
enscript -q -2r -o enscript.ps listing.txt
a2ps -q -o a2ps.ps listing.txt 2>/dev/null
{
  printf '.TH SAMPLE 1\n.SH NAME\nsample \\- a page of text\n.SH DESCRIPTION\n'
  for i in $(seq 1 150); do printf 'Paragraph %s of the manual.\n.PP\n' "$i"; done
} >manual.man
groff -man -Tps manual.man >groff.ps
printf 'digraph G { a -> b -> c; a -> c; }\n' | dot -Tps2 >dot.ps
ps2pdf groff.ps groff.pdf
pdftops groff.pdf pdftops.ps
gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ps2write -sOutputFile=ps2write.ps enscript.ps

# grey_min FILE: the darkest grey level of a PPM (255 when the picture is blank).
grey_min() { ppmtopgm "$1" | pamsumm -min -brief; }

# same_as_gs DOC PAGE PPM LOG: PPM (rendered by the program, which logged its command in LOG)
# equals Ghostscript's own rendering of page PAGE of DOC at 72 dpi, cut to the same box.
same_as_gs() {
  local doc=$1 page=$2 ppm=$3 log=$4 what="$1 page $2"
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -dFirstPage="$page" -dLastPage="$page" \
    -sOutputFile=ref.ppm "$doc" >/dev/null 2>&1 || { fail "$what: gs reference"; return; }
  local offset w h refh llx lly
  offset=$(sed -n 's/.*PageOffset \([-0-9.]*\) \([-0-9.]*\) .*/\1 \2/p' "$log" | tail -1)
  [ -n "$offset" ] || { fail "$what: no page offset in the command line"; return; }
  read -r llx lly <<<"$offset"
  read -r w h < <(pamfile "$ppm" | sed -n 's/.* \([0-9]*\) by \([0-9]*\) .*/\1 \2/p')
  if awk -v x="$llx" -v y="$lly" 'BEGIN { exit !(x == int(x) && y == int(y)) }'; then
    # Whole points: the box cut out of the whole page Ghostscript draws.
    llx=$(awk -v v="$llx" 'BEGIN { printf "%.0f", -v }')
    lly=$(awk -v v="$lly" 'BEGIN { printf "%.0f", -v }')
    refh=$(pamfile ref.ppm | sed -n 's/.* [0-9]* by \([0-9]*\) .*/\1/p')
    pamcut -pad -left "$llx" -top $((refh - lly - h)) -width "$w" -height "$h" ref.ppm >refcut.ppm
  else
    # A measured fine box: Ghostscript draws the page on media of the box's size moved by
    # the box's corner (the page offset of a device whose rows run downward).
    gs -q -dSAFER -dNOPAUSE -dBATCH -dFIXEDMEDIA -sDEVICE=ppmraw -r72 -g"${w}x$h" \
      -dFirstPage="$page" -dLastPage="$page" -sOutputFile=refcut.ppm \
      -c "<< /PageOffset [$llx $(awk -v v="$lly" 'BEGIN { print -v }')] >> setpagedevice" \
      -f "$doc" >/dev/null 2>&1 || { fail "$what: gs reference at the box"; return; }
  fi
  [ "$(grey_min "$ppm")" -lt 255 ] || fail "$what: the rendering is blank"
  expect_eq "$(pamarith -difference "$ppm" refcut.ppm | pamsumm -max -brief)" 0 \
    "$what: differs from Ghostscript's own rendering"
}

# --bitmap of a page of each document: pages whose prolog, setup or page call setpagedevice.
while read -r doc page; do
  run "$OMBRASK" --bitmap --device ppmraw --dpi 72 --page-number "$page" "$doc" page.ppm
  expect_status 0 "--bitmap $doc page $page"
  printf '%s\n' "$out" >run.log
  same_as_gs "$doc" "$page" page.ppm run.log
  expect_no_temp "--bitmap $doc"
done <<'CASES'
enscript.ps 1
enscript.ps 2
groff.ps 2
groff.ps 3
a2ps.ps 2
dot.ps 1
pdftops.ps 2
ps2write.ps 2
CASES

# A document without a box whose page has no marks is rendered at its media size.
printf '%%!PS-Adobe-3.0\n%%%%DocumentMedia: A5 420 595 0 () ()\n%%%%Pages: 2\n%%%%EndComments\n%%%%Page: 1 1\n10 10 50 50 rectfill showpage\n%%%%Page: 2 2\nshowpage\n%%%%EOF\n' >blank.ps
run "$OMBRASK" --bitmap --device ppmraw --page-number 2 blank.ps blank.ppm
expect_status 0 "--bitmap of a page without marks"
expect_contains "$out" "Warning: the page has no marks; its bounding box stays 0 0 0 0" "no marks"
expect_contains "$out" " -r72 -g420x595 " "rendered at the media size"
expect_eq "$(grey_min blank.ppm)" 255 "the page without marks is blank"

# A preview of an EPS whose page sets the page device (size and all) before drawing.
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 10 10 110 60\n%%%%EndComments\n<< /PageSize [612 792] >> setpagedevice\n1 0 0 setrgbcolor 20 20 50 30 rectfill 0 0 1 setrgbcolor 60 15 40 40 rectfill\nshowpage\n' >pagedevice.eps
run "$OMBRASK" --add-tiff6p-preview --dpi 72 pagedevice.eps preview.eps
expect_status 0 "--add-tiff6p-preview of a page calling setpagedevice"
printf '%s\n' "$out" >run.log
run "$OMBRASK" --extract-preview --quiet preview.eps preview.tif
tifftopnm preview.tif >preview.ppm 2>/dev/null
same_as_gs pagedevice.eps 1 preview.ppm run.log

finish
