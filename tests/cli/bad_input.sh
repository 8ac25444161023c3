# The bad-input matrix: every command over hostile and damaged inputs. Real files of each kind
# are made first (EPS, DOS EPS with a TIFF preview, Macintosh containers, PDF, BMP, anymaps,
# gzip and bzip2), then damaged and forged by tests/fixtures/bad/make_bad.py. For every
# command and input: exit status 0 or 1 within the time limit (never a signal), no sanitizer
# report, nothing left in TEMP, no output left behind by a failure, no stray temporary output,
# and the input untouched. Known inputs must give the system's own message.
source "$SRCDIR/tests/cli/lib.sh"
need gs convert gzip bzip2 python3 timeout

# Real inputs, and the damaged and forged ones made from them.
mkdir real bad
cp "$SRCDIR/examples/sample.eps" real/sample.eps
"$OMBRASK" --add-tiff6p-preview --quiet real/sample.eps real/doseps.eps || fail "DOS EPS not made"
convert -size 20x10 xc:red pict:real/red.pict || fail "PICT not made"
python3 "$FIXTURES/mac/make_containers.py" real/sample.eps real/red.pict real ||
  fail "containers not made"
gs -q -dSAFER -dNOPAUSE -dBATCH -dEPSCrop -sDEVICE=pdfwrite -sOutputFile=real/sample.pdf \
  real/sample.eps || fail "PDF not made"
convert -size 16x8 gradient:red-blue BMP3:real/rgb.bmp &&
  convert -size 16x8 gradient: -colors 16 -type Palette BMP3:real/pal.bmp &&
  convert -size 16x8 gradient:red-blue -depth 8 real/rgb.ppm &&
  convert -size 16x8 gradient: -depth 8 real/grey.pgm &&
  convert -size 16x8 gradient: -monochrome real/mono.pbm &&
  convert -size 16x8 gradient:red-blue -depth 8 real/rgb.pam &&
  convert -size 16x8 gradient:red-blue real/rgb.png &&
  convert -size 16x8 gradient:red-blue -compress lzw real/rgb.tif &&
  convert -size 16x8 gradient:red-blue real/rgb.jpg || fail "bitmaps not made"
gzip -c real/sample.eps >real/sample.eps.gz && bzip2 -c real/sample.eps >real/sample.eps.bz2 ||
  fail "compressed files not made"
cp "$FIXTURES"/dcs2/four.eps* real/ &&
  (cd real && "$OMBRASK" --dcs2-single --quiet four.eps dcs2single.eps) || fail "DCS 2.0 not made"
python3 "$FIXTURES/bad/make_bad.py" real bad || fail "hostile inputs not made"
for f in real/sample.eps real/doseps.eps real/single.as real/sample.pdf real/rgb.bmp \
  real/rgb.ppm real/rgb.png real/rgb.tif real/rgb.jpg real/rgb.pam real/sample.eps.gz real/four.eps real/dcs2single.eps; do
  cp "$f" bad/ # the intact files run too: the matrix must not fail them by itself
done
mkdir bad/a-directory
: >"$WORK/not-a-directory"
[ "$failures" = 0 ] || finish
good=$WORK/real/sample.eps
dcs=$WORK/real/four.eps # its plates are found beside the inputs

# Every command, with IN for the hostile input and OUT for the output. The hostile file is also
# given as the user preview, the second DCS document and the custom colours file.
commands=(
  "--add-tiff4-preview IN OUT" "--add-tiff6u-preview IN OUT" "--add-tiff6p-preview IN OUT"
  "--add-tiff-preview --device tiffg4 IN OUT" "--add-interchange-preview IN OUT"
  "--add-metafile-preview IN OUT" "--add-pict-preview --mac-single IN OUT"
  "--add-pict-preview --mac-binary IN OUT" "--add-pict-preview --mac-double IN OUT"
  "--add-pict-preview --mac-rsrc IN OUT" "--add-user-preview IN $good OUT"
  "--add-user-preview $good IN OUT" "--dcs2-multi IN OUT" "--dcs2-single IN OUT"
  "--dcs2-single --combine-separations IN $dcs OUT" "--dcs2-single --custom-colours IN $dcs OUT"
  "--dcs2-report IN" "--extract-postscript IN OUT" "--extract-preview IN OUT" "--bitmap IN OUT"
  "--copy IN OUT" "--copy --bbox IN OUT" "--dump IN" "--test-eps IN"
  "--add-tiff6p-preview --bbox IN OUT" "--add-tiff4-preview --doseps-reverse IN OUT"
  "--bitmap --page-number 3 IN OUT" "--copy --dpi 300 IN OUT" "--extract-preview --output - IN"
)

# input|command pattern|status|message: the system's answer for inputs that have one; the first
# row that matches counts, and an empty message checks the status alone. The custom colours file
# is read only when the composite is rebuilt. The intact files must still work.
expectations="sample.eps|--copy IN OUT|0|OK
sample.eps|--add-tiff6p-preview --bbox IN OUT|0|OK
sample.eps|--add-pict-preview --mac-binary IN OUT|0|OK
doseps.eps|--extract-preview IN OUT|0|OK
single.as|--extract-postscript IN OUT|0|OK
four.eps|--dcs2-single IN OUT|0|OK
dcs2single.eps|--dcs2-multi IN OUT|0|OK
rgb.bmp|--copy IN OUT|0|OK
rgb.ppm|--copy --dpi 300 IN OUT|0|OK
grey.pgm.half|--copy IN OUT|1|grey.pgm.half\" can't be read as PNM: it is shorter than its header says
pgm-maxval-zero.pgm|--copy IN OUT|1|pgm-maxval-zero.pgm\" can't be read as PNM: its maxval is 0; only 255 is read
ppm-huge.ppm|--copy IN OUT|1|ppm-huge.ppm\" can't be read as PNM: it is shorter than its header says
rgb.png|--copy IN OUT|0|OK
rgb.tif|--copy IN OUT|0|OK
rgb.jpg|--copy IN OUT|0|OK
rgb.png|--add-user-preview IN *|0|OK
rgb.tif|--add-user-preview IN *|0|OK
rgb.png.half|--copy IN OUT|1|rgb.png.half\" can't be read as PNG: 
rgb.png.head|--copy IN OUT|1|rgb.png.head\" can't be read as PNG: 
rgb.tif.half|--copy IN OUT|1|rgb.tif.half\" can't be read as TIFF: 
rgb.tif.half|--add-user-preview IN *|1|rgb.tif.half\" can't be read as TIFF: 
rgb.jpg.half|--copy IN OUT|1|rgb.jpg.half\" can't be read as JPEG: 
rgb.pam|--copy IN OUT|0|OK
sample.eps.gz|--add-interchange-preview IN OUT|0|OK
sample.pdf|--dump IN|0|OK
doseps-tiff-past-end.eps|--copy IN OUT|1|String 670
doseps-tiff-past-end.eps|--dump IN|1|String 670
doseps-ps-wraps.eps|--extract-postscript IN OUT|1|didn't have DSC comments.
pdf-kids-loop.pdf|--dump IN|1|Failed to find page 1
pdf-kids-loop.pdf|--copy IN OUT|1|is not EPSF.
begindata-negative.eps|--copy IN OUT|0|OK
beginbinary-negative.eps|--copy IN OUT|0|OK
platefile-negative.eps|--copy IN OUT|0|OK
bmp-huge.bmp|--copy IN OUT|1|bmp-huge.bmp\" can't be read as BMP: its pixels run past the end of the file
bmp-rle.bmp|--copy IN OUT|1|bmp-rle.bmp\" can't be read as BMP: it is run-length compressed
bmp-palette-huge.bmp|--copy IN OUT|1|bmp-palette-huge.bmp\" can't be read as BMP: its colour table has more than 256 entries
bmp-zero-bits.bmp|--copy IN OUT|1|bmp-zero-bits.bmp\" can't be read as BMP: its depth of 0 bits is not read
bmp-negative-width.bmp|--copy IN OUT|1|bmp-negative-width.bmp\" can't be read as BMP: its width and height are not both positive
rgb.bmp.head|--copy IN OUT|1|rgb.bmp.head\" can't be read as BMP: it is too short for its headers
not-a-directory/input|--add-user-preview IN *|1|Can't open preview file
not-a-directory/input|*--combine-separations IN*|1|does not exist
not-a-directory/input|*|1|Failed to open \"
a-directory|--add-user-preview IN *|1|is not TIFF or Windows Metafile
a-directory|*--custom-colours IN*|0|
a-directory|*|1|could not be read
empty|--dump IN|0|== DSC dump ==
empty|*--custom-colours IN*|0|
empty|--add-user-preview IN *|1|
empty|--bitmap*IN OUT|1|BoundingBox is invalid
empty|*IN OUT|1|is not EPSF
null|--dump IN|0|== DSC dump ==
null|*--custom-colours IN*|0|
null|--add-user-preview IN *|1|
null|--bitmap*IN OUT|1|BoundingBox is invalid
null|*IN OUT|1|is not EPSF"

# check_one INPUT CMDTEMPLATE: runs one cell of the matrix from the directory of the inputs
# (plate files are found from there), with its own TEMP and output directory RUN; prints a FAIL
# line for each broken rule. Bash built-ins only, apart from the program itself: the matrix has
# thousands of cells.
check_one() {
  local input=$1 template=$2 words=() w rc text="" name=${1##*/} left
  for w in $template; do
    case $w in
    IN) words+=("$input") ;;
    OUT) words+=("$RUN/out.bin") ;;
    *) words+=("$w") ;;
    esac
  done
  local what="$name: ${template//IN/·}"
  timeout -s KILL 20 "$OMBRASK" "${words[@]}" >"$RUN/stdout" 2>"$RUN/stderr" </dev/null
  rc=$?
  IFS= read -r -d '' text <"$RUN/stderr"
  if [ "$rc" != 0 ] && [ "$rc" != 1 ]; then
    echo "FAIL: $what: exit status $rc"
    echo "${text:0:2000}"
  fi
  case $text in *Sanitizer* | *"runtime error:"*)
    echo "FAIL: $what: sanitizer report"
    echo "${text:0:4000}" ;;
  esac
  left=("$TEMP"/* "$TEMP"/.[!.]*)
  if [ "${#left[@]}" != 0 ]; then
    echo "FAIL: $what: left in TEMP: ${left[*]}"
    rm -rf -- "${left[@]}"
  fi
  if [ "$rc" = 1 ] && [ -e "$RUN/out.bin" ]; then
    echo "FAIL: $what: output left behind by a failure"
  fi
  rm -f "$RUN"/out.bin "$RUN"/out.bin.*
  local e_in e_cmd e_status e_msg all=""
  while IFS='|' read -r e_in e_cmd e_status e_msg; do
    case "$input" in */"$e_in") ;; *) continue ;; esac
    # shellcheck disable=SC2254
    case "$template" in $e_cmd) ;; *) continue ;; esac
    [ "$rc" = "$e_status" ] || echo "FAIL: $what: exit status $rc, expected $e_status"
    IFS= read -r -d '' all <"$RUN/stdout"
    case "$all$text" in *"$e_msg"*) ;; *) echo "FAIL: $what: message [$e_msg] not given" ;; esac
    break
  done <<<"$expectations"
  left=("$RUN"/* "$RUN"/.[!.]*)
  if [ "${#left[@]}" != 2 ]; then
    echo "FAIL: $what: files left behind: ${left[*]}"
    rm -rf -- "${left[@]}"
  fi
}

# check_input INPUT: every command over one input, with a TEMP and output directory of its own.
check_input() {
  local dir template
  shopt -s nullglob
  dir=$(mktemp -d "$WORK/cell.XXXXXX")
  export TEMP=$dir/temp RUN=$dir/run
  mkdir "$TEMP" "$RUN"
  cd "$WORK/bad" || exit 1
  for template in "${commands[@]}"; do
    check_one "$1" "$template"
  done
}
export -f check_one check_input
export OMBRASK WORK expectations commands_text
commands_text=$(printf '%s\n' "${commands[@]}")

# A character device too: read once into a copy, as any input that cannot be rewound.
inputs=("$WORK/not-a-directory/input" /dev/null)
for f in bad/* bad/.[!.]*; do
  [ -e "$f" ] && inputs+=("$WORK/$f")
done
sums_before=$(cd bad && find . -type f -print0 | sort -z | xargs -0 md5sum)

report=$(printf '%s\0' "${inputs[@]}" |
  xargs -0 -P "$(nproc)" -I{} bash -c 'mapfile -t commands <<<"$commands_text"; check_input "$1"' _ {})
[ $? = 0 ] || fail "the matrix did not run to its end"
if [ -n "$report" ]; then
  printf '%s\n' "$report" >&2
  failures=$((failures + $(grep -c '^FAIL' <<<"$report")))
fi
sums_after=$(cd bad && find . -type f -print0 | sort -z | xargs -0 md5sum)
[ "$sums_before" = "$sums_after" ] || fail "inputs changed or files added beside them"

finish
