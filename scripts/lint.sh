#!/bin/sh
# Runs every lint of tests/lint/ (the lint-* scripts, one rule each) and fails if any fails,
# after running them all so that one run shows every broken rule. Each lint prints the offending
# places as FILE:LINE with the rule they break.
set -u
cd "$(dirname "$0")/.."

failed=""
for lint in tests/lint/lint-*; do
    [ -x "$lint" ] || { echo "$lint is not executable"; failed="$failed $lint"; continue; }
    if ! output=$("$lint" 2>&1); then
        echo "== $lint failed:"
        printf '%s\n' "$output"
        failed="$failed $lint"
    fi
done
if [ -n "$failed" ]; then
    echo "Lints failed:$failed"
    exit 1
fi
echo "Lints passed: $(ls tests/lint/lint-* | wc -l)"
