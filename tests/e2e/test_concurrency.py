"""Several runs on one home: changes of the account made at the same time give the result of
making them one after the other, a run killed while it holds the data folder's lock does not
block the next, and a run that cannot get the lock gives up with one clear line.

Under the Windows client every run on one home is a Windows run: a Linux run and a Windows run
do not see each other's lock (flock and Wine's LockFileEx are apart)."""
import contextlib
import ctypes
import json
import os
import signal
import struct
import time

import pexpect
import pytest

from build_info import WINDOWS, patience
from conftest import (account_file, create_account, finish, read_account, run, spawn,
                      take_folder_lock, with_password, write_account)

NODE = "http://10.1.2.3:5772"
FIRST_NODE = "http://10.9.9.9:5772"
# Nodes that make the account file some 4 MB, so that a change holds the lock while it reads and
# writes it.
BIG_NODE_LIST = 100_000
# Wallets that `wallet more` derives while other runs change the account.
MANY = 5000
PHRASE = "broom cousin regular later hope garbage logic famous cluster goddess orbit stand"
BUSY = ('Error: Custom { kind: Other, error: "Another tamzo-client run is changing the account; '
        'try again once it has finished." }\n')
CHANGED = ('Error: Custom { kind: PermissionDenied, error: "The account password was changed by '
           'another run meanwhile; nothing was written." }\n')
NOT_CREATED = 'Error: Custom { kind: Other, error: "Account is not created yet." }\n'
EXISTS = "Account already exists. Drop it first to create a new one.\n"


def lock_path(home):
    return account_file(home).parent / ".lock"


def lock_is_held(home):
    """True while another process holds the data folder's lock."""
    try:
        fd = os.open(lock_path(home), os.O_RDWR)
    except FileNotFoundError:
        return False
    try:
        return not take_folder_lock(fd)
    finally:
        os.close(fd)


def big_account(env, home):
    """An account whose file is large, so that a change of it holds the lock for a while."""
    create_account(env, "pw", PHRASE)
    data = record(home)
    data["validators"] += [f"http://10.{i >> 8}.{i & 255}.1:5772" for i in range(BIG_NODE_LIST)]
    write_account(home, "pw", json.dumps(data, separators=(",", ":")))


def start_stopped_holder(env, home):
    """Starts `node add` on the big account and stops it while it holds the lock."""
    child = spawn(["node", "add", "-n", FIRST_NODE], env, timeout=120)
    child.expect_exact("Password: ")
    # Known before the lock is taken, which may be for a moment only.
    pid = child.pid
    child.sendline("pw")
    # Polled without a pause: the lock may be held for a moment only.
    deadline = time.monotonic() + patience(60)
    while not lock_is_held(home):
        assert time.monotonic() < deadline, \
            f"gave up after {patience(60):g} s waiting for the first change to take the lock"
        assert child.isalive(), "the first change ended before it was seen holding the lock"
    os.kill(pid, signal.SIGSTOP)
    assert lock_is_held(home), "the first change let the lock go before it was stopped"
    return child


def bytes_read(pid):
    """What the process has read so far through read(), in bytes."""
    with open(f"/proc/{pid}/io", encoding="ascii") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("rchar:"))


class FileReads:
    """Whether anyone has read a file and closed it again since this was made (inotify).

    For a Windows run, whose bytes read count the Wine server's replies too (a few kilobytes a
    start, as much as a small account): the file is read through a descriptor of the run's
    process or of the server, and closed by both once the read is over."""

    ACCESS, CLOSE_NOWRITE = 0x1, 0x10
    NONBLOCK, CLOEXEC = 0o4000, 0o2000000

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(self.NONBLOCK | self.CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "no inotify instance")
        if libc.inotify_add_watch(self.fd, os.fsencode(path),
                                  self.ACCESS | self.CLOSE_NOWRITE) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"inotify cannot watch {path}")
        self.accessed = self.done = False

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def read_and_closed(self):
        while not self.done:
            try:
                events = os.read(self.fd, 4096)
            except BlockingIOError:
                break
            offset = 0
            while offset < len(events):
                _, mask, _, length = struct.unpack_from("iIII", events, offset)
                offset += 16 + length
                self.accessed |= bool(mask & self.ACCESS)
                self.done |= self.accessed and bool(mask & self.CLOSE_NOWRITE)
        return self.done

    def close(self):
        os.close(self.fd)


def start_deriving(env, home, count, stop=True):
    """Starts `wallet more -c COUNT` and returns it once it has read the account after its
    password, that is while it derives; stopped there when `stop`."""
    size = account_file(home).stat().st_size
    child = spawn(["wallet", "more", "-c", str(count)], env, timeout=600)
    # The file was read once already before the prompt; after the password it is read again.
    child.expect_exact("Password: ")
    pid = child.pid
    # The watch is closed however the wait ends, an assertion included.
    with contextlib.ExitStack() as stack:
        if WINDOWS:
            has_read = stack.enter_context(FileReads(account_file(home))).read_and_closed
        else:
            before = bytes_read(pid)

            def has_read():
                return bytes_read(pid) >= before + len("pw\n") + size
        child.sendline("pw")
        deadline = time.monotonic() + patience(60)
        while not has_read():
            assert time.monotonic() < deadline, \
                f"gave up after {patience(60):g} s waiting for wallet more to read the account"
            assert child.isalive(), "wallet more ended before it read the account"
    if stop:
        os.kill(pid, signal.SIGSTOP)
    assert not lock_is_held(home), "wallet more holds the lock while it derives"
    return child


def converse(child, answers):
    for answer in answers:
        child.expect_exact("Password: ")
        child.sendline(answer)
    return finish(child)


def record(home, password="pw"):
    return json.loads(read_account(home, password))


def wallet_sequence(count):
    """The first `count` addresses of PHRASE's wallet sequence."""
    lines = run(["tool", "gen-wallets", "-s", PHRASE, "-c", str(count)], timeout=600).stdout
    return [line.split(" ")[0] for line in lines.splitlines()]


def after_node_add(home, env):
    data = record(home)
    assert data["validators"][-1] == NODE
    return data


def after_password_change(home, env):
    assert with_password(["wallet", "list"], env, "pw") == (
        1, 'Error: Custom { kind: PermissionDenied, error: "password" }\n')
    return record(home, "new")


def after_wallet_more(home, env):
    data = record(home)
    assert data["wallets_seq"] == wallet_sequence(len(data["wallets_seq"]))
    return data


# Each second command, typed while the first change holds the lock: what it prints once the
# lock is free, and a check of the account afterwards (None: the file must be gone).
SECOND = [
    ("node add", ["node", "add", "-n", NODE], ["pw"], "New node added successfully.\n",
     after_node_add),
    ("password change", ["account", "password", "--change"], ["pw", "new", "new"],
     "Password has been changed successfully.\n", after_password_change),
    ("drop", ["account", "drop"], ["pw"], "Account has been fully removed.\n", None),
    ("wallet more", ["wallet", "more", "-c", "5"], ["pw"], "", after_wallet_more),
]


@pytest.mark.parametrize("args,answers,says,check", [case[1:] for case in SECOND],
                         ids=[case[0] for case in SECOND])
def test_a_second_change_lands_after_the_first(args, answers, says, check, home, client_env):
    big_account(client_env, home)
    first = start_stopped_holder(client_env, home)
    second = spawn(args, client_env, timeout=120)
    for answer in answers:
        second.expect_exact("Password: ")
        second.sendline(answer)
    assert second.expect([pexpect.EOF, pexpect.TIMEOUT], timeout=1) == 1, (
        "the second change ended while the first held the lock")
    os.kill(first.pid, signal.SIGCONT)
    status, output = finish(second)
    assert (status, output.strip("\n") + ("\n" if says else "")) == (0, says)
    assert finish(first) == (0, "\nNew node added successfully.\n")
    if check is None:
        assert not account_file(home).exists()
        return
    data = check(home, client_env)
    # The first change is in the file too: the second did not undo it.
    assert FIRST_NODE in data["validators"]
    assert len(data["validators"]) > BIG_NODE_LIST


# What `wallet more -c MANY` ends with when each second command ran while it derived: its exit
# status and output, and the wallets the account holds afterwards (None: the file must be gone).
MEANWHILE = [
    ("node add", (0, ""), 10 + MANY),
    ("password change", (1, CHANGED), 10),
    ("drop", (1, NOT_CREATED), None),
    ("wallet more", (0, ""), 10 + 5 + MANY),
]


@pytest.mark.parametrize("second,first_ends,wallets", [
    (next(case for case in SECOND if case[0] == name), ends, wallets)
    for name, ends, wallets in MEANWHILE], ids=[case[0] for case in MEANWHILE])
def test_wallet_more_lets_other_changes_land_while_it_derives(second, first_ends, wallets, home,
                                                              client_env):
    _, args, answers, says, check = second
    create_account(client_env, "pw", PHRASE)
    first = start_deriving(client_env, home, MANY)
    status, output = converse(spawn(args, client_env, timeout=120), answers)
    assert (status, output.strip("\n") + ("\n" if says else "")) == (0, says)
    os.kill(first.pid, signal.SIGCONT)
    status, output = finish(first)
    assert (status, output.lstrip("\n")) == first_ends
    if wallets is None:
        assert not account_file(home).exists()
        return
    data = check(home, client_env)
    assert len(data["wallets_seq"]) == wallets
    assert data["wallets_seq"] == wallet_sequence(wallets)
    assert sorted(data["wallets_map"]) == sorted(data["wallets_seq"])


def test_the_lock_is_free_while_wallet_more_derives(home, client_env):
    create_account(client_env, "pw", PHRASE)
    before = record(home)
    first = start_deriving(client_env, home, 3_000_000, stop=False)
    started = time.monotonic()
    assert with_password(["node", "add", "-n", NODE], client_env, "pw") == (
        0, "New node added successfully.\n")
    assert time.monotonic() - started < 20
    assert first.isalive(), "wallet more ended before the node was added beside it"
    first.kill(signal.SIGKILL)
    first.close()
    # Killed while it derived, it wrote nothing.
    data = record(home)
    assert data["wallets_seq"] == before["wallets_seq"]
    assert data["validators"] == before["validators"] + [NODE]
    assert sorted(os.listdir(account_file(home).parent)) == [".lock", "appdata.aes"]


def test_a_run_killed_holding_the_lock_blocks_nothing(home, client_env):
    big_account(client_env, home)
    before = read_account(home, "pw")
    first = start_stopped_holder(client_env, home)
    # The temp file a writer killed during its save would leave.
    leftover = account_file(home).parent / ".appdata.aes.tmp-Xy12Zw"
    leftover.write_bytes(b"half a file")
    first.kill(signal.SIGKILL)
    first.close()
    started = time.monotonic()
    assert with_password(["node", "add", "-n", NODE], client_env, "pw") == (
        0, "New node added successfully.\n")
    assert time.monotonic() - started < 10
    assert not leftover.exists()
    data = record(home)
    assert data["wallets_seq"] == json.loads(before)["wallets_seq"]
    assert data["validators"] == json.loads(before)["validators"] + [NODE]


@pytest.mark.long
def test_a_held_lock_makes_a_change_give_up_after_its_wait(home, client_env):
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    fd = os.open(lock_path(home), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        take_folder_lock(fd, block=True)
        started = time.monotonic()
        assert with_password(["node", "add", "-n", NODE], client_env, "pw", timeout=90) == (
            1, BUSY)
        assert 25 < time.monotonic() - started < 60
    finally:
        os.close(fd)
    assert account_file(home).read_bytes() == before


def test_a_password_changed_while_typing_writes_nothing(home, client_env):
    create_account(client_env, "pw")
    waiting = spawn(["node", "add", "-n", NODE], client_env)
    waiting.expect_exact("Password: ")
    child = spawn(["account", "password", "--change"], client_env)
    assert converse(child, ["pw", "new", "new"])[0] == 0
    changed = account_file(home).read_bytes()
    waiting.sendline("pw")
    status, output = finish(waiting)
    assert (status, output.lstrip("\n")) == (1, CHANGED)
    assert account_file(home).read_bytes() == changed


def test_a_mistyped_password_is_still_called_wrong(home, client_env):
    create_account(client_env, "pw")
    assert with_password(["node", "add", "-n", NODE], client_env, "typo") == (
        1, 'Error: Custom { kind: PermissionDenied, error: "password" }\n')


def first_password(env, password):
    child = spawn(["account", "password", "--new"], env)
    return converse(child, [password, password])


# Commands that check the state of the account before a human types, and again under the lock:
# the state another run reached meanwhile decides.
def test_a_first_password_set_meanwhile_wins(home, client_env):
    child = spawn(["account", "password", "--new"], client_env)
    child.expect_exact("Password: ")
    child.sendline("mine")
    child.expect_exact("Password: ")
    assert first_password(client_env, "theirs")[0] == 0
    child.sendline("mine")
    status, output = finish(child)
    assert status == 0 and output.endswith(EXISTS)
    assert "seed" in record(home, "theirs")


def test_an_account_initialised_meanwhile_is_kept(home, client_env):
    create_account(client_env, "pw", empty=True)
    child = spawn(["account", "new", "--existing"], client_env)
    child.expect_exact("Password: ")
    child.sendline("pw")
    child.expect_exact("Enter mnemonic phrase (12 words):")
    assert with_password(["account", "new", "--random"], client_env, "pw") == (
        0, "A new account has been initialized with a random seed.\n")
    theirs = read_account(home, "pw")
    child.sendline("broom cousin regular later hope garbage logic famous cluster goddess orbit "
                   "stand")
    status, output = finish(child)
    assert (status, output.strip().splitlines()[-1]) == (0, "Account is already initialized.")
    assert read_account(home, "pw") == theirs


def test_fetch_keeps_what_another_run_changed_while_it_asked_the_nodes(home, client_env,
                                                                          fake_nodes):
    create_account(client_env, "pw")
    source = fake_nodes()
    meanwhile = []

    def answer(_request):
        # Another run changes the account while fetch waits for this answer: it must neither
        # wait for fetch nor be undone by it.
        meanwhile.append(with_password(["node", "add", "-n", "http://meanwhile"], client_env,
                                       "pw"))
        return ["http://learnt"]

    source.route("GET", "/node/list", handler=answer)
    assert with_password(["node", "fetch", "-n", source.url], client_env, "pw") == (
        0, f"Fetching from {source.url}\nAdded node: http://learnt\n")
    assert meanwhile == [(0, "New node added successfully.\n")]
    assert record(home)["validators"][-2:] == ["http://meanwhile", "http://learnt"]
