#!/usr/bin/env bash
# Names inside files and around outputs: DCS 2.0 plate files are found beside the document
# that names them and never outside it; multi-file sets stay whole when read from elsewhere or
# moved; a replaced output loses setuid, setgid and sticky bits and, as root, keeps its owner;
# a link at the output name is followed only where the kernel's protected-symlinks rule would
# follow it; descriptor names are written through their descriptor; an output over a writable
# file in a directory that takes no temporary file is written in place.
source "$SRCDIR/tests/cli/lib.sh"

expect_clean() {
  expect_no_temp "$1"
  local stray
  stray=$(ls -A | grep '^\.tallix' || true)
  [ -z "$stray" ] || fail "$1: temporary output left behind: $stray"
}
as_root() { [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

cp "$SRCDIR/examples/sample.eps" page.eps
"$OMBRASK" --copy --quiet page.eps ref.eps || fail "reference copy"
mkdir set
cp "$FIXTURES"/dcs2/four.eps* set/

# --- Plate files: beside the document, never outside it, only regular files ----------------
"$OMBRASK" --dcs2-single --quiet set/four.eps single-ref.eps || fail "plates beside the document"
(cd set && "$OMBRASK" --dcs2-single --quiet four.eps ../single-inside.eps) || fail "plates from inside"
cmp -s single-ref.eps single-inside.eps || fail "plates: another current directory, another result"

# hostile_set NAME PLATE: a set whose Cyan plate is named PLATE.
hostile_set() {
  mkdir -p "$1"
  cp "$FIXTURES"/dcs2/four.eps* "$1/"
  sed -i "s|^%%PlateFile: (Cyan) EPS Local four.eps.Cyan|%%PlateFile: (Cyan) EPS Local $2|" "$1/four.eps"
  grep -q "^%%PlateFile: (Cyan) EPS Local $2\$" "$1/four.eps" || fail "hostile set $1 not made"
}
printf 'SECRET-OUTSIDE\n' >"$WORK/outside.txt"
hostile_set abs "$WORK/outside.txt"
hostile_set dotdot "../outside.txt"
hostile_set dotdot2 "sub/../../outside.txt"
hostile_set fifo "plate.fifo"
mkfifo fifo/plate.fifo
hostile_set dev "null"
ln -s /dev/null dev/null
hostile_set link "leak"
ln -s "$WORK/outside.txt" link/leak
# name|message
while IFS='|' read -r set message; do
  for cmd in "--dcs2-single" "--dcs2-multi" "--copy" "--dcs2-report" "--dcs2-single --missing-separations"; do
    what="$set: $cmd"
    rm -rf outdir && mkdir outdir
    case $cmd in
      --dcs2-report) run timeout 20 "$OMBRASK" $cmd "$set/four.eps" ;;
      *) run timeout 20 "$OMBRASK" $cmd "$set/four.eps" outdir/out.eps ;;
    esac
    [ "$status" = 124 ] && fail "$what: hangs"
    expect_status 1 "$what"
    expect_contains "$out" "Refusing separation file" "$what: message"
    expect_contains "$out" "$message" "$what: reason"
    grep -rq SECRET-OUTSIDE outdir && fail "$what: a file outside the set was copied"
    case $out in *SECRET-OUTSIDE*) fail "$what: a file outside the set was shown" ;; esac
    [ -z "$(ls -A outdir)" ] || fail "$what: output written: $(ls -A outdir)"
    expect_clean "$what"
  done
done <<'CASES'
abs|an absolute name
dotdot|a name with ".." could leave the document's directory
dotdot2|a name with ".." could leave the document's directory
fifo|not a regular file
dev|not a regular file
link|it leads outside the document's directory
CASES

# --- Multi-file sets named relative to their main file ------------------------------------
mkdir back
"$OMBRASK" --dcs2-multi --quiet set/four.eps back/out.eps || fail "--dcs2-multi into a subdirectory"
grep -q $'^%%PlateFile: (Cyan) EPS Local out.eps.Cyan\r\\?$' back/out.eps || fail "plate named beside its main file: $(grep PlateFile back/out.eps | head -1)"
"$OMBRASK" --dcs2-single --quiet back/out.eps from-here.eps || fail "read back from the original directory"
(cd back && "$OMBRASK" --dcs2-single --quiet out.eps ../from-inside.eps) || fail "read back from inside"
mkdir -p elsewhere/deeper
mv back elsewhere/deeper/moved
"$OMBRASK" --dcs2-single --quiet elsewhere/deeper/moved/out.eps from-moved.eps || fail "read back after the move"
cmp -s from-here.eps from-inside.eps || fail "multi-file set: from inside differs"
cmp -s from-here.eps from-moved.eps || fail "multi-file set: after the move differs"
cmp -s from-here.eps single-ref.eps || fail "multi-file set: differs from the direct single-file form"
run "$OMBRASK" --dcs2-report elsewhere/deeper/moved/out.eps
expect_status 0 "--dcs2-report of the moved set"
for plate in Cyan Magenta Yellow Black "Spot Orange"; do
  len=$(stat -c %s "elsewhere/deeper/moved/out.eps.$plate")
  expect_contains "$out" "$plate	$len" "--dcs2-report: $plate and its length"
done
# A set an older run wrote names its plates with the writer's directory: still found when
# that directory is the document's own, never outside it.
mkdir old
cp "$FIXTURES"/dcs2/four.eps.* old/
sed 's|EPS Local four.eps|EPS Local old/four.eps|; s|EPS Local (four.eps|EPS Local (old/four.eps|' "$FIXTURES/dcs2/four.eps" >old/four.eps
grep -q 'EPS Local old/four.eps.Cyan' old/four.eps || fail "old-style set not made"
"$OMBRASK" --dcs2-single --quiet old/four.eps from-old.eps || fail "old-style set read"
cmp -s from-old.eps single-ref.eps || fail "old-style set: differs"
(cd old && "$OMBRASK" --dcs2-single --quiet four.eps ../from-old-inside.eps) || fail "old-style set read from inside"
cmp -s from-old-inside.eps single-ref.eps || fail "old-style set from inside: differs"

# --- A replaced output keeps no setuid, setgid or sticky bit; as root its owner --------------
printf 'old\n' >suid.eps
chmod 6755 suid.eps
if as_root; then chown 65534:65534 suid.eps; fi
run "$OMBRASK" --copy --quiet page.eps suid.eps
expect_status 0 "replacing a setuid file"
expect_eq "$(stat -c %a suid.eps)" "755" "replaced file: no setuid or setgid bit"
if as_root; then
  expect_eq "$(stat -c %u:%g suid.eps)" "65534:65534" "replaced file as root: the old owner and group"
fi
cmp -s suid.eps ref.eps || fail "replaced file content"

# --- A link at the output name: followed only where protected-symlinks would ---------------
if as_root; then
  mkdir -m 1777 sticky
  mkdir -m 0777 open
  printf 'victim\n' >victim
  for dir in sticky open; do
    ln -s "$WORK/victim" "$dir/theirs.eps"
    chown -h 65534:65534 "$dir/theirs.eps"
    ln -s "$WORK/victim" "$dir/mine.eps"
  done
  run "$OMBRASK" --copy page.eps sticky/theirs.eps
  expect_status 1 "another user's link in a sticky world-writable directory"
  expect_contains "$out" "Refusing to follow the link" "sticky link: message"
  expect_eq "$(cat victim)" "victim" "sticky link: the target is untouched"
  [ -L sticky/theirs.eps ] || fail "sticky link: the link itself was replaced"
  run "$OMBRASK" --copy --quiet page.eps open/theirs.eps
  expect_status 0 "another user's link in a directory that is not sticky"
  cmp -s victim ref.eps || fail "non-sticky link: the target is written"
  printf 'victim\n' >victim
  run "$OMBRASK" --copy --quiet page.eps sticky/mine.eps
  expect_status 0 "one's own link in a sticky directory"
  cmp -s victim ref.eps || fail "own link: the target is written"
  # The directory's owner may own the link too.
  mkdir -m 1777 theirdir && chown 65534:65534 theirdir
  ln -s "$WORK/victim" theirdir/owner.eps && chown -h 65534:65534 theirdir/owner.eps
  run "$OMBRASK" --copy --quiet page.eps theirdir/owner.eps
  expect_status 0 "the directory owner's link"
  expect_clean "links"
else
  echo "SKIP: links of another user need root to plant" >&2
fi

# --- Descriptor names are written through the descriptor ----------------------------------
printf 'log line\n' >log
"$OMBRASK" --copy --quiet page.eps /dev/stdout >>log || fail "/dev/stdout"
expect_eq "$(head -n 1 log)" "log line" "/dev/stdout appends: the log is kept"
expect_eq "$(tail -c +10 log | cmp -s - ref.eps && echo same)" "same" "/dev/stdout: the data follows"
for name in /dev/stderr /dev/fd/2 /proc/self/fd/2; do
  printf 'log line\n' >log
  "$OMBRASK" --copy --quiet page.eps "$name" 2>>log || fail "$name"
  expect_eq "$(head -n 1 log)" "log line" "$name appends"
  tail -c +10 log | cmp -s - ref.eps || fail "$name: the data follows"
done
printf 'log line\n' >log
"$OMBRASK" --copy --quiet page.eps /dev/fd/5 5>>log || fail "/dev/fd/5"
expect_eq "$(head -n 1 log)" "log line" "/dev/fd/5 appends"
tail -c +10 log | cmp -s - ref.eps || fail "/dev/fd/5: the data follows"
run "$OMBRASK" --copy --quiet page.eps /dev/fd/9
expect_status 1 "a descriptor that is not open"

# --- In place, as a last resort ------------------------------------------------------------
if as_root; then
  chmod 755 "$WORK"
  mkdir -m 0755 locked
  printf 'old\n' >locked/out.eps
  chown 65534:65534 locked/out.eps
  cp page.eps locked/in.eps
  chown 65534:65534 locked/in.eps
  mkdir -m 0777 nobody-temp
  run as_nobody env TEMP="$WORK/nobody-temp" "$OMBRASK" --copy --quiet page.eps locked/out.eps
  expect_status 0 "output over a writable file in a locked directory"
  cmp -s locked/out.eps ref.eps || fail "in place: content"
  # Never over the input.
  run as_nobody env TEMP="$WORK/nobody-temp" "$OMBRASK" --copy --quiet locked/in.eps locked/in.eps
  expect_status 1 "in place over the input"
  cmp -s locked/in.eps page.eps || fail "in place: the input was damaged"
  [ -z "$(ls -A nobody-temp)" ] || fail "in place: temporary files left"
  chmod 700 "$WORK"
else
  echo "SKIP: an unwritable directory needs a second user" >&2
fi

finish
