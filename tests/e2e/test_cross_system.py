"""Files that one system's client wrote, opened by the other's: the account file, whose password
holds letters beyond ASCII typed at each client's own console, and the coin cache. The home
folder's name holds such letters too. The two clients take turns on one home, never run at once:
a Linux run's lock (flock) and a Windows run's (LockFileEx under Wine) do not see each other.

The Windows build's suites run these, with both clients: TAMZO_CLIENT the .exe, and
TAMZO_LINUX_CLIENT the Linux client."""
import json
import os
import re
import signal
import subprocess

import pexpect
import pytest

import windows_client
from build_info import WINDOWS, patience
from conftest import account_file, home_env, make_home, read_account, write_account
from protocol import account_record, coin_order, symbol

LINUX_CLIENT = os.environ.get("TAMZO_LINUX_CLIENT", "")

pytestmark = pytest.mark.skipif(
    not (WINDOWS and LINUX_CLIENT),
    reason="needs both clients: the Windows build's suites run these, with TAMZO_LINUX_CLIENT "
           "naming the Linux client")

# A two-byte, a three-byte and a four-byte letter (two UTF-16 halves at a Windows console), and
# a blank: 14 bytes, all of them in the key.
PASSWORD = "\u00e9\u20ac\U0001d11e pass"
PHRASE = "broom cousin regular later hope garbage logic famous cluster goddess orbit stand"
SEED_OF_PHRASE = "00000000000000000000000000000000EA6F866C2C95E220BFD6A63ED32EC61C"
NODE = "http://\u00e9t\u00e9.example:5772/\u20ac"
# Order 2: coins come by the dozen a second.
FEE = "A4"
MINED = re.compile(r"New coin mined: ([A-Z]\d+)-([0-9A-F]{64})")


class Linux:
    @staticmethod
    def spawn(args, env):
        return pexpect.spawn(LINUX_CLIENT, args, env=env, encoding="utf-8",
                             timeout=patience(30))

    @staticmethod
    def output(text):
        # The terminal's line ends.
        return text.replace("\r\n", "\n")


class Windows:
    @staticmethod
    def spawn(args, env):
        return windows_client.WindowsChild(args, env, timeout=patience(30))

    @staticmethod
    def output(text):
        return text


SYSTEMS = {"Linux": Linux, "Windows": Windows}
BOTH_WAYS = pytest.mark.parametrize("first,second", [("Linux", "Windows"), ("Windows", "Linux")],
                                    ids=["Linux first", "Windows first"])


def converse(system, args, env, lines):
    """Runs `args` with the client of `system`, typing each (prompt, line) of `lines` when its
    prompt shows; returns (status, what followed the last prompt, with LF line ends)."""
    child = system.spawn(args, env)
    for prompt, line in lines:
        child.expect_exact(prompt)
        child.sendline(line)
    child.expect(pexpect.EOF)
    output = child.before
    child.close()
    return child.exitstatus, system.output(output)


def with_password(system, args, env):
    return converse(system, args, env, [("Password: ", PASSWORD)])


def lettered_home(tmp_path, name="home"):
    """A fresh home folder whose path holds a blank and letters beyond ASCII."""
    parent = tmp_path / f"h\u00f6m\u00e9 \u20ac\U0001d11e {name}"
    parent.mkdir()
    return make_home(parent)


def make_account(system, env):
    """The account the tests share, made by the client of `system`: the password set, the
    account made from PHRASE, a node added."""
    password = [("Password: ", PASSWORD)]
    assert converse(system, ["account", "password", "--new"], env, password * 2)[0] == 0
    status, output = converse(system, ["account", "new", "--existing"], env,
                              password + [("Enter mnemonic phrase (12 words):", PHRASE)])
    assert (status, output.strip().splitlines()[-1]) == (
        0, "Account has been initialized with mnemonic phrase."), output
    assert with_password(system, ["node", "add", "-n", NODE], env) == (
        0, "\nNew node added successfully.\n")


@BOTH_WAYS
def test_an_account_file_opens_on_the_other_system(first, second, tmp_path):
    home = lettered_home(tmp_path)
    env = home_env(home)
    make_account(SYSTEMS[first], env)
    record = json.loads(read_account(home, PASSWORD))
    assert record["seed"] == SEED_OF_PHRASE and record["validators"][-1] == NODE
    other = SYSTEMS[second]
    status, output = with_password(other, ["wallet", "list"], env)
    assert (status, output.split()) == (0, record["wallets_seq"])
    assert with_password(other, ["account", "seed"], env) == (0, f"\n{PHRASE}\n")
    status, output = with_password(other, ["node", "list"], env)
    assert (status, output.splitlines()[1:]) == (0, record["validators"])
    # The second changes the account, and the first opens it in turn.
    wallets, added = len(record["wallets_seq"]), 2
    assert with_password(other, ["wallet", "more", "-c", str(added)], env) == (0, "\n")
    status, output = with_password(SYSTEMS[first], ["wallet", "list"], env)
    assert status == 0 and output.split()[:wallets] == record["wallets_seq"]
    assert output.split() == json.loads(read_account(home, PASSWORD))["wallets_seq"]
    assert len(output.split()) == wallets + added


def test_both_clients_write_the_same_account_file(tmp_path):
    made = {}
    for name, system in SYSTEMS.items():
        home = lettered_home(tmp_path, name)
        make_account(system, home_env(home))
        made[name] = account_file(home).read_bytes()
    assert made["Linux"] == made["Windows"]


def read_cache(home):
    """The coin cache, read strictly: compact JSON, decimal orders, upper-case hex coins;
    {order: set of coins}."""
    text = (home / ".tamzo-client" / "coins.cache").read_text(encoding="ascii")
    assert not re.search(r"\s", text), "the cache is written compact"
    coins = {}
    for order, values in json.loads(text).items():
        assert re.fullmatch(r"0|[1-9]\d*", order), order
        assert all(re.fullmatch(r"[0-9A-F]{64}", value) for value in values), values
        coins[int(order)] = set(values)
    return coins


def mine(system, env, wallet, count):
    """Mines for `wallet` with the client of `system` until it has announced `count` coins,
    then kills it; returns them."""
    child = system.spawn(["mining", "-w", wallet, "-f", FEE, "-t", "1"], env)
    child.expect_exact("Password: ")
    child.sendline(PASSWORD)
    announced = []
    while len(announced) < count:
        child.expect(MINED, timeout=patience(60))
        announced.append((child.match.group(1), child.match.group(2)))
    child.kill(signal.SIGKILL)
    child.expect(pexpect.EOF, timeout=patience(30))
    child.close(force=True)
    return announced


def assert_held_as_announced(home, wallet, announced):
    """Fails unless the cache holds every announced coin under the order its symbol names."""
    cache = read_cache(home)
    for sym, coin in announced:
        order = coin_order(coin, wallet)
        assert sym == symbol(order) and coin in cache.get(order, ()), (sym, coin)


@BOTH_WAYS
def test_a_coin_cache_carries_over_to_the_other_system(first, second, tmp_path):
    home = lettered_home(tmp_path)
    env = home_env(home)
    pair = subprocess.run([LINUX_CLIENT, "tool", "gen-pair"], capture_output=True, text=True,
                          timeout=patience(30), check=True)
    wallet, key = pair.stdout.split()
    write_account(home, PASSWORD, account_record({wallet: key}, []))
    announced = mine(SYSTEMS[first], env, wallet, 3)
    assert_held_as_announced(home, wallet, announced)
    # The second keeps what the first cached, and adds its own.
    announced += mine(SYSTEMS[second], env, wallet, 3)
    assert_held_as_announced(home, wallet, announced)
    # And the first reads what the second wrote.
    announced += mine(SYSTEMS[first], env, wallet, 1)
    assert_held_as_announced(home, wallet, announced)
