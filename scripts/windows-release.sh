#!/usr/bin/env bash
# Builds the Windows client (cross-compiled with mingw-w64, Release, stripped) and packs
# build/windows-release/tamzo-client-<version>-windows-x86_64.zip: the exe, LICENSE, a short
# README for Windows users and SHA256SUMS. Two runs on one commit give the same bytes: the exe
# carries no time stamp, and the archive's dates come from SOURCE_DATE_EPOCH (the last commit's
# date unless the caller sets it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "SOURCE_DATE_EPOCH is not set and there is no git history to take it from" >&2
    exit 1
fi
export SOURCE_DATE_EPOCH

cmake --preset windows-release >/dev/null
cmake --build --preset windows-release
/usr/bin/python3 scripts/windows-zip.py build/windows-release
