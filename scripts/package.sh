#!/usr/bin/env bash
# Builds the Debian packages tamzo-client and tamzo-node (Release, Debian's hardening flags) into
# build/package/: installs what is missing, then configures, builds and packages in one workflow.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
rm -f build/package/*.deb
cmake --workflow --preset package
ls -l build/package/*.deb
