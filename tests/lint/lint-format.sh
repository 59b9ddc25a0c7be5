#!/bin/sh
# Every C++ file of the repository is formatted as the repository's .clang-format says, by
# Debian 12's clang-format (version 14): another version formats some constructs differently, so
# it would report lines that are right, or miss lines that are not.
set -eu
cd "$(dirname "$0")/../.."

if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format not found; scripts/install-deps.sh installs it"
    exit 1
fi
version=$(clang-format --version)
case "$version" in
    *" version 14."*) ;;
    *) echo "clang-format 14 formats this repository; found: $version"; exit 1 ;;
esac

# Untracked files too, so that a new file is checked before it is added.
list=$(mktemp)
trap 'rm -f "$list"' EXIT
git ls-files -z --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' '*.inc' '*.ipp' >"$list"
# --dry-run --Werror prints each misformatted place as FILE:LINE:COLUMN with the rule's name.
if ! xargs -0 -r clang-format --style=file --dry-run --Werror <"$list" 2>&1; then
    echo "clang-format -i FILE formats a file as the repository wants it"
    exit 1
fi
