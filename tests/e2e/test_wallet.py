"""The wallet commands against the independent wallet vectors."""
import json
import os
import resource
import time

import pexpect
import pytest

from build_info import patience
from conftest import (CLIENT, VECTORS, account_file, built_with_shadow_memory, create_account,
                      finish, read_account, spawn, with_password)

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


@pytest.mark.parametrize("count", ["100000000", "18446744073709551615"])
def test_a_count_beyond_memory_fails_at_once_and_writes_nothing(home, client_env, count):
    if built_with_shadow_memory():
        pytest.skip("a sanitizer reserves more address space than any limit leaves")
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    limit = 256 << 20

    def limit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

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
