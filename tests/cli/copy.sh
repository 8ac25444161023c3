# --copy of EPS files (boxes kept), of BMP and PNM files (EPS images sized by --dpi, drawn by
# Ghostscript to the same pixels), and --extract-* on files that have no such section.
source "$SRCDIR/tests/cli/lib.sh"
need gs convert

box_lines() { grep -a '^%%\(HiRes\)\?BoundingBox:' "$1" | tr '\n' '|'; }

# An EPS copy keeps the declared boxes and drops pages after the first.
cat >declared.eps <<'EPS'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 5 6 70 80
%%HiResBoundingBox: 5.25 6.5 69.75 79.5
%%Pages: 1
%%EndComments
%%Page: 1 1
10 10 moveto 60 70 lineto stroke
showpage
%%EOF
EPS
run "$OMBRASK" --copy --quiet declared.eps copied.eps
expect_status 0 "--copy"
expect_eq "$(box_lines copied.eps)" "%%BoundingBox: 5 6 70 80|%%HiResBoundingBox: 5.250 6.500 69.750 79.500|" "--copy keeps the boxes"
run "$OMBRASK" --copy --quiet --output - declared.eps
expect_eq "$out" "$(cat copied.eps)" "--copy to standard output"

# Bitmaps: a colour picture made by Ghostscript, as BMP and as PNM.
cat >picture.ps <<'PS'
%!PS
1 0 0 setrgbcolor 0 0 150 75 rectfill
0 0.5 1 setrgbcolor 150 0 150 75 rectfill
0 0 0 setrgbcolor 20 80 moveto 280 140 lineto 10 setlinewidth stroke
showpage
PS
gs -q -dNOPAUSE -dBATCH -sDEVICE=bmp16m -g300x150 -sOutputFile=picture.bmp picture.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=bmp16m -g101x10 -sOutputFile=narrow.bmp picture.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=ppmraw -g300x150 -sOutputFile=picture.ppm picture.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=pgmraw -g300x150 -sOutputFile=picture.pgm picture.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=bmpmono -g300x150 -sOutputFile=mono.bmp picture.ps

# input|options|integer box line|fine box line (the image writer prints it with %g)
while IFS='|' read -r input opts box hires; do
  run "$OMBRASK" --copy --quiet $opts "$input" sized.eps
  expect_status 0 "--copy $input $opts"
  expect_eq "$(box_lines sized.eps)" "$box|$hires|" "--copy $input $opts boxes"
  expect_clean "--copy $input $opts"
done <<'CASES'
picture.bmp||%%BoundingBox: 0 0 300 150|%%HiResBoundingBox: 0 0 300 150
picture.bmp|--dpi 300|%%BoundingBox: 0 0 72 36|%%HiResBoundingBox: 0 0 72 36
narrow.bmp|--dpi 300|%%BoundingBox: 0 0 25 3|%%HiResBoundingBox: 0 0 24.24 2.4
picture.ppm|--dpi 144|%%BoundingBox: 0 0 150 75|%%HiResBoundingBox: 0 0 150 75
CASES

# Every encoding and compression draws the picture's own pixels.
for input in picture.bmp picture.ppm picture.pgm mono.bmp; do
  want=$(convert "$input" -depth 8 rgb:- | md5sum)
  for encode in 0 1; do
    for compress in 0 1 2; do
      what="--copy $input --image-encode $encode --image-compress $compress"
      run "$OMBRASK" --copy --quiet --image-encode $encode --image-compress $compress "$input" image.eps
      expect_status 0 "$what"
      got=$(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -g300x150 -sOutputFile=- image.eps | convert - -depth 8 rgb:- | md5sum)
      expect_eq "$got" "$want" "$what: pixels"
    done
  done
done

# Bitmap input that cannot be copied: the message naming the file and why, exit status 1, no
# output.
convert picture.bmp picture.png && head -c 200 picture.png >cut.png &&
  convert picture.bmp picture.gif
printf 'BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00garbage' >badheader.bmp
while IFS='|' read -r what input opts output message; do
  run "$OMBRASK" --copy $opts "$input" "$output"
  expect_status 1 "$what"
  if [ -n "$message" ]; then
    expect_contains "$out" "$message" "$what"
  fi
  expect_contains "$out" "Failed" "$what: status line"
  [ -e "$output" ] && fail "$what: output written"
  expect_clean "$what"
done <<'CASES'
dpi 0|picture.bmp|--dpi 0|bad.eps|Resolution must be greater than 0 dpi
dpi not a number|picture.bmp|--dpi abc|bad.eps|Resolution must be greater than 0 dpi
negative dpi|picture.bmp|--dpi -300|bad.eps|Resolution must be greater than 0 dpi
output directory missing|picture.bmp||no/such/dir/out.eps|Failed to open "no/such/dir/out.eps" for writing
EPS output directory missing|declared.eps||no/such/dir/out.eps|no/such/dir/out.eps
GIF picture|picture.gif||gif.eps|--copy reads EPS files and pictures in these formats: BMP, PNM, PAM, PNG, TIFF, JPEG
PNG cut short|cut.png||png.eps|Bitmap file "cut.png" can't be read as PNG: the file ends before its image data does
BMP with a bad header|badheader.bmp||bad.eps|Bitmap file "badheader.bmp" can't be read as BMP: it is too short for its headers
CASES

# Extracting a section a plain EPS file does not have.
for cmd in --extract-preview --extract-postscript; do
  run "$OMBRASK" $cmd declared.eps section.out
  expect_status 1 "$cmd of a plain EPS"
  expect_contains "$out" 'Document "declared.eps" is not a DOS EPS file' "$cmd of a plain EPS"
  [ -e section.out ] && fail "$cmd of a plain EPS: output written"
done

# A DOS EPS file whose PostScript ends inside an embedded document that is never ended: the
# page ends with the PostScript, and none of the TIFF preview's bytes get into the copy.
python3 - <<'PY'
import struct
ps = (b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%Pages: 1\n%%EndComments\n"
      b"%%Page: 1 1\n0 0 moveto 100 100 lineto stroke\n%%BeginDocument: x.eps\n1 1 moveto\n"
      b"showpage\n")
tiff = b"II*\0" + b"PREVIEWBYTES\n%%Trailer\n" * 10
header = struct.pack("<IIIIIIIH", 0xC6D3D0C5, 30, len(ps), 0, 0, 30 + len(ps), len(tiff), 0xFFFF)
open("cut-embedded.eps", "wb").write(header + ps + tiff)
PY
run "$OMBRASK" --dump cut-embedded.eps
expect_contains "$out" "page 1 1  106 194" "PostScript ending in an embedded document: page end"
run "$OMBRASK" --copy --quiet cut-embedded.eps cut-copy.eps
expect_status 0 "PostScript ending in an embedded document: --copy"
grep -qa PREVIEWBYTES cut-copy.eps && fail "PostScript ending in an embedded document: preview bytes copied"
tail -c 9 cut-copy.eps | grep -q '^showpage$' || fail "PostScript ending in an embedded document: last line"

finish
