#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, ASan + UBSan, in the asan preset's tree, which the unit
# tests share) and runs each for SECONDS (default 60) on a scratch copy of its seed corpus, so the
# corpora in the repository stay as committed. The targets run side by side, one per core; each
# is one process that keeps one core busy for its SECONDS.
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

fuzz_one() {  # fuzz_one TARGET: its status is the fuzzer's
    local t=$1
    mkdir -p "$scratch/$t"
    if [ -d "fuzz/corpus/$t" ]; then cp -r "fuzz/corpus/$t/." "$scratch/$t/"; fi
    "build/asan/fuzz/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix="$scratch/$t-" "$scratch/$t" 2>"$scratch/$t.log"
}

# Every target runs to its end even when another fails, so one run names every finding.
declare -A running=()
failed=()
finish_one() {  # waits for one running target and notes whether it failed
    local pid status=0
    wait -n -p pid "${!running[@]}" || status=$?
    [ "$status" -eq 0 ] || failed+=("${running[$pid]}")
    unset "running[$pid]"
}
for t in "${targets[@]}"; do
    [ ${#running[@]} -lt "$(nproc)" ] || finish_one
    echo "fuzz: $t for ${seconds}s"
    fuzz_one "$t" &
    running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done

for t in "${failed[@]}"; do
    tail -n 40 "$scratch/$t.log"
    mkdir -p build/fuzz-findings && cp "$scratch/$t"-* build/fuzz-findings/ 2>/dev/null || true
    echo "fuzz: $t found a failure (inputs kept in build/fuzz-findings)" >&2
done
[ ${#failed[@]} -eq 0 ] || exit 1
echo "fuzz: ${#targets[@]} targets ran clean"
