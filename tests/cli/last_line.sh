# A last line without a line end reaches every output: the copy, every preview, the rendered
# bitmap, and a trailer whose %%EOF has no line end.
source "$SRCDIR/tests/cli/lib.sh"
need gs convert

head='%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 100 100\n%%%%EndComments\n'
printf "$head"'1 0 0 setrgbcolor 0 0 100 100 rectfill\n0 0 1 setrgbcolor 10 10 50 50 rectfill' >body.eps
printf "$head"'0 0 1 setrgbcolor 10 10 50 50 rectfill\n%%%%Trailer\n%%%%EOF' >trailer.eps

# The copy keeps every byte: the same file, and the same last bytes.
for f in body.eps trailer.eps; do
  run "$OMBRASK" --copy --quiet "$f" "copy-$f"
  expect_status 0 "--copy $f"
  expect_eq "$(tail -c 8 "copy-$f")" "$(tail -c 8 "$f")" "--copy $f: last bytes"
  cmp -s "$f" "copy-$f" || fail "--copy $f differs from the input"
done

# blue_at FILE X Y: "blue" when the pixel is pure blue.
blue_at() { convert "$1" -format '%[pixel:p{'"$2,$3"'}]' info: | sed 's/^srgb(0,0,255)$/blue/;s/^blue$/blue/'; }

# The rendered page shows the last line's blue square (rows count from the top).
run "$OMBRASK" --bitmap --quiet --device ppmraw body.eps body.ppm
expect_status 0 "--bitmap"
expect_eq "$(blue_at body.ppm 30 70)" blue "--bitmap draws the last line"

# Every preview: the PostScript inside keeps the last line, the picture shows it.
for cmd in --add-tiff4-preview --add-tiff6u-preview --add-tiff6p-preview --add-interchange-preview \
  --add-metafile-preview --add-pict-preview; do
  run "$OMBRASK" "$cmd" --quiet body.eps "p$cmd.eps"
  expect_status 0 "$cmd"
  if [ "$cmd" = --add-interchange-preview ]; then
    expect_eq "$(tail -c 8 "p$cmd.eps")" "rectfill" "$cmd: last line"
  else
    run "$OMBRASK" --extract-postscript --quiet "p$cmd.eps" "ps$cmd.ps"
    expect_status 0 "$cmd: extract"
    expect_eq "$(tail -c 8 "ps$cmd.ps")" "rectfill" "$cmd: last line"
  fi
done
run "$OMBRASK" --extract-preview --quiet p--add-tiff6p-preview.eps preview.tif
expect_eq "$(blue_at preview.tif 30 70)" blue "TIFF preview draws the last line"
expect_no_temp "last line"

finish
