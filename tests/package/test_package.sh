#!/usr/bin/env bash
# Validates the desktop entry and the metainfo, checks the .deb's dependencies
# and files (the documents and notices among them), unpacks it and starts the
# unpacked binary on the display: its settings window appears and paints.
# Usage: test_package.sh BUILD_DIR SOURCE_DIR DEB_DIR (inside tests/support/with-desktop.sh;
# DEB_DIR holds the .deb of build_deb.sh)
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
deb=$(ls "$3"/quillbox_*.deb)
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
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# From dpkg-shlibdeps: the libraries the binary links, with versions.
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libcurl4 libayatana-appindicator3-1 libc6; do
    grep -q "$lib (>= " <<<"$depends" || fail "$lib is not among the dependencies"
done
# What no linked library pulls in: Tesseract and espeak-ng (loaded at their
# first use), Tesseract's English pack and its script detection.
for pack in libtesseract5 libespeak-ng1 tesseract-ocr-eng tesseract-ocr-osd; do
    grep -qE "(^|, )$pack(,|$)" <<<"$depends" || fail "$pack is not among the dependencies"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == *speech-dispatcher* ]] || fail "speech-dispatcher is not recommended"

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

echo "== documents and notices"
doc="$root/share/doc/quillbox"
# The changelog's latest entry is this package's version.
[[ "$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" == "$(dpkg-deb -f "$deb" Version)" ]] ||
    fail "changelog.gz does not start with the package's version"
dpkg-deb -f "$deb" Description | sed -n 2p | grep -q . || fail "no extended description"
# The copyright file: DEP-5, the app's own MIT license first, then every
# package the pages bundle and what the host compiles in, each with a license text.
/usr/bin/python3 - "$doc/copyright" <<'PY' || fail "the copyright file"
import sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as f:
    c = Copyright(f, strict=True)
files = [p for p in c.all_files_paragraphs()]
assert files[0].files == ("*",) and files[0].license.synopsis == "MIT", files[0]
named = {p.files[0]: p for p in files[1:]}
for pattern in ["ui/node_modules/%s/*" % n for n in
                ("react", "react-dom", "scheduler", "zustand", "react-hot-toast", "goober", "lucide-react")] + ["nlohmann/*"]:
    assert pattern in named, pattern
for pattern in ("ui/node_modules/vitest/*", "ui/node_modules/jsdom/*", "ui/node_modules/typescript/*"):
    assert pattern not in named, pattern
for p in files:
    assert p.copyright and p.license.synopsis and len(p.license.text) > 100, p.files
print(len(files), "Files paragraphs")
PY
# The manual page: every flag of --help is there, and man renders it without a warning.
MANWIDTH=80 man --warnings -l "$root/share/man/man1/quillbox.1.gz" >"$work/man.txt" 2>"$work/man.err"
[[ ! -s "$work/man.err" ]] || { cat "$work/man.err"; fail "man warns"; }
for flag in $("$root/bin/quillbox" --help | grep -Eo '^  --[a-z-]+'); do
    grep -q -- "$flag" "$work/man.txt" || fail "the manual page lacks $flag"
done
for section in ACTIONS OPTIONS DIAGNOSIS FILES ENVIRONMENT; do
    grep -q "^$section" "$work/man.txt" || fail "the manual page has no $section"
done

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
