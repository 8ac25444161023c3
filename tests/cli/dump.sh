#!/usr/bin/env bash
# --dump from end to end on each kind of input: plain, compressed, printer-language, bitmap,
# PDF and broken files; what the DSC messages look like under each ignore level and --debug;
# the acceptance rule of commands that need EPS.
. "$SRCDIR/tests/cli/lib.sh"
need gs convert gzip bzip2 /usr/bin/time

D=$FIXTURES/doc
NL='
'

# Byte offset of the first line of FILE equal to TEXT.
offset_of() { grep -a -b -x -m1 -F "$2" "$1" | cut -d: -f1; }
size_of() { stat -c %s "$1"; }

# --- plain EPS: the whole dump, offsets taken from the file itself -------------------------
run "$OMBRASK" --dump "$D/plain.eps"
expect_status 0 "plain dump"
p=$(offset_of "$D/plain.eps" '%%Page: 1 1')
t=$(offset_of "$D/plain.eps" '%%Trailer')
ec=$(offset_of "$D/plain.eps" '%%EndComments')
bp=$(offset_of "$D/plain.eps" '%%BeginProlog')
ep=$(offset_of "$D/plain.eps" '%%EndProlog')
expect_eq "$out" "== DSC dump ==
DSC EPSF 
version %!PS-Adobe-3.0 EPSF-3.0
title plain
creator ombrask tests
boundingbox 10 20 110 70
hiresboundingbox 10.000000 20.000000 110.000000 70.000000
comments 0 $((ec + 14))
preview 0 0
defaults 0 0
prolog $bp $p
setup 0 0
pages 1
page 1 1  $p $t
trailer $t $(size_of "$D/plain.eps")
== END DSC dump ==
OK" "plain dump text"
plain_dump=$out

# --- multi-page PostScript ----------------------------------------------------------------
run "$OMBRASK" --dump "$D/multi.ps"
expect_status 0 "multi-page dump"
expect_contains "$out" "${NL}DSC ${NL}" "multi-page flags"
expect_contains "$out" "${NL}pages 3${NL}" "multi-page count"
for page in "one 1" "two 2" "three 3"; do
  b=$(offset_of "$D/multi.ps" "%%Page: $page")
  expect_contains "$out" "${NL}page $page  $b " "page line $page"
done

# --- compressed inputs: the same dump as the plain file, no copy left behind --------------
gzip -c "$D/plain.eps" >plain.eps.gz
bzip2 -c "$D/plain.eps" >plain.eps.bz2
bzip2 -c "$D/plain.eps" | gzip -c >plain.eps.bz2.gz
for f in plain.eps.gz plain.eps.bz2 plain.eps.bz2.gz; do
  run "$OMBRASK" --dump "$f"
  expect_status 0 "$f dump"
  # The copy is announced, then the dump is that of the plain file.
  expect_contains "$out" "Uncompressing " "$f announced"
  expect_eq "$(printf '%s\n' "$out" | grep -v '^Uncompressing ')" "$plain_dump" "$f dump text"
  expect_no_temp "$f"
done

run "$OMBRASK" --debug --dump plain.eps.bz2.gz
expect_status 0 "gzip of bzip2 with --debug"
expect_contains "$out" "Uncompressing plain.eps.bz2.gz to $TEMP/" "first decompression"
# The second pass reads the first copy, not the original file again.
second=$(printf '%s\n' "$out" | grep '^Uncompressing' | sed -n 2p)
case "$second" in
  "Uncompressing $TEMP/"*" to $TEMP/"*) ;;
  *) fail "second decompression reads [$second]" ;;
esac
expect_no_temp "gzip of bzip2 with --debug"

gzip -c "$D/plain.eps" | head -c 120 >cut.eps.gz
bzip2 -c "$D/plain.eps" | head -c 120 >cut.eps.bz2
for f in cut.eps.gz:"Failed to gunzip file" cut.eps.bz2:"Failed to uncompress bzip2 file"; do
  run "$OMBRASK" --dump "${f%%:*}"
  expect_status 1 "${f%%:*}"
  expect_contains "$out" "${f#*:}${NL}Error opening file \"${f%%:*}\".${NL}Failed" "${f%%:*} message"
  expect_no_temp "${f%%:*}"
done

# --- PJL-wrapped PostScript, PCL, bitmap, PDF: classified, not all dumped -----------------
run "$OMBRASK" --dump "$D/pjl.ps"
expect_status 0 "PJL dump"
expect_contains "$out" "${NL}DSC EPSF PJL ${NL}" "PJL flags"
expect_contains "$out" "${NL}boundingbox 10 20 110 70${NL}" "PJL bounding box"

for f in "$D/plain.pcl" "$D/pjl.pcl"; do
  run "$OMBRASK" --dump "$f"
  expect_status 0 "PCL dump $f"
  expect_eq "$out" "OK" "PCL has no DSC to dump: $f"
  run "$OMBRASK" --debug --dump "$f"
  expect_contains "$out" "Document is PCL or PXL" "PCL recognised: $f"
done

convert -size 3x2 xc:red image.bmp
run "$OMBRASK" --dump image.bmp
expect_status 0 "BMP dump"
expect_eq "$out" "OK" "BMP has no DSC to dump"
run "$OMBRASK" --add-tiff4-preview image.bmp out.eps
expect_status 1 "BMP for a preview"
expect_contains "$out" "Input file \"image.bmp\" is not EPSF." "BMP is not EPSF"

gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=three.pdf "$D/multi.ps" >/dev/null
run "$OMBRASK" --debug --dump three.pdf
expect_status 0 "PDF dump"
expect_contains "$out" "PDF page count 3${NL}" "PDF pages counted"
run "$OMBRASK" --copy three.pdf out.eps
expect_status 1 "PDF copy"
expect_contains "$out" "Input file \"three.pdf\" is not EPSF." "PDF is not EPSF"
[ -e out.eps ] && fail "refused copy wrote an output"

# --- empty, random, not DSC, directory, bad DOS EPS header --------------------------------
: >empty.ps
run "$OMBRASK" --dump empty.ps
expect_status 0 "empty dump"
expect_eq "$out" "== DSC dump ==

comments 0 0
preview 0 0
defaults 0 0
prolog 0 0
setup 0 0
pages 0
trailer 0 0
== END DSC dump ==
OK" "empty file is PostScript without comments"

LC_ALL=C awk 'BEGIN { srand(7); printf "Z"; for (i = 0; i < 5000; i++) printf "%c", int(rand() * 256) }' >random.bin
for f in random.bin "$D/nodsc.ps"; do
  run "$OMBRASK" --dump "$f"
  expect_status 1 "not DSC: $f"
  expect_contains "$out" "Input file \"$f\" didn't have DSC comments." "not DSC message: $f"
done

mkdir adir
run "$OMBRASK" --dump adir
expect_status 1 "directory"
expect_contains "$out" "Error opening file \"adir\"." "directory message"

# DOS EPS: 30-byte header, the PostScript, a TIFF section announced longer than it is.
le32() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 24) & 255)))"; }
doseps() { # PSLEN TIFFLEN TIFFPRESENT
  printf '\305\320\323\306'
  le32 30; le32 "$1"; le32 0; le32 0; le32 $((30 + $1)); le32 "$2"
  printf '\377\377'
  cat "$D/plain.eps"
  head -c "$3" /dev/zero
}
pslen=$(size_of "$D/plain.eps")
doseps "$pslen" 64 64 >good.eps
doseps "$pslen" 64 63 >short.eps
run "$OMBRASK" --dump good.eps
expect_status 0 "DOS EPS"
expect_contains "$out" "${NL}DSC EPSF DOSEPS ${NL}" "DOS EPS flags"
expect_contains "$out" "${NL}doseps: ps=30 $pslen  wmf=0 0  tiff=$((30 + pslen)) 64${NL}" "DOS EPS sections"
run "$OMBRASK" --dump short.eps
expect_status 1 "DOS EPS past the end"
expect_contains "$out" "String 670${NL}${NL}String 670${NL}${NL}Error opening file \"short.eps\"." "bad DOS EPS header"

# AppleSingle holding the EPS as its data fork: the container is described before the dump.
be32() { printf "\\$(printf %03o $((($1 >> 24) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $(($1 & 255)))"; }
{ be32 0x00051600; be32 0x00020000; head -c 16 /dev/zero; printf '\0\1'; be32 1; be32 38; be32 "$pslen"; cat "$D/plain.eps"; } >single.eps
run "$OMBRASK" --dump single.eps
expect_status 0 "AppleSingle"
expect_contains "$out" "Macintosh Binary Format: AppleSingle" "container described"
expect_contains "$out" " Data Fork: 38 $pslen${NL}" "data fork described"
expect_contains "$out" "${NL}== DSC dump ==${NL}DSC EPSF MacBinary ${NL}" "container flag after the description"
expect_contains "$out" "${NL}macbin ps=38 $pslen  resource=0 0${NL}" "container forks in the dump"

# --- DSC messages under each ignore level -------------------------------------------------
# fixture, option, title expected (or "-" for none shown)
while read -r f opt title; do
  [ "$opt" = "-" ] && opt=
  run "$OMBRASK" --dump $opt "$D/$f"
  expect_status 0 "$f $opt dump"
  if [ "$title" = "-" ]; then
    case "$out" in *"DSC Information"* | *"DSC Warning"* | *"DSC Error"*) fail "$f $opt: message shown:\n$out" ;; esac
  else
    expect_contains "$out" "${NL}DSC $title${NL}At line " "$f $opt shows $title"
  fi
done <<'EOF'
info.eps - Information
info.eps --ignore-information -
warn.eps --ignore-information Warning
warn.eps --ignore-warnings -
error.eps --ignore-warnings Error
error.eps --ignore-errors -
EOF
run "$OMBRASK" --dump "$D/info.eps"
expect_contains "$out" "DSC Information${NL}At line 6:${NL}   %%BoundingBox: 0 0 1 1${NL}This comment is duplicated" "information text"

# --debug: the parser's report, then the user message, then the response.
run "$OMBRASK" --debug --dump "$D/warn.eps"
expect_status 0 "debug dump"
expect_contains "$out" "${NL}DSC Warning${NL}At line 6:${NL}  %%Pages: atend${NL}This line is incorrect${NL}" "debug report"
expect_contains "$out" "'Cancel' will ignore this line.${NL}${NL}DSC Warning${NL}At line 6:${NL}   %%Pages: atend${NL}" "user message after the report"
expect_contains "$out" "'Cancel' will ignore this line.${NL}${NL}Response = OK${NL}" "response line"
expect_contains "$out" "DSC dump for $D/warn.eps${NL}== DSC dump ==" "trace dump"
run "$OMBRASK" --debug --ignore-warnings --dump "$D/warn.eps"
expect_contains "$out" "${NL}DSC Warning${NL}At line 6:${NL}  %%Pages: atend" "silenced message still in the debug report"
case "$out" in *"Response = "*) fail "silenced message got a response line" ;; esac

# --- the acceptance rule of commands that need EPS ----------------------------------------
run "$OMBRASK" --add-tiff4-preview "$D/warn.eps" out.eps
expect_status 1 "warning refused"
expect_contains "$out" "EPS had unacceptable warnings or errors.${NL}Failed" "warning refusal"
run "$OMBRASK" --quiet --add-tiff4-preview "$D/warn.eps" out.eps
expect_status 1 "quiet refusal"
expect_eq "$out" "" "quiet refusal prints nothing"
run "$OMBRASK" --ignore-warnings --add-tiff4-preview "$D/warn.eps" out.eps
case "$out" in *"unacceptable"* | *"not EPSF"*) fail "--ignore-warnings still refused:\n$out" ;; esac
run "$OMBRASK" --ignore-errors --copy "$D/manypages.eps" out.eps
expect_status 1 "cancelled error makes it not EPS"
expect_contains "$out" "Input file \"$D/manypages.eps\" is not EPSF." "many pages not EPS"
run "$OMBRASK" --add-tiff4-preview "$D/multi.ps" out.eps
expect_status 1 "DSC without EPSF"
expect_contains "$out" "Input file \"$D/multi.ps\" is not EPSF." "not EPSF message"

# A second document that does not exist is caught by the document layer, not the driver.
run "$OMBRASK" --dcs2-single "$D/plain.eps" out.eps --combine-separations missing.eps
expect_status 1 "missing second document"
expect_contains "$out" "File \"missing.eps\" does not exist${NL}Error opening file \"missing.eps\".${NL}" "missing second document message"

# --- a large file streams through in flat memory ------------------------------------------
big=big.ps
{
  printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n'
  yes '0 0 moveto 100 100 lineto stroke % a line of drawing that repeats' | head -n 1500000
  printf 'showpage\n%%%%Trailer\n%%%%EOF\n'
} >$big
/usr/bin/time -f %M -o small.rss "$OMBRASK" --dump "$D/multi.ps" >/dev/null
/usr/bin/time -f %M -o big.rss "$OMBRASK" --dump $big >big.out
expect_contains "$(cat big.out)" "${NL}pages 1${NL}" "large file dumped"
small_kb=$(tail -n1 small.rss)
big_kb=$(tail -n1 big.rss)
[ "$big_kb" -le $((small_kb + 2048)) ] ||
  fail "memory grew with the input: ${small_kb} kB for a small file, ${big_kb} kB for $(size_of $big) bytes"

finish
