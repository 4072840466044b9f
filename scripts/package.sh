#!/usr/bin/env bash
# Builds the Debian package of the viewer and pelmora-cli: build/pelmora_<version>_<arch>.deb.
# Install it with: sudo apt-get install ./build/pelmora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The web page goes into the package too.
bash scripts/web.sh >/dev/null
# cpack installs the build into a staging folder, strips the programs, lets dpkg-shlibdeps
# work out Depends from the libraries they link, and packs the result.
(cd build && cpack -G DEB)
ls build/pelmora_*.deb
