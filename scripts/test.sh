#!/usr/bin/env bash
# The test command: installs what is missing, builds (Release) and runs every test: the
# GoogleTest units and the end-to-end suites, through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build --preset release
ctest --preset release -j "$(nproc)"
