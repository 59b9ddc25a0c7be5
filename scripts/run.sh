#!/usr/bin/env bash
# The run command: installs what is missing, builds (Release) and shows the client at work.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build --preset release --target tamzo-client
client=build/release/tamzo-client

step() {
    printf '\n$ tamzo-client %s\n' "$*"
    "$client" "$@"
}

one=0000000000000000000000000000000000000000000000000000000000000001
step --version
step tool hash
step tool hash -m "$one"
step tool gen-key
step tool gen-pair
step tool get-public -k "$one"
phrase=$("$client" tool gen-seed)
printf '\n$ tamzo-client tool gen-seed\n%s\n' "$phrase"
step tool gen-wallets -s "$phrase" -c 3
key=$("$client" tool gen-key)
message=$("$client" tool hash -m "$one" -m "$key")
signature=$("$client" tool build-signature -m "$message" -k "$key")
printf '\n$ tamzo-client tool build-signature -m %s -k %s\n%s\n' "$message" "$key" "$signature"
step tool extract-public -m "$message" -s "$signature"
step tool get-public -k "$key"
