# Shared helpers for the end-to-end tests; each tests/cli/*.sh sources this file.
# The environment gives OMBRASK (the program), FIXTURES and SRCDIR.
set -u
: "${OMBRASK:?}" "${FIXTURES:?}"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ombrask-cli.XXXXXX")
export TEMP=$WORK/temp
mkdir -p "$TEMP"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# need TOOL... : the outside programs a test runs itself. One that is missing ends the test
# at once with its name, instead of as a mismatch further on.
need() {
  local tool missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -ne 0 ]; then
    echo "FAIL: not found: ${missing[*]} (scripts/setup-deps installs the test tools)" >&2
    exit 1
  fi
}

# run CMD... : runs the command, keeps stdout in $out, stderr in $err, status in $status.
run() {
  out=$("$@" 2>"$WORK/.stderr")
  status=$?
  err=$(cat "$WORK/.stderr")
}

expect_status() { [ "$status" = "$1" ] || fail "${2:-}: exit status $status, expected $1"; }
expect_eq() { [ "$1" = "$2" ] || fail "${3:-}: got [$1], expected [$2]"; }
expect_contains() {
  case "$1" in *"$2"*) ;; *) fail "${3:-}: [$2] not found in output:\n$1" ;; esac
}
expect_no_temp() {
  local left
  left=$(ls -A "$TEMP")
  [ -z "$left" ] || fail "${1:-}: temporary files left behind: $left"
}

# expect_clean WHAT: no temporary file in TEMP and no temporary output (.tallix*) left beside the
# outputs in the working directory.
expect_clean() {
  expect_no_temp "$1"
  local stray
  stray=$(ls -A | grep '^\.tallix' || true)
  [ -z "$stray" ] || fail "$1: temporary output left behind: $stray"
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  exit 0
}
