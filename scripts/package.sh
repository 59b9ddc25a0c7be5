#!/usr/bin/env bash
# Builds the Debian packages tamzo-client and tamzo-node (and their -dbgsym packages) into
# build/package/ with debian/rules: installs what is missing, then a Release build with Debian's
# flags (dpkg-buildflags, every hardening feature) in build/package/tree.
#
# Two runs on one commit give the same bytes: the dates inside (file times, the man pages')
# come from the last commit, not the clock.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi
# Without it (a copy of the sources without their history), debhelper takes the date of the
# changelog's last entry.
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc)}

debian/rules clean
rm -rf build/package
mkdir -p build/package
debian/rules binary TAMZO_DEB_DIR=build/package
debian/rules clean >/dev/null
ls -l build/package/*.deb
