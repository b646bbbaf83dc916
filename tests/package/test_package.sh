#!/usr/bin/env bash
# Validates the desktop entry and the metainfo, builds the .deb from the build
# folder, checks its dependencies and files, unpacks it and starts the unpacked
# binary on the display: its settings window appears and paints.
# Usage: test_package.sh BUILD_DIR SOURCE_DIR (inside tests/support/with-desktop.sh)
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
app_id=com.lumotranslate.app
work=$(mktemp -d /tmp/qb-package.XXXXXX)
app_pid=""
cleanup() {
    if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid"; wait "$app_pid" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== desktop entry and metainfo (configured by CMake)"
desktop-file-validate "$build/packaging/$app_id.desktop"
appstreamcli validate --no-net "$build/packaging/$app_id.metainfo.xml"

echo "== .deb"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# From dpkg-shlibdeps: the libraries the binary links, with versions.
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libcurl4 libayatana-appindicator3-1 libc6; do
    grep -q "$lib (>= " <<<"$depends" || fail "$lib is not among the dependencies"
done

dpkg-deb -x "$deb" "$work/root"
root="$work/root/usr"
for f in bin/quillbox share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml; do
    [[ -f "$root/$f" ]] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
    icon="$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    [[ -f "$icon" ]] || fail "missing the ${size}px icon"
    [[ "$(identify -format '%wx%h' "$icon")" == "${size}x${size}" ]] || fail "the ${size}px icon has another size"
done
# `cmake --install` lays out the same files under its prefix.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/root/usr" && find . -type f | sort) >"$work/deb.list"
(cd "$work/prefix" && find . -type f | sort) >"$work/install.list"
diff "$work/deb.list" "$work/install.list" || fail "cmake --install and the package differ"

echo "== the unpacked binary"
"$root/bin/quillbox" --version | grep -qx "LumoTranslate 1.0.0" || fail "--version"
# The table of backends, printed without starting (or reaching) an instance.
"$root/bin/quillbox" --diagnose >"$work/diagnose.txt" || fail "--diagnose"
grep -Eq '^shortcuts +x11-grab$' "$work/diagnose.txt" || { cat "$work/diagnose.txt"; fail "--diagnose: no shortcut backend"; }
DISPLAY= WAYLAND_DISPLAY=wayland-9 "$root/bin/quillbox" --diagnose | grep -q "The app cannot start in this session" ||
    fail "--diagnose without a display"
"$root/bin/quillbox" >"$work/app.log" 2>&1 &
app_pid=$!
xid=""
for _ in $(seq 1 200); do
    xid=$(xdotool search --onlyvisible --name '^LumoTranslate$' 2>/dev/null | head -n1 || true)
    [[ -n "$xid" ]] && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; fail "the app exited"; }
    sleep 0.1
done
[[ -n "$xid" ]] || { cat "$work/app.log"; fail "no settings window"; }
# The desktop entry's StartupWMClass names the window's class.
wm_class=$(xprop -id "$xid" WM_CLASS)
wm=$(sed -n 's/^StartupWMClass=//p' "$root/share/applications/$app_id.desktop")
grep -q "\"$wm\"" <<<"$wm_class" || fail "StartupWMClass $wm is not in $wm_class"
# Painted: the page's many colours, not a blank window.
colours=0
for _ in $(seq 1 100); do
    import -window "$xid" "$work/window.png" 2>/dev/null || true
    colours=$(convert "$work/window.png" -format '%k' info: 2>/dev/null || echo 0)
    ((colours > 50)) && break
    sleep 0.2
done
((colours > 50)) || fail "the window did not paint ($colours colours)"
echo "window $xid painted with $colours colours"
"$root/bin/quillbox" --quit
wait "$app_pid" || fail "the app exited with $?"
app_pid=""
echo "OK"
