#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, ASan + UBSan, in the asan preset's tree, which the unit
# tests share) and runs each for SECONDS (default 60) on a scratch copy of its seed corpus, so the
# corpora in the repository stay as committed.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
cmake --preset asan -G Ninja >/dev/null
cmake --build --preset asan --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for t in fuzz/*_fuzz.cpp; do targets+=("$(basename "$t" _fuzz.cpp)"); done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t"
    [ -d "fuzz/corpus/$t" ] && cp -r "fuzz/corpus/$t/." "$scratch/$t/"
    echo "fuzz: $t for ${seconds}s"
    "build/asan/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix="$scratch/$t-" "$scratch/$t" 2>"$scratch/$t.log" || {
        tail -n 40 "$scratch/$t.log"
        mkdir -p build/fuzz-findings && cp "$scratch/$t"-* build/fuzz-findings/ 2>/dev/null || true
        echo "fuzz: $t found a failure (inputs kept in build/fuzz-findings)" >&2
        exit 1
    }
done
echo "fuzz: ${#targets[@]} targets ran clean"
