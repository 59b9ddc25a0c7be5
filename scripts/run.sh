#!/usr/bin/env bash
# The run command: installs what is missing, builds (Release), starts a local network
# (tamzo-node on the client's built-in node addresses) and runs a whole session of the client
# against it, as a user would: account, wallets, mining until coins are confirmed, balances,
# a send with a fee and a split.
#   scripts/run.sh             the Linux client
#   scripts/run.sh --windows   the Windows client, cross-compiled, under Wine, against the same
#                              local network (the Linux tamzo-node)
set -euo pipefail
cd "$(dirname "$0")/.."

windows=no
case "${1:-}" in
    "") ;;
    --windows) windows=yes ;;
    *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake --preset release -G Ninja >/dev/null
cmake --build --preset release
client=$PWD/build/release/tamzo-client
node=$PWD/build/release/node/tamzo-node
wine=()
if [ $windows = yes ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target tamzo-client tamzo-launch
    client=$PWD/build/windows/tamzo-client.exe
    prefix=$PWD/build/windows/wine
    cmake/wine-run.sh "$prefix" --start
    wine=(--wine "$prefix" --launcher "$PWD/build/windows/tamzo-launch.exe")
fi

# Mining fee: coins of order 22 (C4) come a few a second on two threads of a current CPU.
fee=${TAMZO_SESSION_FEE:-C4}
# New coins enter the ledger from order 12 on, well below the fee order.
min_order=12

session=$(mktemp -d "${TMPDIR:-/tmp}/tamzo-session.XXXXXX")
"$node" --min-order "$min_order" --state "$session/node-ledger.json" \
    >"$session/node.out" 2>"$session/node.log" &
node_pid=$!
stop_node() {
    if kill -0 "$node_pid" 2>/dev/null; then
        kill -INT "$node_pid"
        wait "$node_pid" || true
    fi
}
trap stop_node EXIT

for _ in $(seq 100); do
    [ "$(grep -c '^Listening on ' "$session/node.out")" -ge 3 ] && break
    if ! kill -0 "$node_pid" 2>/dev/null; then
        echo "tamzo-node did not start:" >&2
        cat "$session/node.log" >&2
        exit 1
    fi
    sleep 0.1
done
echo
echo "Local network: tamzo-node --min-order $min_order (pid $node_pid)"
sed 's/^/  /' "$session/node.out"
echo "Session home: $session"

HOME="$session" /usr/bin/python3 scripts/session.py --client "$client" --fee "$fee" --threads 2 \
    "${wine[@]}"

stop_node
trap - EXIT
echo
echo "The local network has been stopped; its ledger is $session/node-ledger.json and its"
echo "request log $session/node.log."
echo "The account lives in $session/.tamzo-client/appdata.aes (its password is in"
echo "$session/session-password);"
if [ $windows = yes ]; then
    # Quoted as a shell reads it back: the Windows paths' backslashes stay.
    printf 'to use it:'
    printf ' %q' "$PWD/cmake/wine-run.sh" "$prefix" "$PWD/build/windows/tamzo-launch.exe" \
        "USERPROFILE=Z:${session//\//\\}" -- "Z:${client//\//\\}" wallet list
    printf '\n'
else
    echo "to use it: HOME=$session $client wallet list"
fi
