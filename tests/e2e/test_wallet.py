"""The wallet commands against the independent wallet vectors."""
import json
import os
import resource
import time

import pexpect
import pytest

from build_info import WINDOWS, patience
from conftest import (ADDRESS_SPACE_LIMIT, CLIENT, VECTORS, account_file,
                      built_with_shadow_memory, create_account, finish, only_on_linux,
                      read_account, spawn, with_password)

PHRASE = "broom cousin regular later hope garbage logic famous cluster goddess orbit stand"


def derived(offset, count):
    """(address, private key) pairs of the phrase's wallet sequence, from the vectors."""
    with open(os.path.join(VECTORS, "wallets.json"), encoding="utf-8") as f:
        for v in json.load(f):
            i = v["input"]
            if (i["phrase"], i["offset"], i["count"]) == (PHRASE, offset, count):
                return [tuple(w) for w in v["expected"]["wallets"]]
    raise LookupError((offset, count))


def listed(env):
    status, output = with_password(["wallet", "list"], env, "pw")
    assert status == 0
    return output.splitlines()


def test_list_and_more_follow_the_sequence(home, client_env):
    create_account(client_env, "pw", PHRASE)
    first = [address for address, _ in derived(0, 10)]
    assert with_password(["wallet", "list"], client_env, "pw") == (0, "\n".join(first) + "\n")
    assert with_password(["wallet", "more", "--count", "2"], client_env, "pw") == (0, "")
    assert with_password(["wallet", "more", "-c", "3"], client_env, "pw") == (0, "")
    wallets = listed(client_env)
    assert len(wallets) == 15 and wallets[:10] == first
    assert wallets[12:] == [address for address, _ in derived(12, 3)]
    assert with_password(["wallet", "more"], client_env, "pw") == (0, "")
    assert len(listed(client_env)) == 25
    record = json.loads(read_account(home, "pw"))
    assert record["wallets_seq"] == listed(client_env)
    assert sorted(record["wallets_map"]) == sorted(record["wallets_seq"])


def test_more_with_count_zero_rewrites_the_same_record(home, client_env):
    create_account(client_env, "pw")
    before = read_account(home, "pw")
    inode = account_file(home).stat().st_ino
    assert with_password(["wallet", "more", "--count", "0"], client_env, "pw") == (0, "")
    assert account_file(home).stat().st_ino != inode, "the file was not rewritten"
    assert json.loads(read_account(home, "pw")) == json.loads(before)


def test_private_keys(home, client_env):
    create_account(client_env, "pw", PHRASE)
    for address, key in derived(0, 10)[::3]:
        assert with_password(["wallet", "private", "--wallet", address], client_env, "pw") == (
            0, key + "\n")
    address = derived(0, 10)[0][0]
    assert any(c.isalpha() for c in address)
    for other in [address.lower(), address[:-1], "", "nothing"]:
        assert with_password(["wallet", "private", "-w", other], client_env, "pw") == (
            0, "Wallet not found.\n")


@pytest.mark.parametrize("state,report", [
    ("none", 'Custom { kind: Other, error: "Account is not created yet." }'),
    ("empty", 'Custom { kind: Other, error: "empty appdata" }'),
    ("wrong password", 'Custom { kind: PermissionDenied, error: "password" }'),
])
def test_every_command_refuses_without_keys(state, report, home, client_env):
    password = "pw"
    if state == "empty":
        child = spawn(["account", "password", "--new"], client_env)
        for _ in range(2):
            child.expect_exact("Password: ")
            child.sendline(password)
        assert finish(child)[0] == 0
    elif state == "wrong password":
        create_account(client_env, "other")
    before = account_file(home).read_bytes() if account_file(home).exists() else None
    for command in (["wallet", "list"], ["wallet", "more"], ["wallet", "private", "-w", "X"]):
        assert with_password(command, client_env, password) == (1, f"Error: {report}\n"), command
    after = account_file(home).read_bytes() if account_file(home).exists() else None
    assert after == before


@pytest.mark.parametrize("count", [
    pytest.param("100000000", marks=only_on_linux(
        "100,000,000 wallets are too many only under an address-space limit (RLIMIT_AS), which "
        "the Windows client has none of: the machine's memory holds them")),
    "18446744073709551615"])
def test_a_count_beyond_memory_fails_at_once_and_writes_nothing(home, client_env, count):
    if built_with_shadow_memory():
        pytest.skip("a sanitizer reserves more address space than any limit leaves")
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    limit = 256 << 20

    def limit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    if WINDOWS:
        # No memory at all holds 2^64 - 1 wallets: refused with no limit set.
        child = spawn(["wallet", "more", "-c", count], client_env, timeout=60)
    else:
        child = pexpect.spawn(CLIENT, ["wallet", "more", "-c", count], env=client_env,
                              encoding="utf-8", timeout=60, preexec_fn=limit_address_space)
    child.expect_exact("Password: ")
    started = time.monotonic()
    child.sendline("pw")
    report = f'Custom {{ kind: Other, error: "not enough memory for {count} more wallets" }}'
    assert finish(child) == (1, f"\nError: {report}\n")
    assert time.monotonic() - started < patience(20), "it worked for a while before it gave up"
    assert account_file(home).read_bytes() == before
    assert sorted(os.listdir(account_file(home).parent)) == [".lock", "appdata.aes"]


def address_space_at_prompt(env, args):
    """What the client maps by the time it asks for the password: the room a limit must leave."""
    child = pexpect.spawn(CLIENT, args, env=env, encoding="utf-8", timeout=60)
    child.expect_exact("Password: ")
    with open(f"/proc/{child.pid}/status", encoding="ascii") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    child.terminate(force=True)
    return size


def under_limit(env, args, limit, timeout=60):
    """Runs the client with its address space limited to `limit` bytes, typing the password."""
    def limit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    child = pexpect.spawn(CLIENT, args, env=env, encoding="utf-8", timeout=patience(timeout),
                          preexec_fn=limit_address_space)
    child.expect_exact("Password: ")
    child.sendline("pw")
    return child


@only_on_linux(ADDRESS_SPACE_LIMIT)
def test_a_count_whose_account_could_not_be_opened_again_is_refused(home, client_env):
    """Under a limit that leaves 64 MiB, 600,000 wallets would fit while they are derived (64
    bytes each), but not in the account that opening them reads back: refused before any work.
    A count that fits leaves an account that every command opens under the same limit."""
    if built_with_shadow_memory():
        pytest.skip("a sanitizer reserves more address space than any limit leaves")
    create_account(client_env, "pw", PHRASE)
    before = account_file(home).read_bytes()
    limit = address_space_at_prompt(client_env, ["wallet", "more"]) + (64 << 20)

    child = under_limit(client_env, ["wallet", "more", "-c", "600000"], limit)
    started = time.monotonic()
    report = 'Custom { kind: Other, error: "not enough memory for 600000 more wallets" }'
    assert finish(child) == (1, f"\nError: {report}\n")
    assert time.monotonic() - started < patience(5), "it derived wallets before it refused"
    assert account_file(home).read_bytes() == before

    assert finish(under_limit(client_env, ["wallet", "more", "-c", "2000"], limit)) == (0, "\n")
    status, output = finish(under_limit(client_env, ["wallet", "list"], limit))
    assert status == 0 and len(output.split()) == 2010
    assert output.split()[:10] == [address for address, _ in derived(0, 10)]


@only_on_linux(ADDRESS_SPACE_LIMIT)
@pytest.mark.long
def test_half_a_million_more_wallets_leave_an_account_every_command_opens(home, client_env):
    """The case of an address-space limit of 300 MiB: `wallet more -c 500000` (a 100 MB account)
    succeeds, and then every command still opens the account under the same limit, `account
    drop` included."""
    if built_with_shadow_memory():
        pytest.skip("a sanitizer reserves more address space than any limit leaves")
    create_account(client_env, "pw", PHRASE)
    limit = 300 << 20
    more = under_limit(client_env, ["wallet", "more", "-c", "500000"], limit, timeout=300)
    assert finish(more) == (0, "\n")
    assert account_file(home).stat().st_size > 100_000_000
    address, key = derived(0, 10)[3]
    for args, output in [(["node", "list"], None),
                         (["wallet", "private", "-w", address], key),
                         (["node", "add", "-n", "http://127.0.0.9:5772"], None),
                         (["account", "drop"], None)]:
        status, shown = finish(under_limit(client_env, args, limit))
        assert status == 0, (args, shown)
        assert "Error" not in shown, (args, shown)
        if output is not None:
            assert output in shown
    assert not account_file(home).exists()
