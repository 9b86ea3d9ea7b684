#!/usr/bin/env bash
# The install step and the Debian package of a build tree: what lands where,
# that the manuals show, and what the package says of itself.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/root/usr" >/dev/null
for file in usr/bin/discmill usr/bin/discloom \
            usr/share/man/man1/discmill.1 usr/share/man/man1/discloom.1 \
            usr/share/discmill/samples/sample.trd usr/share/discmill/samples/sample.isd \
            usr/share/discmill/samples/worn-trdos.faults usr/share/discmill/samples/worn-isdos.faults; do
  [ -e "$work/root/$file" ] || fail "cmake --install left out $file"
done
"$work/root/usr/bin/discmill" --version | grep -qx 'discmill 1\.15' || fail "the installed discmill does not run"
for page in discmill discloom; do
  MANPAGER=cat MANWIDTH=80 man -l "$work/root/usr/share/man/man1/$page.1" 2>&1 |
    grep -q "^${page^^}(1)" || fail "man -l does not show $page(1)"
done

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/discmill ./usr/bin/discloom ./usr/share/man/man1/discmill.1 \
            ./usr/share/man/man1/discloom.1 ./usr/share/discmill/samples/sample.trd; do
  grep -q " $file\$" <<<"$contents" || fail "the package does not hold $file"
done
info=$(dpkg-deb -I "$deb")
for field in 'Package: discmill' 'Version: 1.15' 'Section: utils' 'Architecture: amd64'; do
  grep -q "^ $field\$" <<<"$info" || fail "the package says no \"$field\""
done
grep -q '^ Depends: .*libstdc++6' <<<"$info" || fail "the package does not depend on libstdc++6"
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit --fail-on error "$deb" || fail "lintian finds errors"
fi
echo "install and package: $(basename "$deb") holds $(wc -l <<<"$contents") entries"
