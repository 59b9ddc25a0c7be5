"""The mining command against fake nodes: start-up refusals, submission and confirmation of a
preloaded cache, mined coins, and a cache that survives being killed at any moment."""
import json
import os
import pathlib
import pwd
import random
import re
import resource
import secrets
import shutil
import signal
import subprocess
import tempfile
import time

import pexpect
import pytest

import windows_client
from build_info import SANITIZERS, WINDOWS, patience, wait_until
from conftest import (ADDRESS_SPACE_LIMIT, CLIENT, as_lf, echo_is, finish, home_env, make_home,
                      only_on_linux, run, shown_path, spawn, take_folder_lock, write_account)
from fake_node import Reply, SilentNode, dead_url, dead_urls
from local_node import NODE, LocalNode
from protocol import (COIN_INFO, ZERO, account_record, coin_in_range, coin_info, coin_order,
                      coin_outside_range, hex64, symbol, transfer_message)

PASSWORD = "miner pw"
LINE = re.compile(r"(New coin mined|Coin confirmed): ([A-Z])(\d+)-([0-9A-F]{64})$")


# --- account, cache and the running miner ----------------------------------------------------

def new_wallet():
    key = hex64(secrets.randbits(250))
    result = run(["tool", "get-public", "-k", key])
    assert result.returncode == 0, result.stderr
    return result.stdout.strip(), key


def cache_file(home):
    return home / ".tamzo-client" / "coins.cache"


def write_cache(home, coin_map, indent=None):
    cache_file(home).parent.mkdir(exist_ok=True)
    separators = (",", ":") if indent is None else (" ,", " : ")
    cache_file(home).write_text(json.dumps(coin_map, separators=separators, indent=indent))


def read_cache(home):
    """Reads the cache strictly: one compact JSON object of decimal orders to arrays of hex
    coins; returns {order: set of coins}."""
    text = cache_file(home).read_text()
    assert not re.search(r"\s", text), "the cache is written compact"

    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        assert len(keys) == len(set(keys)), text
        return dict(pairs)

    data = json.loads(text, object_pairs_hook=no_duplicates)
    assert isinstance(data, dict)
    coins = {}
    for order, values in data.items():
        assert re.fullmatch(r"0|[1-9]\d*", order) and int(order) < 2 ** 64, order
        assert isinstance(values, list)
        assert all(isinstance(v, str) and re.fullmatch(r"[0-9A-F]{64}", v) for v in values)
        coins[int(order)] = set(values)
    return coins


class Miner:
    """A running `mining` command in a pseudo-terminal, with the password given. The output is
    parsed as it comes (a run at a low fee prints thousands of lines a second): the coin lines,
    the "Error: " lines, and the last stretch of raw text for messages."""

    RECENT = 1 << 16

    def __init__(self, env, args, command=None, preexec_fn=None):
        """`command` runs the client through a wrapper (its last word is the client itself)."""
        if command is None:
            self.child = spawn(["mining", *args], env, timeout=30)
        else:
            self.child = pexpect.spawn(command[0], [*command[1:], "mining", *args], env=env,
                                       timeout=patience(30), encoding="utf-8",
                                       preexec_fn=preexec_fn)
        self.child.expect_exact("Password: ")
        self.child.sendline(PASSWORD)
        self.recent = ""
        self.received = 0
        self.errors = []
        # Lines on the run's saves that are no failure ("The coin cache ... is saved again.").
        self.notes = []
        self.sanitizer_report = False
        self._partial = ""
        self._lines = []
        self._mined = []

    @property
    def output(self):
        """The last stretch of what the run printed."""
        return self.recent

    def _feed(self, text):
        self.received += len(text)
        self.recent = (self.recent + text)[-self.RECENT:]
        if "Sanitizer" in self.recent or "runtime error" in self.recent:
            self.sanitizer_report = True
        *complete, self._partial = (self._partial + text).split("\n")
        for line in complete:
            # The Linux terminal's CR LF; the Windows client's output is as it wrote it.
            line = line if WINDOWS else line.strip("\r")
            match = LINE.search(line)
            if match:
                kind, symbol_, coin = match[1], match[2] + match[3], match[4]
                self._lines.append((kind, symbol_, coin))
                if kind == "New coin mined":
                    self._mined.append((symbol_, coin))
            elif line.startswith("Error: "):
                self.errors.append(line)
            elif line.startswith("The coin cache "):
                self.notes.append(line)

    def _read(self, timeout):
        try:
            self._feed(self.child.read_nonblocking(1 << 16, timeout=timeout))
        except pexpect.TIMEOUT:
            pass
        except pexpect.EOF:
            return False
        return True

    def drain(self, quiet=0.3, timeout=60):
        """Reads until the run has printed nothing for `quiet` seconds (or has ended); fails
        when it is still printing at the deadline."""
        limit = patience(timeout)
        deadline = time.monotonic() + limit
        while True:
            before = self.received
            if not self._read(quiet):
                return
            if self.received == before:
                return
            assert time.monotonic() < deadline, \
                f"gave up after {limit:g} s waiting for the run to fall quiet; last output: " \
                f"{self.recent[-2000:]!r}"

    def wait_for(self, done, what, timeout=60):
        """`what` names what is awaited, or is a function that tells how far it got."""
        limit = patience(timeout)
        deadline = time.monotonic() + limit
        while not done():
            assert time.monotonic() < deadline, \
                f"gave up after {limit:g} s waiting for " \
                f"{what() if callable(what) else what}; last output: {self.recent[-2000:]!r}"
            assert self._read(0.1), f"mining ended while waiting for {what}: {self.recent!r}"

    def kill(self):
        """SIGKILL, as mining never ends by itself; returns every line it printed."""
        self.child.kill(signal.SIGKILL)
        limit = patience(60)
        deadline = time.monotonic() + limit
        while self._read(2):
            assert time.monotonic() < deadline, \
                f"gave up after {limit:g} s waiting for the end of the killed run's output"
        self.child.close(force=True)
        # Sanitizer builds report on standard error, which shares the terminal.
        assert not self.sanitizer_report, self.recent
        return self.lines()

    def lines(self):
        return self._lines

    def mined(self):
        return self._mined

    def confirmed(self):
        return [(sym, coin) for kind, sym, coin in self._lines if kind == "Coin confirmed"]


# --- start-up ----------------------------------------------------------------------------------

@pytest.mark.parametrize("args", [
    ["-w", "XYZ", "-f", "A1"],
    ["-w", "0" * 63, "-f", "A1"],
    ["-w", "{W}", "-a", "12345", "-f", "A1"],
    ["-w", "{W}", "-f", "A"],
    ["-w", "{W}", "-f", "A-1"],
    ["-w", "{W}", "-f", "A18446744073709551616"],
    ["-w", "{W}", "-f", "B3"],
    ["-w", "{W}", "-f", "A0"],
], ids=["wallet not hex", "wallet short", "address short", "fee without number",
        "fee negative", "fee too large", "fee rounded", "fee of no order"])
def test_unreadable_arguments_fail_before_the_password(client_env, home, args):
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    write_cache(home, {"3": []})
    before = cache_file(home).read_bytes()
    result = run(["mining", *[a.replace("{W}", wallet) for a in args]], env=client_env,
                 timeout=30)
    assert result.returncode == 1
    assert result.stderr.startswith("Error: ") and result.stderr.count("\n") == 1
    assert "Password" not in result.stdout
    assert cache_file(home).read_bytes() == before


def expect_end(child):
    child.expect(pexpect.EOF)
    output = as_lf(child.before)
    child.close()
    assert "Sanitizer" not in output and "runtime error" not in output, output
    return child.exitstatus, output


CORRUPT_CACHES = {
    "empty file": "",
    "not an object": "[]",
    "bad key": '{"x1":[]}',
    "negative key": '{"-1":[]}',
    "bad hex": '{"3":["' + "G" * 64 + '"]}',
    "short hex": '{"3":["' + "A" * 63 + '"]}',
    "trailing text": '{"3":[]}x',
    "cut short": '{"3":["' + "A" * 64 + '"]',
}


@pytest.mark.parametrize("name", list(CORRUPT_CACHES))
def test_corrupt_cache_ends_before_any_thread(client_env, home, fake_nodes, name):
    node = fake_nodes()
    node.coin_infos({}).accept()
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, [node.url]))
    cache_file(home).parent.mkdir(exist_ok=True)
    cache_file(home).write_text(CORRUPT_CACHES[name])
    child = spawn(["mining", "-w", wallet, "-f", "A1", "-t", "1"], client_env)
    child.expect_exact("Password: ")
    child.sendline(PASSWORD)
    status, output = expect_end(child)
    assert status == 1
    assert "Error: " in output and "New coin mined" not in output
    assert cache_file(home).read_text() == CORRUPT_CACHES[name]
    assert node.requests == []


@pytest.mark.parametrize("case", ["no account", "wrong password", "empty appdata",
                                  "unknown wallet", "lower-case wallet"])
def test_account_refusals(client_env, home, fake_nodes, case):
    node = fake_nodes()
    wallet, key = new_wallet()
    other, other_key = new_wallet()
    if case != "no account":
        write_account(home, PASSWORD,
                      account_record({other: other_key}, [node.url],
                                     seed=ZERO if case == "empty appdata" else None))
    if case != "unknown wallet":
        wallet = other
    if case == "lower-case wallet":
        wallet = wallet.lower()
    write_cache(home, {"1": []})
    child = spawn(["mining", "-w", wallet, "-f", "A1", "-t", "1"], client_env)
    child.expect_exact("Password: ")
    child.sendline("wrong" if case == "wrong password" else PASSWORD)
    status, output = expect_end(child)
    if case in ("unknown wallet", "lower-case wallet"):
        assert (status, output.strip()) == (0, "Wallet not found.")
    elif case == "empty appdata":
        assert status == 1
        assert output.strip() == 'Error: Custom { kind: Other, error: "empty appdata" }'
    else:
        assert status == 1 and "Error: " in output
    assert cache_file(home).read_text() == '{"1":[]}'
    assert node.requests == []


# --- submission and confirmation -----------------------------------------------------------

@pytest.mark.parametrize("receiver_given", [True, False], ids=["receiver", "no receiver"])
def test_preloaded_cache_without_miners(client_env, home, fake_nodes, receiver_given):
    wallet, key = new_wallet()
    receiver = new_wallet()[0] if receiver_given else wallet
    fee_coin, to_send, recorded, lower = (coin_in_range(wallet) for _ in range(4))
    foreign = coin_outside_range(wallet)
    first, second = fake_nodes(2)
    # The first live node knows `to_send` with counter 0, which settles it: the second node,
    # which would say 5, is not asked about it. Only the second knows `recorded`; the first
    # answers a server error for it, which is no answer.
    first.coin_infos({to_send: (wallet, 7, 0), fee_coin: (wallet, 5, 0)},
                     unknown_status=500).accept()
    second.coin_infos({to_send: (wallet, 7, 5), recorded: (wallet, 12, 3),
                       fee_coin: (wallet, 5, 0)}).accept()
    write_account(home, PASSWORD,
                  account_record({wallet: key}, [dead_url(), first.url, second.url]))
    write_cache(home, {"5": [fee_coin], "7": [to_send], "12": [recorded], "9": [foreign],
                       "2": [lower]})

    address = ["-a", receiver] if receiver_given else []
    miner = Miner(client_env, ["-w", wallet, *address, "-f", "A32", "-t", "0"])
    miner.wait_for(lambda: len(first.requests_to("/client/send")) == 1
                   and len(second.requests_to("/client/send")) == 1
                   and miner.confirmed(), "the group at both nodes and a coin confirmed")
    # Confirmation was saved before anything was sent.
    assert read_cache(home) == {5: {fee_coin}, 7: {to_send}, 12: set(), 9: {foreign},
                                2: {lower}}
    lines = miner.kill()
    assert lines == [("Coin confirmed", "B4", recorded)]

    asked = {(n, r.params["coin"]) for n, node in (("first", first), ("second", second))
             for r in node.requests_to("/coin/info")}
    assert ("second", to_send) not in asked and ("first", to_send) in asked
    assert ("second", recorded) in asked
    assert not any(coin == foreign for _, coin in asked)

    bodies = [node.requests_to("/client/send")[0] for node in (first, second)]
    assert bodies[0].body == bodies[1].body
    assert bodies[0].headers.get("Content-Type") == "application/json"
    group = bodies[0].json()
    assert bodies[0].text() == json.dumps(group, separators=(",", ":"))
    assert [(t["coin"], t["addr"]) for t in group] == [(to_send, receiver), (fee_coin, ZERO)]
    for t in group:
        assert list(t) == ["coin", "addr", "sign_r", "sign_s"]
        message = transfer_message(t["coin"], t["addr"], 0)
        result = run(["tool", "extract-public", "-m", message, "-s", t["sign_r"] + t["sign_s"]])
        assert result.stdout.strip() == wallet, "signed by the mining wallet for counter 0"


def test_without_fee_coin_nothing_is_sent(client_env, home, fake_nodes):
    wallet, key = new_wallet()
    node = fake_nodes()
    node.coin_infos({}).accept()
    coins = [coin_in_range(wallet) for _ in range(3)]
    write_account(home, PASSWORD, account_record({wallet: key}, [node.url]))
    # Written by hand with blanks and line breaks; the pass's save writes it back compact.
    write_cache(home, {"9": coins[:2], "8": coins[2:]}, indent=2)
    miner = Miner(client_env, ["-w", wallet, "-f", "A32", "-t", "0"])
    # The pass asks about every coin, then saves; nothing more happens in it.
    miner.wait_for(lambda: len(node.requests_to("/coin/info")) == 3,
                   "a question about each of the three coins")
    time.sleep(0.5)
    assert miner.kill() == []
    assert node.requests_to("/client/send") == []
    assert read_cache(home) == {9: set(coins[:2]), 8: {coins[2]}}


def wait_for_compact_cache(miner, home):
    """A cache written by hand with blanks is written back compact by the first pass's save."""
    miner.wait_for(lambda: not re.search(r"\s", cache_file(home).read_text()),
                   "the first pass's save")


# A node that says every coin is recorded, appended behind an honest one (as `node fetch` would
# append it), decides nothing: the honest node's 404 says it has no record of the coins, and the
# first answer decides.
def test_a_lying_node_behind_an_honest_one_drops_no_coin(client_env, home, fake_nodes):
    wallet, key = new_wallet()
    honest, liar = fake_nodes(2)
    honest.coin_infos({}).accept()
    liar.route("GET", COIN_INFO, handler=lambda _: Reply(body=coin_info(wallet, 12, 1))).accept()
    coins = {coin_in_range(wallet) for _ in range(20)}
    write_account(home, PASSWORD, account_record({wallet: key}, [honest.url, liar.url]))
    write_cache(home, {"12": sorted(coins)}, indent=2)
    miner = Miner(client_env, ["-w", wallet, "-f", "B64", "-t", "0"])
    wait_for_compact_cache(miner, home)
    assert miner.kill() == []
    assert read_cache(home) == {12: coins}
    assert {r.params["coin"] for r in honest.requests_to(COIN_INFO)} == coins
    assert liar.requests_to(COIN_INFO) == []


# Nodes listed before a healthy one that never answer, or refuse every connection, cost the
# pass's sending one time limit at most (30 s), not one per coin: the healthy node gets the
# groups, and the questions about every coin.
@pytest.mark.parametrize("blockers", [
    pytest.param("hanging", marks=pytest.mark.long),
    "4,096 refusing",
])
def test_nodes_that_never_answer_hold_up_sending_one_time_limit_at_most(client_env, home,
                                                                         fake_nodes, blockers):
    wallet, key = new_wallet()
    healthy = fake_nodes()
    healthy.coin_infos({}).accept()
    fee = 5
    to_send = {coin_in_range(wallet) for _ in range(40)}
    fee_coins = {coin_in_range(wallet) for _ in range(40)}
    with SilentNode() as silent:
        before = [silent.url] if blockers == "hanging" else dead_urls(4096)
        write_account(home, PASSWORD, account_record({wallet: key}, [*before, healthy.url]))
        write_cache(home, {str(fee + 1): sorted(to_send), str(fee): sorted(fee_coins)})
        start = time.monotonic()
        miner = Miner(client_env, ["-w", wallet, "-f", symbol(fee), "-t", "0"])
        miner.wait_for(lambda: healthy.requests_to("/client/send"), "a group at the healthy node",
                       timeout=45)
        took = time.monotonic() - start
        miner.wait_for(lambda: len(healthy.requests_to(COIN_INFO)) >= 80,
                       "a question about every coin at the healthy node")
        miner.kill()
        if blockers == "hanging":
            # A question from each confirmation thread and a group from each sender thread, all
            # still waiting: not a question per coin.
            assert len(silent.connections) <= 8
    assert miner.errors == []
    assert took < patience(45), f"the first group came {took:.1f} s after the start"
    group = healthy.requests_to("/client/send")[0].json()
    assert group[0]["coin"] in to_send and group[1]["coin"] in fee_coins


# --- mining --------------------------------------------------------------------------------

def test_mined_coins_lie_in_the_range_and_reach_the_fee_order(client_env, home, fake_nodes):
    wallet, key = new_wallet()
    node = fake_nodes()
    node.coin_infos({}).accept()
    foreign = {"1": [coin_outside_range(wallet)], "40": [coin_outside_range(wallet)]}
    write_account(home, PASSWORD, account_record({wallet: key}, [node.url]))
    write_cache(home, foreign)

    miner = Miner(client_env, ["-w", wallet, "-f", "A4", "-t", "2"])
    miner.wait_for(lambda: len(miner.mined()) >= 20, "20 coins announced")
    mined = miner.kill()
    mined = [(sym, coin) for kind, sym, coin in mined if kind == "New coin mined"]
    cache = read_cache(home)
    for sym, coin in mined:
        order = coin_order(coin, wallet)
        assert coin[:32] == wallet[:32]
        assert order >= 2 and sym == symbol(order)
        assert coin in cache[order], "announced coins are in the saved cache"
    assert len({coin for _, coin in mined}) == len(mined)
    for order, coins in foreign.items():
        assert set(coins) <= cache[int(order)]


def test_sigkill_at_any_moment_leaves_a_whole_cache(client_env, home):
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    foreign = coin_outside_range(wallet)
    write_cache(home, {"3": [foreign]})
    announced = set()
    rng = random.Random()

    def kill_and_check(miner):
        mined = {coin for kind, _, coin in miner.kill() if kind == "New coin mined"}
        cache = read_cache(home)
        held = set().union(*cache.values())
        announced.update(mined)
        assert announced <= held, "every announced coin survives the kill"
        assert foreign in cache[3]

    for delay in [0.0, 0.01] + [rng.uniform(0.02, 1.0) for _ in range(8)]:
        miner = Miner(client_env, ["-w", wallet, "-f", rng.choice(["A1", "A2"]), "-t", "2"])
        time.sleep(delay)
        kill_and_check(miner)
    # A slow build (a sanitizer's, on a busy machine) may announce nothing within a second; the
    # last run is killed only once it has announced a coin, so that some kill always hits a run
    # with coins in flight.
    miner = Miner(client_env, ["-w", wallet, "-f", "A1", "-t", "2"])
    miner.wait_for(miner.mined, "a coin announced")
    kill_and_check(miner)


@only_on_linux("symbolic links: the Windows client takes the cache's path as it is (a link "
               "takes a privilege to make there, and its replacement replaces the link)")
def test_a_linked_cache_stays_a_link(client_env, home, tmp_path):
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    foreign = coin_outside_range(wallet)
    elsewhere = tmp_path / "disk"
    elsewhere.mkdir()
    target = elsewhere / "coins.json"
    target.write_text(json.dumps({"3": [foreign]}))
    os.symlink(os.path.relpath(target, cache_file(home).parent), cache_file(home))
    # A writer killed during a save leaves its temp file beside the file it replaces.
    leftover = elsewhere / ".coins.json.tmp-Ab12Cd"
    leftover.write_text('{"3":[')
    miner = Miner(client_env, ["-w", wallet, "-f", "A4", "-t", "1"])
    miner.wait_for(lambda: len(miner.mined()) >= 3, "three announced coins")
    mined = [coin for kind, _, coin in miner.kill() if kind == "New coin mined"]
    assert cache_file(home).is_symlink()
    cache = read_cache(home)
    assert foreign in cache[3]
    for coin in mined:
        assert coin in cache[coin_order(coin, wallet)], "announced coins are in the linked file"
    assert not leftover.exists()


def put_in_place(home, blocker):
    """Puts something the miner cannot save over in the cache's place."""
    if blocker == "unreadable text":
        # Replaced whole, as another program would; a save must not overwrite what it cannot read.
        # Under the data folder's lock, so that no save that read the file before can rename its
        # own over it afterwards.
        temp = home / "cache.new"
        temp.write_text('{"3":["not a coin"]}')
        with open(home / ".tamzo-client" / ".lock", "a") as lock:
            wait_until(lambda: take_folder_lock(lock),
                       "the miner's save to let the data folder go")
            temp.replace(cache_file(home))
        return
    # A folder: every replacement fails until it is gone. The miner may put a new file in place
    # between the two steps.
    wait_until(lambda: folder_in_place_of(cache_file(home)),
               "a folder in the place of the cache", interval=0)
    (cache_file(home) / "blocker").write_text("")


def folder_in_place_of(path):
    path.unlink(missing_ok=True)
    try:
        path.mkdir()
    except FileExistsError:
        return False
    return True


def take_away(home, blocker):
    if blocker == "unreadable text":
        assert cache_file(home).read_text() == '{"3":["not a coin"]}', "left as it was"
        cache_file(home).unlink()
    else:
        (cache_file(home) / "blocker").unlink()
        cache_file(home).rmdir()


SAVE_FAILURES = {
    # Windows refuses to replace a folder by a file as it refuses any access it does not allow.
    "folder": "Access denied. (os error 5)" if WINDOWS else "Is a directory (os error 21)",
    "unreadable text": "corrupt coin cache {path}: coin: invalid hex text",
}


@pytest.mark.parametrize("blocker", list(SAVE_FAILURES))
def test_failed_saves_are_reported_once_and_announcements_wait(client_env, home, blocker):
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    # Order 16: a hundred or so coins a second, in sanitizer builds too. At a low order (A16 is
    # 4) every second of the test added tens of thousands of coins that each later save had to
    # rewrite and announce, so each step took longer the slower the machine was.
    miner = Miner(client_env, ["-w", wallet, "-f", "B64", "-t", "1"])
    miner.wait_for(lambda: len(miner.mined()) >= 3, "3 coins announced")
    put_in_place(home, blocker)
    miner.wait_for(lambda: miner.errors, "the failed save reported")
    # Lines of saves made before the failure may still sit in the terminal: read them all.
    miner.drain()
    held_back = len(miner.mined())
    time.sleep(1.0)
    miner.drain()
    assert len(miner.mined()) == held_back, "nothing is announced while saves fail"
    take_away(home, blocker)
    miner.wait_for(lambda: len(miner.mined()) >= held_back + 3, "3 more coins announced")
    miner.kill()
    # On standard error, once when saves begin to fail and once when they work again: which
    # file, why, and that mining went on meanwhile.
    path = shown_path(cache_file(home))
    assert miner.errors == [f"Error: cannot save the coin cache {path}: "
                            f"{SAVE_FAILURES[blocker].format(path=path)}; mining goes on and saves "
                            "again later"]
    assert miner.notes == [f"The coin cache {path} is saved again."]
    # The run's own coins, from before the failures too, are in every save it makes.
    cache = read_cache(home)
    for sym, coin in miner.mined():
        assert coin in cache[coin_order(coin, wallet)]


# --- output that cannot be written ------------------------------------------------------------

@pytest.fixture
def small_file_system(tmp_path):
    """A file system of 64 KiB (a tmpfs) for the test's time: a file there fills up within
    seconds of mining output. Mounting takes root, and a system that lets root mount."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs takes root")
    mount = tmp_path / "small"
    mount.mkdir()
    made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tamzo-test", str(mount)],
                          capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"no tmpfs can be mounted here: {made.stderr.strip()}")
    try:
        yield mount
    finally:
        # Lazily when busy: a run the test could not end must not keep the mount after it.
        if subprocess.run(["umount", str(mount)], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", str(mount)], check=False)


# Where the output goes, the shell that puts it there (OUT names the file that ends up with what
# the run printed), and why the writes fail.
LOST_OUTPUTS = {
    # Before this was checked, the output stopped mid-line and the run went on for good.
    "a file that fills up": ('"$0" "$@" > "$OUT"; echo "status=$?"', "No space left on device"),
    # The reader leaves after some lines; SIGPIPE is ignored, so the writes fail instead.
    "a pipe closed by its reader": ('trap "" PIPE; { "$0" "$@"; echo "status=$?" >&2; } '
                                    '| head -c 20000 > "$OUT"', "Broken pipe"),
}
# The same for the Windows client, which runs as "$@" (windows_client.WindowsChild): its
# standard error and the shell's report go through the child's pipe rather than the console.
# There is no signal to ignore, and the C runtime gives a pipe without a reader EINVAL's words
# (ERROR_NO_DATA, or ERROR_PIPE_NOT_CONNECTED under Wine, has no errno of its own).
# The reasons in the system's words (ERROR_DISK_FULL, ERROR_PIPE_NOT_CONNECTED), as Wine words
# them.
WINDOWS_LOST_OUTPUTS = {
    "a file that fills up": (windows_client.reporting_script('> "$OUT"'), "Disk full"),
    "a pipe closed by its reader": (windows_client.reporting_script('| head -c 20000 > "$OUT"'),
                                    "Pipe not connected"),
}


@pytest.mark.parametrize("where", list(LOST_OUTPUTS))
def test_lost_output_ends_the_run_with_every_announced_coin_cached(client_env, home, tmp_path,
                                                                    request, where):
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    folder = request.getfixturevalue("small_file_system") if "file" in where else tmp_path
    out = folder / "out"
    script, reason = (WINDOWS_LOST_OUTPUTS if WINDOWS else LOST_OUTPUTS)[where]
    # Order 2: coins come faster than any disk saves them, so lines come in every save.
    args = ["mining", "-w", wallet, "-f", "A4", "-t", "1"]
    if WINDOWS:
        child = windows_client.WindowsChild(args, {**client_env, "OUT": str(out)},
                                            timeout=patience(60), script=script)
    else:
        child = pexpect.spawn("/bin/sh", ["-c", script, CLIENT, *args],
                              env={**client_env, "OUT": str(out)}, encoding="utf-8",
                              timeout=patience(60))
    try:
        # The prompt goes into the output; the switched-off echo shows that the read has begun.
        assert echo_is(child, False), "the password read never began"
        child.sendline(PASSWORD)
        status, output = finish(child)
    finally:
        child.close(force=True)
    assert "Sanitizer" not in output and "runtime error" not in output, output
    said = "Error: cannot write to standard output: "
    assert status == 0 and output.startswith(said) and output.endswith("\nstatus=1\n"), output
    # The last line may be cut short; every whole one names a coin the cache holds.
    *whole, _ = out.read_text().split("\n")
    coins = [match[4] for match in map(LINE.search, whole) if match]
    assert len(coins) >= 10, whole[-3:]
    held = set().union(*read_cache(home).values())
    missing = [coin for coin in coins if coin not in held]
    assert not missing, f"{len(missing)} of {len(coins)} announced coins not cached"
    assert output == f"{said}{reason}\nstatus=1\n"


# --- several runs on one home, against a real node ---------------------------------------------

# The node takes new coins from order 20 on; a fee symbol of that order makes every coin one it
# records once submitted. C1 is order 20: a few dozen coins a second per thread.
SHARED_FEE, SHARED_FEE_ORDER = "C1", 20
# A fee order no coin of these runs reaches: such a run only confirms, it never submits.
CONFIRM_ONLY_FEE = "G1"


def temp_leftovers(home):
    return [p.name for p in (home / ".tamzo-client").iterdir() if ".tmp-" in p.name]


@pytest.mark.long
@pytest.mark.skipif(not NODE, reason="TAMZO_NODE names no tamzo-node binary")
@pytest.mark.parametrize("wallet_of_run", [(0, 0), (0, 0, 1)],
                         ids=["two runs, one wallet", "three runs, two wallets"])
def test_runs_sharing_a_home_lose_no_coin_and_keep_no_confirmed_one(client_env, home, tmp_path,
                                                                     wallet_of_run):
    wallets = [new_wallet() for _ in range(max(wallet_of_run) + 1)]
    rng = random.Random()
    with LocalNode(tmp_path, listen=("127.0.0.1:0",), min_order=SHARED_FEE_ORDER) as node:
        write_account(home, PASSWORD, account_record(dict(wallets), node.urls))
        foreign = coin_outside_range(wallets[0][0])
        write_cache(home, {"3": [foreign]})

        def recorded(coin):
            status, info = node.info(coin)
            return status == 200 and info["counter"] > 0

        announced, printed_confirmed = set(), set()

        def collect(miner):
            for kind, _, coin in miner.kill():
                (announced if kind == "New coin mined" else printed_confirmed).add(coin)
            held = set().union(*read_cache(home).values())
            lost = {coin for coin in announced - held if not recorded(coin)}
            assert not lost, "announced coins neither cached nor recorded by the node"
            assert foreign in held

        # Each run lives a random while (killed at start-up, mid-save, mid-pass...) and is
        # started again at once; every start runs a pass, so coins get submitted and confirmed.
        runs = [None] * len(wallet_of_run)
        ends = [0.0] * len(wallet_of_run)
        deadline = time.monotonic() + 25
        while time.monotonic() < deadline:
            for i, w in enumerate(wallet_of_run):
                if runs[i] is None:
                    runs[i] = Miner(client_env,
                                    ["-w", wallets[w][0], "-f", SHARED_FEE, "-t", "1"])
                    ends[i] = time.monotonic() + rng.uniform(0.2, 4.0)
                elif time.monotonic() >= ends[i]:
                    collect(runs[i])
                    runs[i] = None
                else:
                    runs[i]._read(0.01)
        for miner in runs:
            if miner is not None:
                collect(miner)
        assert announced, "some coins were mined"

        # Nothing submits any more: the ledger is final. One run per wallet, all at once, that
        # only confirms: within its first pass no recorded coin is left in the file.
        held = set().union(*read_cache(home).values())
        # A coin saved but not yet announced when its run was killed may be confirmed by another.
        on_record = {coin for coin in held | announced | printed_confirmed if recorded(coin)}
        assert on_record, "some coins were confirmed by the node"
        assert printed_confirmed <= on_record
        last = [Miner(client_env, ["-w", w, "-f", CONFIRM_ONLY_FEE, "-t", "0"])
                for w, _ in wallets]
        waited = time.monotonic() + patience(60)
        while set().union(*read_cache(home).values()) & on_record:
            assert time.monotonic() < waited, \
                f"gave up after {patience(60):g} s waiting for the recorded coins to leave " \
                "the cache"
            for miner in last:
                miner._read(0.1)
        for miner in last:
            miner.kill()
        held = set().union(*read_cache(home).values())
        assert announced <= held | on_record
        assert not held & on_record
        assert foreign in held
        assert temp_leftovers(home) == []


# --- limits: processes and memory ----------------------------------------------------------------

# The run's threads besides the miners: the writer, the submitter, four confirmation threads and
# four senders.
OTHER_THREADS = 10
# ThreadSanitizer keeps a thread of its own in the process.
RUNTIME_THREADS = 1 if "thread" in SANITIZERS else 0


def proc_status(pid, field):
    """A field of /proc/PID/status as a number: a count ("Threads"), or bytes ("VmRSS")."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name == field:
                words = value.split()
                return int(words[0]) * (1024 if len(words) > 1 else 1)
    raise AssertionError(f"no {field} in /proc/{pid}/status")


def tasks_of_user(uid):
    """The threads of every process whose real user is `uid`: what RLIMIT_NPROC counts."""
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/status") as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
        except OSError:
            continue
        if int(fields["Uid"].split()[0]) == uid:
            count += int(fields["Threads"])
    return count


class LimitedUser:
    """Runs the client with a limit on its user's processes. RLIMIT_NPROC does not bind root, so
    as root the client runs as a user of its own (a uid no account uses, so that only the
    client's threads count), on a HOME and a copy of the client that this user may reach.
    Otherwise it runs as the current user, whose other processes count towards the limit too."""

    def __init__(self, tmp_path):
        if os.geteuid() == 0:
            self.uid = unused_uid()
            self.base = pathlib.Path(tempfile.mkdtemp(prefix="tamzo-limited-"))
            os.chmod(self.base, 0o755)
            self.client = self.base / "tamzo-client"
            shutil.copy(CLIENT, self.client)
            os.chmod(self.client, 0o755)
        else:
            self.uid = None
            self.base = tmp_path / "limited"
            self.base.mkdir()
            self.client = pathlib.Path(CLIENT)
        self.home = make_home(self.base)
        self.env = home_env(self.home)

    def take_home(self):
        """Gives the user what the test wrote into its home."""
        if self.uid is not None:
            for path in [self.home, *self.home.rglob("*")]:
                os.chown(path, self.uid, self.uid)

    def command(self, tasks):
        """The client, run with at most `tasks` threads of its own."""
        if self.uid is None:
            return ["prlimit", f"--nproc={tasks_of_user(os.getuid()) + tasks}", str(self.client)]
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups",
                "prlimit", f"--nproc={tasks}", str(self.client)]

    def cleanup(self):
        if self.uid is not None:
            shutil.rmtree(self.base, ignore_errors=True)

    def cannot_run(self):
        """Why this user cannot run the client here, or None. A root folder closed to other
        users (as in some build roots and containers) leaves a user of its own nothing to run."""
        if self.uid is None:
            return None
        probe = subprocess.run(self.command(64) + ["--version"], capture_output=True,
                               text=True, errors="replace")
        if probe.returncode == 0:
            return None
        return f"a user other than root cannot run the client here: {probe.stderr.strip()}"


def unused_uid():
    while True:
        uid = 100000 + secrets.randbelow(800000)
        try:
            pwd.getpwuid(uid)
        except KeyError:
            if tasks_of_user(uid) == 0:
                return uid


@pytest.fixture
def limited_user(tmp_path):
    if WINDOWS:
        pytest.skip("a limit on a user's processes (RLIMIT_NPROC, by prlimit and setpriv) is "
                    "POSIX's, and /proc counts a Wine process's own threads with the client's")
    user = LimitedUser(tmp_path)
    try:
        if reason := user.cannot_run():
            pytest.skip(reason)
        yield user
    finally:
        user.cleanup()


def wait_for_end(miner, what, timeout=60):
    """Reads until the run ends by itself; returns its exit status."""
    limit = patience(timeout)
    deadline = time.monotonic() + limit
    while miner._read(0.1):
        assert time.monotonic() < deadline, \
            f"gave up after {limit:g} s waiting for {what}; last output: " \
            f"{miner.output[-2000:]!r}"
    miner.child.close()
    assert not miner.sanitizer_report, miner.output
    return miner.child.exitstatus


@pytest.mark.parametrize("miners,tasks", [
    (100, 40),
    # The main thread, the run's own threads and two of the three miners.
    (3, 1 + OTHER_THREADS + 2 + RUNTIME_THREADS),
], ids=["100 miners, 40 processes", "room for all but one miner"])
def test_a_run_that_cannot_start_every_thread_mines_nothing_and_fails(limited_user, fake_nodes,
                                                                      miners, tasks):
    node = fake_nodes()
    node.coin_infos({}).accept()
    wallet, key = new_wallet()
    home = limited_user.home
    write_account(home, PASSWORD, account_record({wallet: key}, [node.url]))
    # A pair to send: a run that started its submitter would ask about both and send them.
    write_cache(home, {"6": [coin_in_range(wallet)], "5": [coin_in_range(wallet)]})
    before = cache_file(home).read_bytes()
    limited_user.take_home()

    miner = Miner(limited_user.env, ["-w", wallet, "-f", "A32", "-t", str(miners)],
                  command=limited_user.command(tasks))
    assert wait_for_end(miner, "the run to fail") == 1
    assert miner.output.strip() == miner.errors[-1], "one line and nothing else"
    assert re.fullmatch(rf"Error: could not start the {miners + OTHER_THREADS} threads of the "
                        r"mining run \(\d+ started\): Resource temporarily unavailable "
                        r"\(os error 11\)", miner.errors[-1]), miner.errors
    assert cache_file(home).read_bytes() == before
    assert node.requests == []


def test_under_a_process_limit_thousands_of_groups_go_out_on_a_few_threads(limited_user,
                                                                          fake_nodes):
    nodes = fake_nodes(2)
    for node in nodes:
        node.coin_infos({}).accept()
    wallet, key = new_wallet()
    pairs = 1000
    to_send = {coin_in_range(wallet) for _ in range(pairs)}
    fee_coins = {coin_in_range(wallet) for _ in range(pairs)}
    write_account(limited_user.home, PASSWORD,
                  account_record({wallet: key}, [node.url for node in nodes]))
    # Fee order 250: the miner never finds a coin, the cached pairs are all there is to send.
    write_cache(limited_user.home, {"251": sorted(to_send), "250": sorted(fee_coins)})
    limited_user.take_home()
    threads = 1 + OTHER_THREADS + 1 + RUNTIME_THREADS

    # Two tasks to spare; a sender thread per group and node would need 2000.
    miner = Miner(limited_user.env, ["-w", wallet, "-f", "Z1", "-t", "1"],
                  command=limited_user.command(threads + 2))
    most = 0

    def sent():
        return [len(node.requests_to("/client/send")) for node in nodes]

    def all_sent():
        nonlocal most
        most = max(most, proc_status(miner.child.pid, "Threads"))
        return min(sent()) >= pairs

    # Signing a thousand pairs takes a while in a debug build.
    miner.wait_for(all_sent, lambda: f"{pairs} groups at each node (they have {sent()}, after "
                   f"{len(nodes[0].requests_to('/coin/info'))} questions)", timeout=180)
    miner.kill()
    assert miner.errors == []
    assert most <= threads
    for node in nodes:
        groups = [request.json() for request in node.requests_to("/client/send")]
        assert {group[0]["coin"] for group in groups} == to_send
        assert {group[1]["coin"] for group in groups} <= fee_coins


def sizes_at_start(wallet, env):
    """The address space of a run whose threads all run and that has found nothing yet."""
    miner = Miner(env, ["-w", wallet, "-f", "Z1", "-t", "1"])
    threads = 1 + OTHER_THREADS + 1 + RUNTIME_THREADS
    miner.wait_for(lambda: proc_status(miner.child.pid, "Threads") >= threads,
                   "every thread of the run started")
    size = proc_status(miner.child.pid, "VmSize")
    miner.kill()
    return size


def address_space_limit(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def assert_announced_coins_cached(home, miner):
    cache = read_cache(home)
    held = set().union(*cache.values())
    missing = [coin for _, coin in miner.mined() if coin not in held]
    assert not missing, f"{len(missing)} of {len(miner.mined())} announced coins not cached"


# Fee A1 is order 0: every candidate is a coin, far more than any disk can save. Before the
# coins waiting for the writer were bounded, memory grew by the speed of the search (hundreds of
# megabytes a second) while the cache stayed small, until an allocation failed and the run
# aborted. Now memory follows the saved cache: the file's coins and this run's, 32 bytes a coin
# each against the file's 67, and a pass's copy of the map, 1.5 times the file together; a save
# streams the file through buffers of a megabyte and keeps only the other runs' coins. Twice the
# file, and a constant: the program itself (about 8 MiB resident), the queue's three buffers of
# 65,536 coins (7.5 MiB), a save's two buffers (2 MiB), the coins of a save under way, in memory
# and not yet in the file (4 MiB), and what the allocator keeps of freed blocks. A queue that
# grew with the search would pass the limit within seconds.
@only_on_linux("an address-space limit (RLIMIT_AS) and the resident memory that /proc shows: "
               "under Wine both count Wine's own memory with the client's")
@pytest.mark.long
def test_at_the_lowest_fee_memory_follows_the_saved_cache(client_env, home):
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    limit = None
    if not SANITIZERS:
        limit = sizes_at_start(wallet, client_env) + (2 << 30)
    miner = Miner(client_env, ["-w", wallet, "-f", "A1", "-t", "1"], command=[CLIENT],
                  preexec_fn=address_space_limit(limit) if limit else None)
    samples = []
    end = time.monotonic() + 30
    while time.monotonic() < end:
        assert miner._read(0.1), f"mining ended: {miner.output[-2000:]!r}"
        if samples and time.monotonic() - samples[-1][0] < 0.5:
            continue
        rss = proc_status(miner.child.pid, "VmRSS")
        cached = cache_file(home).stat().st_size if cache_file(home).exists() else 0
        samples.append((time.monotonic(), rss, cached))
    miner.kill()
    assert miner.errors == []
    assert miner.mined(), "coins were announced"
    if not SANITIZERS:
        # The sanitizers' own bookkeeping takes memory of its own.
        worst = max(samples, key=lambda s: s[1] - 2 * s[2])
        assert worst[1] <= (32 << 20) + 2 * worst[2], \
            f"{worst[1] >> 20} MiB resident with a cache of {worst[2] >> 10} KiB"
    assert_announced_coins_cached(home, miner)


@only_on_linux(ADDRESS_SPACE_LIMIT)
@pytest.mark.skipif(bool(SANITIZERS), reason="a sanitizer reserves more address space than any "
                                             "limit that would let the run start")
def test_an_allocation_that_fails_ends_the_run_with_one_line(client_env, home):
    wallet, key = new_wallet()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    # Room for a cache of a few megabytes: gone within seconds at fee A1.
    limit = sizes_at_start(wallet, client_env) + (64 << 20)
    miner = Miner(client_env, ["-w", wallet, "-f", "A1", "-t", "1"], command=[CLIENT],
                  preexec_fn=address_space_limit(limit))
    assert wait_for_end(miner, "the run to run out of memory") == 1
    assert miner.errors == ["Error: mining stopped: out of memory"], miner.output[-2000:]
    assert "terminate" not in miner.output
    assert_announced_coins_cached(home, miner)
