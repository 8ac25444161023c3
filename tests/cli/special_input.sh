#!/usr/bin/env bash
# Input that cannot be rewound (a FIFO, a pipe such as /dev/stdin or a process substitution, a
# character device) is read once, into a temporary copy within the disk limit, and then worked
# on as a file: every command gives what it gives for the same bytes in a regular file, nothing
# waits for a writer that has gone, and the copy is removed afterwards.
. "$(dirname "$0")/lib.sh"
need gs timeout gzip cmp

cp "$SRCDIR/examples/sample.eps" in.eps
# same_but_dates A B: the same size and at most 20 bytes apart (TIFF DateTime, Macintosh dates).
same_but_dates() {
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] &&
    [ "$(cmp -l "$1" "$2" | wc -l)" -le 20 ]
}

# A FIFO with a writer: --dump must end (the input is opened once) and print the file's dump.
"$OMBRASK" --dump in.eps >dump-file.txt 2>/dev/null || fail "dump of the regular file"
mkfifo in.fifo
(cat in.eps >in.fifo &)
run timeout -s KILL 30 "$OMBRASK" --dump in.fifo
expect_status 0 "--dump of a FIFO"
expect_eq "$out" "$(cat dump-file.txt)" "--dump of a FIFO: the dump of the file"
expect_clean "--dump of a FIFO"

# A FIFO as the input of a command that writes an output.
(cat in.eps >in.fifo &)
run timeout -s KILL 60 "$OMBRASK" --copy --bbox --quiet in.fifo fifo-copy.eps
expect_status 0 "--copy --bbox of a FIFO"
"$OMBRASK" --copy --bbox --quiet in.eps file-copy.eps || fail "--copy --bbox of the regular file"
cmp -s fifo-copy.eps file-copy.eps || fail "--copy --bbox of a FIFO: not the copy of the file"
expect_clean "--copy --bbox of a FIFO"

# Standard input through a pipe.
rm -f out.eps
out=$(cat in.eps | "$OMBRASK" --copy --bbox /dev/stdin out.eps 2>&1)
status=$?
expect_status 0 "cat | --copy --bbox /dev/stdin"
expect_contains "$out" "%%BoundingBox: 0 0 320 200" "cat | --copy --bbox /dev/stdin: measured box"
cmp -s out.eps file-copy.eps || fail "cat | --copy --bbox /dev/stdin: not the copy of the file"
expect_clean "cat | --copy --bbox /dev/stdin"

# Process substitution to a preview: the same document as from the file.
run "$OMBRASK" --add-tiff6p-preview --quiet <(cat in.eps) subst.eps
expect_status 0 "--add-tiff6p-preview <(...)"
"$OMBRASK" --add-tiff6p-preview --quiet in.eps file-preview.eps || fail "preview of the file"
same_but_dates subst.eps file-preview.eps || fail "--add-tiff6p-preview <(...): not the file's preview"
"$OMBRASK" --extract-preview --quiet subst.eps subst.tif || fail "preview of <(...) not extracted"
tiffinfo subst.tif >/dev/null 2>&1 || fail "--add-tiff6p-preview <(...): the preview is not a TIFF file"
expect_clean "--add-tiff6p-preview <(...)"

# A compressed document through a pipe: copied, then decompressed; both copies go.
run "$OMBRASK" --copy --quiet <(gzip -c in.eps) gz-copy.eps
expect_status 0 "--copy <(gzip ...)"
"$OMBRASK" --copy --quiet in.eps file-plain.eps || fail "--copy of the file"
cmp -s gz-copy.eps file-plain.eps || fail "--copy <(gzip ...): not the copy of the file"
expect_clean "--copy <(gzip ...)"

# A Macintosh container through a pipe: taken apart like the file.
"$OMBRASK" --add-pict-preview --mac-single --quiet in.eps single.as || fail "AppleSingle not made"
run "$OMBRASK" --extract-postscript --quiet <(cat single.as) piped-ps.eps
expect_status 0 "--extract-postscript <(AppleSingle)"
"$OMBRASK" --extract-postscript --quiet single.as file-ps.eps || fail "PostScript of the file"
cmp -s piped-ps.eps file-ps.eps || fail "--extract-postscript <(AppleSingle): not the file's PostScript"
run "$OMBRASK" --dump <(cat single.as)
expect_status 0 "--dump <(AppleSingle)"
expect_contains "$out" "$("$OMBRASK" --dump single.as 2>/dev/null | head -n 3)" "--dump <(AppleSingle): container described"
expect_clean "Macintosh container through a pipe"

# Messages still name the input as the user gave it, never the copy.
run "$OMBRASK" --copy /dev/stdin refused.eps < <(printf 'not PostScript at all\n')
expect_status 1 "--copy of a pipe without DSC comments"
expect_contains "$out" 'Input file "/dev/stdin"' "--copy of a pipe without DSC comments: names the input"
[ -e refused.eps ] && fail "--copy of a pipe without DSC comments: output written"
expect_clean "--copy of a pipe without DSC comments"

# A character device: /dev/null reads as an empty document.
run "$OMBRASK" --dump /dev/null
expect_status 0 "--dump /dev/null"
expect_contains "$out" "== DSC dump ==" "--dump /dev/null"
expect_clean "--dump /dev/null"

# A pipe larger than the disk limit: refused with the limit's message, nothing written or left.
yes '% padding line' | head -c 300000 >padding.bin
for cmd in "--copy IN out.file" "--dump IN" "--add-tiff4-preview IN out.file"; do
  rm -f out.file
  # shellcheck disable=SC2086
  run env OMBRASK_DISK_LIMIT=100000 "$OMBRASK" ${cmd/IN/\/dev\/stdin} < <(cat in.eps padding.bin)
  expect_status 1 "$cmd from a pipe past the disk limit"
  expect_contains "$out$err" "Temporary file: temporary data would exceed the disk limit of 100000 bytes (OMBRASK_DISK_LIMIT)" "$cmd from a pipe past the disk limit: message"
  expect_contains "$out$err" 'Error opening file "/dev/stdin"' "$cmd from a pipe past the disk limit: names the input"
  [ -e out.file ] && fail "$cmd from a pipe past the disk limit: output written"
  expect_clean "$cmd from a pipe past the disk limit"
done
# Within the limit the same pipe is worked on: the dump of the same bytes in a file.
cat in.eps padding.bin >padded.eps
run env OMBRASK_DISK_LIMIT=400000 "$OMBRASK" --dump /dev/stdin < <(cat padded.eps)
expect_status 0 "pipe within the disk limit"
expect_eq "$out" "$("$OMBRASK" --dump padded.eps 2>/dev/null)" "pipe within the disk limit: dump"
expect_clean "pipe within the disk limit"

finish
