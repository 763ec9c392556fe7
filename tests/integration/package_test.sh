#!/usr/bin/env bash
# The Debian package of this build tree, unpacked into a scratch root as dpkg would install it:
# its name and fields, the files every part installs, the desktop entry and the AppStream
# metainfo as the desktop's own tools read them, and the program starting from there.
# Usage: package_test.sh BUILD_DIR VERSION (the Debian version, "<version>-<build>")
set -euo pipefail

build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi

architecture="$(dpkg --print-architecture)"
package="$work/out/lumivane_${version}_${architecture}.deb"
[ -f "$package" ] || fail "no $(basename "$package") among: $(ls "$work/out")"

[ "$(dpkg-deb -f "$package" Package)" = lumivane ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "version"
[ "$(dpkg-deb -f "$package" Architecture)" = "$architecture" ] || fail "architecture"
depends="$(dpkg-deb -f "$package" Depends)"
# Loaded at run time, named by no binary; then what dpkg-shlibdeps found in the binaries.
for needed in qml6-module-qtquick-controls qml6-module-qt-labs-qmlmodels qml6-module-qtmultimedia \
  fonts-manrope fonts-noto-color-emoji "libqt6core6 (" "libqt6keychain1 (" "libzbar0 ("; do
  case ", $depends" in
    *", $needed"*) ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done

root="$work/root"
dpkg -x "$package" "$root"
extensions="usr/lib/lumivane/Contents/Library/SystemExtensions"
bundle="$extensions/online.lumivane.lumivane.tunnel.system.systemextension"
for executable in usr/bin/lumivane "$bundle/lumivane-vless" \
  "$extensions/online.lumivane.lumivane.wireguard.system.systemextension/lumivane-wireguard" \
  usr/libexec/lumivane/lumivane-network-helper; do
  [ -x "$root/$executable" ] || fail "$executable missing or not executable"
done
for file in usr/lib/liblumivane-app.so usr/lib/liblumivane-scanner.so "$bundle/Info.json" \
  usr/share/applications/online.lumivane.Lumivane.desktop \
  usr/share/icons/hicolor/scalable/apps/online.lumivane.Lumivane.svg \
  usr/share/metainfo/online.lumivane.Lumivane.metainfo.xml; do
  [ -f "$root/$file" ] || fail "$file missing"
done

desktop="$root/usr/share/applications/online.lumivane.Lumivane.desktop"
desktop-file-validate "$desktop" || fail "desktop entry"
grep -qx 'MimeType=x-scheme-handler/lumivane;' "$desktop" || fail "no lumivane: link handler"
grep -qx 'Exec=lumivane %u' "$desktop" || fail "the entry does not hand links to the program"
appstreamcli validate --no-net "$root/usr/share/metainfo/online.lumivane.Lumivane.metainfo.xml" ||
  fail "AppStream metainfo"

# The program finds its library inside the package, not in the build tree.
libraries="$(ldd "$root/usr/bin/lumivane")"
grep -q "liblumivane-app.so => $root/usr/bin/../lib/liblumivane-app.so" <<<"$libraries" ||
  fail "the UI library is not the packaged one: $libraries"
if grep -q "not found" <<<"$libraries"; then fail "unresolved libraries: $libraries"; fi
# The QR scanner, with Qt Multimedia and ZBar, is loaded on the first scan, never at start.
if grep -Eq "liblumivane-scanner|libQt6Multimedia|libzbar" <<<"$libraries"; then
  fail "the program loads the scanner at start: $libraries"
fi
scanner="$(ldd "$root/usr/lib/liblumivane-scanner.so")"
if grep -q "not found" <<<"$scanner"; then fail "unresolved scanner libraries: $scanner"; fi

# It starts, draws its home screen and quits, on the fake platform and without a display.
mkdir -p "$work/home" "$work/runtime"
chmod 0700 "$work/runtime"
report="$(HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
  timeout 60 "$root/usr/bin/lumivane" --fake-platform --report-startup --report-quit 2>&1)" ||
  fail "the installed program did not start and quit: $report"
grep -q '^lumivane-startup {.*"homeFrameMs"' <<<"$report" || fail "no home screen drawn: $report"
echo "package test: $(basename "$package") installs and starts"
