#!/usr/bin/env bash
# The install step and the Debian package of a build tree: what lands where,
# that the manuals show, and what the package says of itself.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/root/usr" >/dev/null
installed=(usr/bin/discmill usr/bin/discloom
           usr/share/man/man1/discmill.1.gz usr/share/man/man1/discloom.1.gz
           usr/share/doc/discmill/copyright usr/share/doc/discmill/changelog.Debian.gz
           usr/share/discmill/floppy-module
           usr/share/discmill/samples/sample.trd usr/share/discmill/samples/sample.isd
           usr/share/discmill/samples/worn-trdos.faults usr/share/discmill/samples/worn-isdos.faults)
# The DOS programs, where this build makes them.
[ -e "$build/dos/DISCMILL.EXE" ] && installed+=(usr/share/discmill/dos/DISCMILL.EXE usr/share/discmill/dos/DISCLOOM.EXE
                                                 usr/share/discmill/dos/README.TXT)
for file in "${installed[@]}"; do
  [ -e "$work/root/$file" ] || fail "cmake --install left out $file"
done
[ -x "$work/root/usr/share/discmill/floppy-module" ] || fail "the installed floppy-module cannot be run"
"$work/root/usr/bin/discmill" --version | grep -qx 'discmill 1\.15' || fail "the installed discmill does not run"
for page in discmill discloom; do
  MANPAGER=cat MANWIDTH=80 man -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 |
    grep -q "^${page^^}(1)" || fail "man -l does not show $page(1)"
done

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in "${installed[@]}"; do
  grep -q " ./$file\$" <<<"$contents" || fail "the package does not hold /$file"
done
# The programs in the package carry no debugging information.
dpkg-deb -x "$deb" "$work/unpacked"
for program in discmill discloom; do
  if readelf -S "$work/unpacked/usr/bin/$program" | grep -q '\.debug_\|\.symtab'; then
    fail "the packaged $program is not stripped"
  fi
done
info=$(dpkg-deb -I "$deb")
for field in 'Package: discmill' 'Version: 1.15-1' 'Section: utils' 'Architecture: amd64'; do
  grep -q "^ $field\$" <<<"$info" || fail "the package says no \"$field\""
done
grep -q '^ Depends: .*libstdc++6' <<<"$info" || fail "the package does not depend on libstdc++6"
grep -q '^ Suggests: gddrescue$' <<<"$info" || fail "the package does not suggest gddrescue"
# Clean by lintian's errors, warnings and notes (scripts/install-deps installs it).
if command -v lintian >/dev/null; then
  findings=$(lintian --info --tag-display-limit 0 "$deb" 2>/dev/null) || true
  [ -z "$findings" ] || fail "lintian finds: $findings"
else
  echo "lintian is not installed: the package is not checked by it"
fi
echo "install and package: $(basename "$deb") holds $(wc -l <<<"$contents") entries"
