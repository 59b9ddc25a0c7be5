"""The whole flow of a user against a real tamzo-node: mine, confirm, balance, send, split,
merge, with the balances after each step, and the ledger kept across a restart of the node."""
import json
import os
import re
import signal
import time

import pexpect
import pytest

from build_info import patience, wait_until
from conftest import create_account, spawn
from local_node import NODE, LocalNode
from net_account import PASSWORD, ok, set_nodes, wallets
from protocol import symbol

pytestmark = pytest.mark.skipif(not NODE, reason="TAMZO_NODE names no tamzo-node binary")

# Low enough for a few coins a second even in a debug build; the node takes new coins from this
# order on, so fee coins (of exactly this order) sit at its minimum.
FEE_ORDER = 16
LINE = re.compile(r"(New coin mined|Coin confirmed): ([A-Z]\d+)-([0-9A-F]{64})")


def counts(coin_map):
    return {order: len(coins) for order, coins in coin_map.items() if coins}


class Mining:
    """A mining run in a pseudo-terminal, stopped by an interrupt as a user stops it."""

    def __init__(self, env, wallet, threads):
        self.child = spawn(["mining", "-w", wallet, "-f", symbol(FEE_ORDER), "-t", str(threads)],
                           env, timeout=5)
        self.child.expect_exact("Password: ")
        self.child.sendline(PASSWORD)
        self.events = []

    def wait_for(self, done, what, timeout=90):
        limit = patience(timeout)
        deadline = time.monotonic() + limit
        while not done(self.events):
            assert time.monotonic() < deadline, \
                f"gave up after {limit:g} s waiting for {what}; lines so far: {self.events}"
            try:
                self.child.expect(LINE, timeout=1)
                self.events.append(self.child.match.groups())
            except pexpect.TIMEOUT:
                pass  # a quiet second is no failure; an ended run is an EOF, and fails

    def stop(self):
        """Interrupts the run and keeps the lines it printed up to then."""
        self.child.kill(signal.SIGINT)
        self.child.expect(pexpect.EOF, timeout=patience(20))
        self.events += LINE.findall(self.child.before)
        self.child.close()

    def coins(self, kind):
        return [(sym, coin) for k, sym, coin in self.events if k == kind]


def read_cache(env):
    with open(os.path.join(env["HOME"], ".tamzo-client", "coins.cache")) as f:
        return {int(order): set(coins) for order, coins in json.load(f).items()}


def balance(env, wallet, *flags):
    return ok(["api", "balance", "-w", wallet, *flags], env)


def expect_balances(env, node, wallet):
    """The client's three forms of the balance agree with what the node holds."""
    held = node.coins(wallet)
    total = sum(len(coins) << order for order, coins in held.items())
    assert balance(env, wallet) == [f"{total} A"]
    by_order = sorted(counts(held).items(), reverse=True)
    assert balance(env, wallet, "-c") == (
        [f"{symbol(o)}\t{n}" for o, n in by_order] if by_order else ["Empty."])
    detailed = balance(env, wallet, "-d")
    expected = [f"{symbol(o)}\t{coin}" for o, coins in sorted(held.items(), reverse=True)
                for coin in coins]
    assert sorted(detailed) == (sorted(expected) if expected else ["Empty."])
    return counts(held)


def transfer(env, *args):
    assert ok(["api", *args], env) == ["Transaction request has been sent."]


def test_mine_confirm_send_split_merge(client_env, tmp_path):
    env = client_env
    create_account(env, PASSWORD)
    miner, friend = wallets(env)[:2]
    node = LocalNode(tmp_path, min_order=FEE_ORDER, state="ledger.json")
    try:
        set_nodes(env, node.urls)

        # Mine until there are coins to send and fee coins to pay with, three of each.
        run = Mining(env, miner, threads=1)
        run.wait_for(lambda events: sum(1 for k, s, _ in events if s == symbol(FEE_ORDER)) >= 3
                     and sum(1 for k, s, _ in events if s != symbol(FEE_ORDER)) >= 3,
                     "three fee coins and three coins to send")
        run.stop()
        mined = read_cache(env)
        assert all(coin[:32] == miner[:32] for coins in mined.values() for coin in coins)
        assert min(mined) >= FEE_ORDER
        sendable = {c for order, coins in mined.items() if order > FEE_ORDER for c in coins}
        pairs = min(len(sendable), len(mined.get(FEE_ORDER, ())))

        # A new run submits at once (its first pass does not wait), and the one after that
        # confirms at once what the first brought in. (The first run may have sent a pair
        # already, which the second then confirms.)
        submit = Mining(env, miner, threads=0)
        wait_until(lambda: sum(len(c) for c in node.coins(miner).values()) == pairs,
                   f"the node to hold the {pairs} coins sent", interval=0.2)
        submit.stop()
        held = node.coins(miner)
        assert {c for coins in held.values() for c in coins} <= sendable
        confirm = Mining(env, miner, threads=0)
        earlier = submit.coins("Coin confirmed")
        confirm.wait_for(lambda events: len(earlier) + len(events) == 2 * pairs,
                         f"both coins of each of the {pairs} pairs confirmed")
        confirm.stop()
        confirmed = dict((coin, sym) for sym, coin in earlier + confirm.coins("Coin confirmed"))
        assert len(confirmed) == 2 * pairs
        for order, coins in held.items():
            for coin in coins:
                assert confirmed.pop(coin) == symbol(order)
                assert node.info(coin) == (200, {"owner": miner, "order": order, "counter": 1})
        # What is left are the fee coins, burned.
        assert len(confirmed) == pairs
        for coin, sym in confirmed.items():
            assert sym == symbol(FEE_ORDER)
            assert node.info(coin)[1]["owner"] == "0" * 64
        wait_until(lambda: not any(c in coins for coins in read_cache(env).values()
                                   for c in held),
                   "the confirmed coins to leave the cache", interval=0.2)

        before = expect_balances(env, node, miner)
        assert expect_balances(env, node, friend) == {}

        # Send the highest coin to the friend, paying with the lowest.
        high, low = max(before), min(before)
        transfer(env, "send", "-w", miner, "-a", friend, "-c", symbol(high), "-f", symbol(low))
        after = expect_balances(env, node, miner)
        expected = dict(before)
        expected[high] -= 1
        expected[low] -= 1
        assert after == {o: n for o, n in expected.items() if n}
        assert expect_balances(env, node, friend) == {high: 1}
        (sent,) = node.coins(friend)[high]
        assert node.info(sent)[1] == {"owner": friend, "order": high, "counter": 2}

        # Split a coin of order k, then one of its halves; merging gives a k back, and the
        # value of the wallet never changes on the way.
        k = max(after)
        value = sum(n << o for o, n in after.items())
        for step in [["split", "-c", symbol(k)], ["split", "-c", symbol(k - 1)],
                     ["merge", "-c", symbol(k)]]:
            transfer(env, step[0], "-w", miner, *step[1:])
            now = expect_balances(env, node, miner)
            assert sum(n << o for o, n in now.items()) == value, step
        assert now == after
        assert expect_balances(env, node, friend) == {high: 1}
        final = {wallet: node.coins(wallet) for wallet in (miner, friend)}
    finally:
        assert node.stop(signal.SIGTERM) == 0

    # The saved ledger comes back with a restarted node.
    with LocalNode(tmp_path, min_order=FEE_ORDER, state="ledger.json") as again:
        assert {wallet: again.coins(wallet) for wallet in final} == final
