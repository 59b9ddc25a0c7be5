#!/usr/bin/env bash
# Installs the Debian packages that a task needs; idempotent: when everything is present it only
# checks and returns.
#   scripts/install-deps.sh          everything: build, tests, benchmarks, fuzzing, packaging,
#                                    the Windows build
#   scripts/install-deps.sh client   the client alone (the `install` preset)
#   scripts/install-deps.sh package  the Debian packages of the client and the node
#   scripts/install-deps.sh windows  the Windows client's zip (scripts/windows-release.sh)
set -euo pipefail

client=(build-essential cmake ninja-build pkg-config
        libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev)
# debian/rules (debhelper) builds the packages, the node with cpp-httplib, one kernel with
# clang; git dates them from the last commit.
package=("${client[@]}" libcpp-httplib-dev clang-16 debhelper git)
# The checks of the packages: lintian, the man pages through man, completion in three shells.
checks=(lintian man-db groff-base bash-completion zsh fish)
# Tests and benchmarks: the fuzzers' clang runtime, the referees (libsodium, the cryptography
# package), Valgrind's memcheck for the constant-time check, pytest and pexpect, and
# clang-format for the format lint.
# The Windows build (the windows preset): the mingw-w64 cross compiler with POSIX threads, Wine
# to run its tests, and GoogleTest's source, which that build compiles with the cross compiler.
# Wine's bcrypt.dll encrypts through GnuTLS, which its package only recommends.
windows=(g++-mingw-w64-x86-64-posix wine64 libgnutls30 googletest)
# The Windows release: the cross compiler, clang for the kernels it builds (the windows-release
# preset's TAMZO_KERNEL_COMPILER), the header-only libraries, git for the date.
windows_release=(cmake ninja-build g++-mingw-w64-x86-64-posix clang-16 nlohmann-json3-dev
                 libcli11-dev git python3)
everything=("${package[@]}" "${checks[@]}" "${windows[@]}" libclang-rt-16-dev clang-format
            libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev valgrind
            python3 python3-pytest python3-pexpect python3-cryptography)

case "${1:-}" in
    "") packages=("${everything[@]}") ;;
    client) packages=("${client[@]}") ;;
    package) packages=("${package[@]}") ;;
    windows) packages=("${windows_release[@]}") ;;
    *) echo "usage: $0 [client|package|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
