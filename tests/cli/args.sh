#!/usr/bin/env bash
# The command line: help and version texts, argument errors split at the refused argument,
# the validation messages, and the exit statuses of those paths.
. "$(dirname "$0")/lib.sh"

P=$OMBRASK
printf '%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 10 10\n%%%%EOF\n' >in.eps
printf 'PANTONE 300 C 1 0.5 0 0\n' >colours.txt

# check NAME STATUS EXPECTED ARGS...: runs the program and compares its standard output byte
# for byte with EXPECTED (given with printf escapes) and its exit status with STATUS.
check() {
  local name=$1 want_status=$2 want=$3
  shift 3
  "$P" "$@" >got.out 2>got.err
  local got_status=$?
  printf -- "$want" >want.out
  [ "$got_status" = "$want_status" ] || fail "$name: exit status $got_status, expected $want_status"
  cmp -s got.out want.out || fail "$name: output differs:
$(diff want.out got.out)"
}

# --- Help: the version line, a notice, then the usage and the two tables exactly.
"$P" --version >version.out
status=$?
expect_status 1 "--version"
[ "$(wc -l <version.out)" = 1 ] || fail "--version: not one line: $(cat version.out)"
version=$(cat version.out)
case "$version" in "ombrask "[0-9]*" "?*) ;; *) fail "--version: unexpected line [$version]" ;; esac

for args in "--help" "-h" "--copy --help" "--help --copy --copy" "--help --bogus" \
  "--copy in.eps out.eps -h" "--dpi 72 -h" "-t4 --help --version"; do
  # shellcheck disable=SC2086
  "$P" $args >help.out
  status=$?
  expect_status 1 "$args"
  [ "$(sed -n 1p help.out)" = "$version" ] || fail "$args: first line is not the version line"
  [ -n "$(sed -n 2p help.out)" ] || fail "$args: no notice line"
  tail -n +3 help.out | cmp -s - "$FIXTURES/help.txt" ||
    fail "$args: help text differs: $(tail -n +3 help.out | diff "$FIXTURES/help.txt" -)"
done

# --- Version wins over everything after it, conflicts included.
for args in "--version" "--copy --version a b" "--version --bogus" "--version --version"; do
  # shellcheck disable=SC2086
  check "$args" 1 "$version\n" $args
done

# --- Argument errors: the command line split at the refused argument (argc when a value is
# missing at the end), exit status 1 and no status line.
head="ombrask: Error in command line arguments:\n  $P "
mid="\n    The next argument is unrecognised, missing, or conflicts:\n  "
argument_error() { # NAME FIRST_PART SECOND_PART ARGS...
  local name=$1 first=$2 second=$3
  shift 3
  check "$name" 1 "$head$first$mid$second\n" "$@"
}
argument_error "same command twice" "--copy " "--copy in.eps out.eps " --copy --copy in.eps out.eps
argument_error "two commands" "-t4 " "-p in.eps out.eps " -t4 -p in.eps out.eps
argument_error "third positional" "--copy in.eps out.eps " "extra " --copy in.eps out.eps extra
argument_error "lone dash" "--copy in.eps " "- " --copy in.eps -
argument_error "positional after --output" "--copy --output o.eps in.eps " "x.eps " \
  --copy --output o.eps in.eps x.eps
argument_error "missing value at the end" "--dpi " "" --dpi
argument_error "missing output name" "--copy in.eps --output " "" --copy in.eps --output
argument_error "rename needs two names" "--copy --rename-separation " "Cyan " \
  --copy --rename-separation Cyan
argument_error "user preview conflicts first" "--copy " "--add-user-preview p.bmp " \
  --copy --add-user-preview p.bmp
argument_error "unknown option" "--copy " "--frobnicate in.eps out.eps " \
  --copy --frobnicate in.eps out.eps
argument_error "no --name=value form" "" "--dpi=300 --copy in.eps out.eps " \
  --dpi=300 --copy in.eps out.eps
argument_error "no bundled short options" "" "-bd --copy in.eps out.eps " -bd --copy in.eps out.eps
argument_error "case matters" "" "--Copy in.eps out.eps " --Copy in.eps out.eps
argument_error "bad argument before help" "" "--bogus --help " --bogus --help
argument_error "shown with --quiet too" "--quiet " "--quiet2 " --quiet --quiet2

# A name longer than its field is refused at that argument instead of naming another file.
long=$(printf 'd%.0s' $(seq 300))/out.eps
argument_error "over-long output" "--copy in.eps " "$long " --copy in.eps "$long"
argument_error "over-long --output" "--copy --output " "$long in.eps " --copy --output "$long" in.eps
argument_error "over-long --gs" "--copy --gs " "$long in.eps o.eps " --copy --gs "$long" in.eps o.eps
argument_error "over-long input" "--dump " "$long " --dump "$long"
huge=$(printf 'h%.0s' $(seq 5000))
argument_error "very long argument shown whole" "--copy in.eps out.eps " "$huge " \
  --copy in.eps out.eps "$huge"

# --- Validation: every problem is listed, then the hint; exit status 1, no status line.
hint='Run "ombrask --help" for more details.\n'
none="No command specified.\nInput file not specified.\nOutput file not specified.\n"
check "nothing given" 1 "$none$hint"
check "quiet does not hide validation" 1 "$none$hint" --quiet
check "no input, no output" 1 "Input file not specified.\nOutput file not specified.\n$hint" --copy
check "no output" 1 "Output file not specified.\n$hint" --copy in.eps
check "no command" 1 "No command specified.\n$hint" in.eps out.eps
check "tiff needs a device" 1 \
  "--add-tiff-preview requires a device to be specified with --device\n$hint" -tg in.eps out.eps
check "tiff needs a device, and an input" 1 \
  "--add-tiff-preview requires a device to be specified with --device\nInput file not specified.\nOutput file not specified.\n$hint" \
  --add-tiff-preview
check "missing input" 1 "Failed to open \"missing.eps\".\n$hint" --copy missing.eps out.eps
check "unreadable colours hide the input test" 1 "Failed to open \"nope.txt\".\n$hint" \
  --dcs2-single --custom-colours nope.txt missing.eps out.eps
check "colours and input both checked when readable" 1 "Failed to open \"missing.eps\".\n$hint" \
  --dcs2-single --custom-colours colours.txt missing.eps out.eps
check "missing input, no output" 1 "Failed to open \"missing.eps\".\nOutput file not specified.\n$hint" \
  --copy missing.eps

# The report, test and dump commands need no output name.
for cmd in --dcs2-report --test-eps --dump; do
  "$P" "$cmd" in.eps >got.out
  if grep -q 'not specified' got.out; then fail "$cmd asked for an output: $(cat got.out)"; fi
  tail -n 1 got.out | grep -qx 'OK\|Failed' || fail "$cmd: no status line: $(cat got.out)"
done

# An output of "-" given by --output means standard output and passes validation.
"$P" --copy --output - in.eps >got.out
if grep -q 'not specified' got.out; then fail "--output - was not taken: $(cat got.out)"; fi

expect_no_temp "args"
finish
