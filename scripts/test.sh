#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test:
#  - a short fuzz smoke of every reader of outside input (clang 16, ASan + UBSan),
#  - the unit and end-to-end suites under AddressSanitizer + UBSan,
#  - the mining tests under ThreadSanitizer,
#  - the Debian packages made from the Release build: contents, lintian, the programs and man
#    pages from an unpacked root, Tab completion in bash, fish and zsh,
#  - the unit and end-to-end suites on the Release build (last, so its summary closes the run).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/install-deps.sh

scripts/fuzz.sh "${TAMZO_FUZZ_SECONDS:-10}"

# ThreadSanitizer only runs the mining tests: they need the node, but no benchmarks.
declare -A targets=([tsan]="--target tamzo-unit tamzo-client tamzo-node")
for preset in asan tsan release; do
    echo "== $preset build"
    cmake --preset "$preset" -G Ninja >/dev/null
    cmake --build --preset "$preset" ${targets[$preset]:-}
done

echo "== AddressSanitizer + UBSan"
ctest --preset asan -j "$jobs"
echo "== ThreadSanitizer (mining)"
ctest --preset tsan -j "$jobs" --no-tests=ignore
echo "== Debian packages"
# Packaged from the Release tree just built: `cpack -G DEB` works in any build folder, and the
# packaging stage then costs no second compilation.
packages=build/release/packages
rm -rf "$packages"
(cd build/release && cpack -G DEB -B "$PWD/packages" >/dev/null)
TAMZO_PACKAGES=$PWD/$packages /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/packaging
echo "== Release"
ctest --preset release -j "$jobs"
