#!/usr/bin/env bash
# The Debian package CPack makes from this build: its name, version and run-time dependencies,
# the files it installs, and the program taken out of it into a scratch root, which reports
# its version and adds a preview.
. "$(dirname "$0")/lib.sh"
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: dpkg-deb not found, no Debian package can be made here"
  exit 77
fi
need cpack dpkg-shlibdeps gs tiffinfo

build=$(dirname "$OMBRASK")
run "$OMBRASK" --version
version=$(printf '%s\n' "$out" | cut -d' ' -f2)
version_line=$out
run cpack -G DEB --config "$build/CPackConfig.cmake" -B "$WORK/pkg"
expect_status 0 "cpack: $err"
deb=$WORK/pkg/ombrask_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb made: $(ls "$WORK/pkg")"

expect_eq "$(dpkg-deb -f "$deb" Package)" ombrask "package name"
expect_eq "$(dpkg-deb -f "$deb" Version)" "$version" "package version"
expect_eq "$(dpkg-deb -f "$deb" Architecture)" amd64 "package architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in ghostscript zlib1g libbz2-1.0 libc6; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -qE "^ *$dep( |$)" || fail "Depends lacks $dep: [$depends]"
done
# The picture libraries, whatever their package names on this release, found by shlibdeps.
for lib in libpng libtiff libjpeg; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -qE "^ *$lib" || fail "Depends lacks $lib: [$depends]"
done
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for f in usr/bin/ombrask usr/share/man/man1/ombrask.1.gz usr/share/bash-completion/completions/ombrask \
  usr/share/doc/ombrask/LICENSE usr/share/doc/ombrask/copyright usr/share/doc/ombrask/changelog.gz; do
  printf '%s\n' "$contents" | grep -qx "./$f" || fail "the package lacks $f"
done

root=$WORK/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
installed=$root/usr/bin/ombrask
run "$installed" --version
expect_eq "$out" "$version_line" "--version of the packaged program"
expect_contains "$(zcat "$root/usr/share/man/man1/ombrask.1.gz" | grep '^\.TH')" "\"ombrask $version\"" \
  "manual page header in the package"
cmp -s "$root/usr/share/doc/ombrask/LICENSE" "$SRCDIR/LICENSE" || fail "packaged licence differs"

run "$installed" --quiet --add-tiff6p-preview "$SRCDIR/examples/sample.eps" sample.eps
expect_status 0 "preview by the packaged program: $err"
run "$installed" --quiet --extract-preview sample.eps sample.tif
expect_status 0 "preview extracted by the packaged program: $err"
expect_contains "$(tiffinfo sample.tif 2>&1)" "Image Width: 320 Image Length: 200" "the packaged program's preview"
expect_no_temp "packaged program"
finish
