#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every test:
#  - the lints (tests/lint/: include layers, formatting),
#  - a short fuzz smoke of every reader of outside input (clang 16, ASan + UBSan),
#  - the unit and end-to-end suites under AddressSanitizer + UBSan, built in the same tree as
#    the fuzz targets and from the same objects,
#  - the mining tests under ThreadSanitizer,
#  - the Debian packages as scripts/package.sh makes them: contents and control fields, lintian,
#    the programs and man pages from an unpacked root, Tab completion in bash, fish and zsh,
#  - the Windows client, cross-compiled with mingw-w64: its unit tests and the end-to-end suites
#    against it under Wine, with the Linux build's tamzo-node as the nodes,
#  - the unit and end-to-end suites on the Release build (last, so its summary closes the run).
# Each stage says how long it took, and the run ends with the list.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
timings=()
stage_name=""
stage() {  # stage NAME: closes the running stage's clock and starts NAME's
    local now
    now=$(date +%s)
    [ -n "$stage_name" ] && timings+=("$(printf '%5d s  %s' $((now - stage_start)) "$stage_name")")
    stage_name=$1
    stage_start=$now
    [ -n "$stage_name" ] && echo "== $stage_name"
    return 0
}

stage "install what is missing"
scripts/install-deps.sh

stage "lints"
scripts/lint.sh

stage "fuzz smoke (build and run)"
scripts/fuzz.sh "${TAMZO_FUZZ_SECONDS:-10}"

# The tsan preset builds the mining tests alone, the only ones it runs (TAMZO_TESTS_ONLY). The
# Windows build comes after the release build, whose tamzo-node its end-to-end suites use.
for preset in asan tsan release windows; do
    stage "$preset build"
    cmake --preset "$preset" -G Ninja >/dev/null
    cmake --build --preset "$preset"
done

# The end-to-end tests spend most of their time waiting (on time limits, fake nodes, prompts,
# mining runs of a set length): with one entry per core the cores were busy less than half the
# time, so CTest runs two entries per core.
tests_at_once=$((2 * jobs))
stage "AddressSanitizer + UBSan tests"
ctest --preset asan -j "$tests_at_once"
stage "ThreadSanitizer tests (mining)"
ctest --preset tsan -j "$tests_at_once" --no-tests=ignore
stage "Windows tests (Wine)"
ctest --preset windows -j "$tests_at_once"
stage "Debian packages (build)"
scripts/package.sh >/dev/null
stage "Debian packages (tests)"
TAMZO_PACKAGES=$PWD/build/package /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/packaging
stage "Release tests"
ctest --preset release -j "$tests_at_once"
stage ""

echo "== Stages"
printf '%s\n' "${timings[@]}"
