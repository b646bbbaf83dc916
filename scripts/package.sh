#!/usr/bin/env bash
# Sets up, builds and packs the app into a Debian package:
# build/quillbox_<version>_<arch>.deb (install it with `apt install ./build/quillbox_*.deb`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
(cd build && cpack -G DEB)
ls build/*.deb
