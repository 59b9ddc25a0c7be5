"""The client facing hostile nodes, mistyped addresses, damaged account files and a stopped
terminal: nothing raw reaches the terminal or the account file, no secret is shown, no coin goes
to an address the user did not write."""
import io
import json
import os
import re
import time
from pathlib import Path

import pexpect
import pytest

from build_info import patience
from conftest import (CLIENT, NO_END_OF_CONSOLE_INPUT, account_file, create_account,
                      echo_is, finish, only_on_linux, read_account, run, shown_path, spawn,
                      with_password, write_account)
from net_account import PASSWORD, add_nodes, ok

JOB_SHELL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "job_shell.py")
COIN = "C0" + "1" * 62
# Anything a terminal acts on: C0 (NUL, CR, LF, ESC...), DEL and C1. The output is taken with
# its CR LF line ends turned into LF, so a CR left in it was printed raw.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")

HOSTILE_ENTRIES = [
    "\x1b]0;owned\x07",          # sets the window title
    "http://a\x1b[2J\x1b[H",     # clears the screen
    "http://a\rhttp://b",
    "http://a\nAdded node: http://b",
    "http://a\x00b",
    "http://a\x7f",
    "\x9b2J",                    # C1 CSI
    "http://" + "a" * 5000,      # longer than any node URL needs
]


def stored_nodes(env):
    return json.loads(read_account(Path(env["HOME"]), PASSWORD))["validators"]


@pytest.mark.parametrize("answer,added", [
    (HOSTILE_ENTRIES + ["http://good:1"], ["http://good:1"]),
    (["http://good:1"] + HOSTILE_ENTRIES[:3] + ["http://good:2"],
     ["http://good:1", "http://good:2"]),
    (["x" * 10_000_000], []),
], ids=["hostile entries", "hostile entries between good ones", "one 10 MB entry"])
def test_fetch_keeps_and_shows_only_harmless_entries(account, fake_nodes, answer, added):
    source = fake_nodes()
    source.node_list(answer)
    started = time.monotonic()
    ok(["node", "fetch", "-n", source.url], account,
       f"Fetching from {source.url}\n" + "".join(f"Added node: {url}\n" for url in added))
    assert time.monotonic() - started < patience(10)
    assert stored_nodes(account) == added
    # and the next run shows the same, harmless list
    assert ok(["node", "list"], account) == added


def test_fetch_refuses_an_answer_with_too_many_entries(account, fake_nodes):
    flood, good = fake_nodes(2)
    flood.node_list([f"http://n{i}:1" for i in range(100_000)])
    good.node_list(["http://good:1"])
    add_nodes(account, [flood.url, good.url])
    ok(["node", "fetch"], account,
       f"Fetching from {flood.url}\nFailed to request {flood.url}\n"
       f"Fetching from {good.url}\nAdded node: http://good:1\n")
    assert stored_nodes(account) == [flood.url, good.url, "http://good:1"]
    assert os.path.getsize(account_file(Path(account["HOME"]))) < 4096


def test_stored_texts_are_shown_escaped(account, fake_nodes):
    # `node add` stores what the user typed, byte for byte; only its display is escaped.
    texts = ["http://a\x1b[2J", "http://a\rb", "http://a\nb", "http://a\x7f", "http://\x9bx",
             "http://plain:1/ü"]
    for text in texts:
        status, output = with_password(["node", "add", "-n", text], account, PASSWORD)
        assert (status, output) == (0, "New node added successfully.\n")
    assert stored_nodes(account) == texts
    status, output = with_password(["node", "list"], account, PASSWORD)
    assert (status, output) == (0, "http://a\\x1B[2J\nhttp://a\\x0Db\nhttp://a\\x0Ab\n"
                                   "http://a\\x7F\nhttp://\\u009Bx\nhttp://plain:1/ü\n")
    status, output = with_password(["node", "fetch", "-n", "\x1b[2J"], account, PASSWORD)
    assert (status, output) == (0, "Fetching from \\x1B[2J\nFailed to request \\x1B[2J\n")
    assert not RAW_CONTROL.search(output)


def test_a_text_and_the_text_of_its_escape_show_differently(account):
    # The backslash that starts an escape is escaped itself, so a pasted escape is no disguise.
    texts = ["http://\x1b[2Jx", "http://\\x1B[2Jx", "http://a\\b", "http://\\u009Bx",
             "http://\u009bx"]
    for text in texts:
        ok(["node", "add", "-n", text], account, "New node added successfully.\n")
    assert stored_nodes(account) == texts
    ok(["node", "list"], account, "http://\\x1B[2Jx\nhttp://\\\\x1B[2Jx\nhttp://a\\\\b\n"
                                  "http://\\\\u009Bx\nhttp://\\u009Bx\n")


# Orders past 255 wrap the symbol's letter around the 256 codes: 2183 gives ESC, 2040 CR, 1980
# BEL, 900 the C1 CSI and 275 the backslash.
HOSTILE_ORDERS = {"2183": "\\x1B8", "2040": "\\x0D1", "1980": "\\x071", "900": "\\u009B1",
                  "275": "\\\\32", "10": "B1"}


def test_coin_symbols_from_a_node_are_shown_escaped(account, account_wallets, fake_nodes):
    node = fake_nodes()
    coins = {order: format(int(order), "064X") for order in HOSTILE_ORDERS}
    node.coins({order: [coin] for order, coin in coins.items()})
    add_nodes(account, [node.url])
    wallet = account_wallets[0]
    by_order = sorted(HOSTILE_ORDERS, key=int, reverse=True)
    ok(["api", "balance", "-w", wallet, "-c"], account,
       "".join(f"{HOSTILE_ORDERS[order]}\t1\n" for order in by_order))
    ok(["api", "balance", "-w", wallet, "-d"], account,
       "".join(f"{HOSTILE_ORDERS[order]}\t{coins[order]}\n" for order in by_order))


@pytest.mark.parametrize("unit,shown", [("\x7f", "\\x7F"), ("\u0085", "\\u0085"),
                                        ("\\", "\\\\"), ("\u00e9", "\u00e9")])
def test_the_balance_unit_is_shown_escaped(account, account_wallets, fake_nodes, unit, shown):
    node = fake_nodes()
    node.coins({})
    add_nodes(account, [node.url])
    ok(["api", "balance", "-w", account_wallets[0], "-u", unit], account, f"0 {shown}\n")


@pytest.mark.parametrize("key,shown", [("\x1b[2J", "\\x1B[2J"), ("\u009b1", "\\u009B1"),
                                       ("a\\b", "a\\\\b")])
def test_a_coin_cache_key_is_quoted_escaped(account, account_wallets, key, shown):
    cache = Path(account["HOME"]) / ".tamzo-client" / "coins.cache"
    # The JSON text escapes the character; the reader hands it over raw.
    cache.write_text(json.dumps({key: []}), encoding="ascii")
    status, output = with_password(["mining", "-w", account_wallets[0], "-f", "A1"], account,
                                   PASSWORD)
    assert (status, output) == (1, f'Error: corrupt coin cache {shown_path(cache)}: coin map: '
                                   f'invalid order "{shown}"\n')


def test_stored_addresses_are_shown_escaped(home, client_env):
    key = "0" * 63 + "1"
    addresses = ["\x1b]0;owned\x07", "A\rB", "a\\b", "\u009b2J", "C" * 64]
    write_account(home, PASSWORD, {"seed": "0" * 63 + "5",
                                   "wallets_map": {address: key for address in addresses},
                                   "wallets_seq": addresses, "validators": []})
    status, output = with_password(["wallet", "list"], client_env, PASSWORD)
    assert (status, output) == (0, "\\x1B]0;owned\\x07\nA\\x0DB\na\\\\b\n\\u009B2J\n" +
                                "C" * 64 + "\n")


def test_the_parser_shows_the_command_line_escaped():
    result = run(["node", "move", "-n", "x", "--pos", "\x1b[2J\\"])
    assert result.returncode == 2 and result.stdout == ""
    assert "'\\x1B[2J\\\\'" in result.stderr and not RAW_CONTROL.search(result.stderr), \
        result.stderr
    result = run(["tool", "hash", "-m", "x", "\x9b\x07"])
    assert result.returncode == 2 and "\\u009B\\x07" in result.stderr, result.stderr
    result = run(["help", "\x1b[2J"])
    assert (result.returncode, result.stderr) == (2, "error: unrecognized subcommand "
                                                     "'\\x1B[2J'\n")


# ---------------------------------------------------------------------------------------------
# Damaged account files


def secrets_of(home, password):
    record = json.loads(read_account(home, password))
    return record, [record["seed"]] + list(record["wallets_map"].values())


def shows_a_secret(output, secrets):
    return any(secret[i:i + 6] in output for secret in secrets for i in range(len(secret) - 5))


def test_a_truncated_account_file_shows_no_decrypted_byte(home, client_env):
    create_account(client_env, PASSWORD)
    record, secrets = secrets_of(home, PASSWORD)
    text = read_account(home, PASSWORD)
    whole = account_file(home).read_bytes()
    first_key = text.index(secrets[1])
    last_key = text.index(secrets[-1])
    # Inside the seed (the issue's own cut), inside the first and the last private key, in the
    # address list, in the node list, and one that is not a whole number of blocks.
    cuts = sorted({208, (first_key + 20) // 16 * 16,
                   (last_key + 40) // 16 * 16, (text.index("wallets_seq") + 100) // 16 * 16,
                   (text.index("validators") + 30) // 16 * 16, 209})
    wallet = record["wallets_seq"][0]
    for cut in cuts:
        account_file(home).write_bytes(whole[:cut])
        for command in (["wallet", "list"], ["account", "seed"],
                        ["wallet", "private", "-w", wallet], ["node", "list"]):
            status, output = with_password(command, client_env, PASSWORD)
            assert status == 1 and output.startswith("Error: ") and output.count("\n") == 1, output
            assert not shows_a_secret(output, secrets), (cut, output)
            assert not RAW_CONTROL.search(output.rstrip("\n")), output
    # The password check still tells a wrong password apart, and the whole file still opens.
    account_file(home).write_bytes(whole)
    assert with_password(["wallet", "list"], client_env, PASSWORD)[0] == 0


@pytest.mark.parametrize("missing", [None, "validators"], ids=["whole record", "member missing"])
def test_a_deeply_nested_account_file_is_damaged_and_can_be_dropped(home, client_env, missing):
    create_account(client_env, PASSWORD)
    record = json.loads(read_account(home, PASSWORD))
    record.pop(missing, None)
    deep = "[" * 100_000 + "]" * 100_000
    write_account(home, PASSWORD, json.dumps(record, separators=(",", ":"))[:-1] + ',"x":' +
                  deep + "}")
    damaged = ("Error: the account file is corrupt or the password is wrong: the JSON text is "
               "nested deeper than 128 levels\n")
    for command in (["wallet", "list"], ["account", "seed"], ["node", "list"],
                    ["wallet", "more"]):
        assert with_password(command, client_env, PASSWORD) == (1, damaged), command
    # Dropping it still needs the password; with it, the damaged file goes.
    assert with_password(["account", "drop"], client_env, "wrong") == (
        1, 'Error: Custom { kind: PermissionDenied, error: "password" }\n')
    assert account_file(home).exists()
    assert with_password(["account", "drop"], client_env, PASSWORD) == (
        0, "Account has been fully removed.\n")
    assert not account_file(home).exists()


# ---------------------------------------------------------------------------------------------
# Addresses that receive coins


def refused_before_the_password(args, env):
    """(refused before any prompt, exit status, output)"""
    child = spawn(args, env)
    if child.expect_exact(["Password: ", pexpect.EOF]) == 0:
        child.sendline(PASSWORD)
        return (False, *finish(child))
    output = child.before
    child.close()
    return True, child.exitstatus, output


ADDRESS = "a1" * 32
BAD_ADDRESSES = {
    "63 digits": ADDRESS[:63],
    "65 digits": ADDRESS + "0",
    "66 digits": ADDRESS + "00",
    "trailing text": ADDRESS + " and more",
    "trailing blank": ADDRESS + " ",
    "sign in a group": "+" + ADDRESS[1:],
}


@pytest.mark.parametrize("name", list(BAD_ADDRESSES))
@pytest.mark.parametrize("command", ["api send", "mining"])
def test_receiving_address_must_be_64_hex_digits(account, account_wallets, fake_nodes, command,
                                                 name):
    node = fake_nodes()
    node.coins({"0": [COIN]}).coin_infos({COIN: ("F" * 64, 0, 0)}).accept()
    add_nodes(account, [node.url])
    node.clear()
    wallet = account_wallets[0]
    args = (["api", "send", "-w", wallet, "-c", "A1"] if command == "api send"
            else ["mining", "-w", wallet, "-f", "A1", "-t", "1"]) + ["-a", BAD_ADDRESSES[name]]
    refused, status, output = refused_before_the_password(args, account)
    assert refused and status == 1, output
    lines = output.replace("\r\n", "\n").splitlines()
    assert len(lines) == 1 and lines[0].startswith("Error: ") and "64 hexadecimal" in lines[0]
    assert node.requests == []


def test_a_whole_lower_case_address_is_sent_to(account, account_wallets, fake_nodes):
    node = fake_nodes()
    node.coins({"0": [COIN]}).coin_infos({COIN: ("F" * 64, 0, 0)}).accept()
    add_nodes(account, [node.url])
    ok(["api", "send", "-w", account_wallets[0], "-a", ADDRESS, "-c", "A1"], account,
       "Transaction request has been sent.\n")
    [group] = [r.json() for r in node.requests_to("/client/send", "POST")]
    assert [t["addr"] for t in group] == [ADDRESS.upper()]


# ---------------------------------------------------------------------------------------------
# The password read


@only_on_linux(NO_END_OF_CONSOLE_INPUT)
@pytest.mark.parametrize("args,answers", [
    (["account", "password", "--new"], []),
    (["account", "password", "--new"], ["pw"]),
    (["account", "password", "--change"], ["pw", "new"]),
], ids=["first", "confirmation", "third of a change"])
@pytest.mark.parametrize("fail,report", [
    (lambda child: child.sendeof(),
     'Custom { kind: UnexpectedEof, error: "unexpected end of file" }'),
    (lambda child: os.write(child.child_fd, b"p\xffw\n"),
     'Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" }'),
], ids=["end of input", "not UTF-8"])
def test_a_failed_password_read_ends_after_its_own_line_break(home, client_env, args, answers,
                                                              fail, report):
    if "--change" in args:
        create_account(client_env, "pw", empty=True)
    child = spawn(args, client_env)
    for answer in answers:
        child.expect_exact("Password: ")
        child.sendline(answer)
    child.expect_exact("Password: ")
    fail(child)
    # The reader's line break, then the report: the step's empty line belongs to a read that
    # succeeded.
    assert finish(child) == (1, "\nError: " + report + "\n")


@only_on_linux("job control (Ctrl-Z, SIGTSTP, SIGCONT) is POSIX's: a Windows console has no "
               "key that stops a program")
def test_ctrl_z_and_fg_during_the_password_read(home, client_env):
    create_account(client_env, "pw")
    child = pexpect.spawn("/usr/bin/python3", [JOB_SHELL, CLIENT, "wallet", "list"],
                          env=client_env, timeout=30, encoding="utf-8")
    child.logfile_read = transcript = io.StringIO()
    child.expect_exact("Password: ")
    assert echo_is(child, False)
    for _ in range(2):  # stopped and continued twice, with half a password typed in between
        child.sendcontrol("z")
        child.expect(r"\[stopped (\d+) echo (on|off)\]")
        assert child.match.group(2) == "on"  # the shell gets its terminal back as it was
        child.sendline("fg")
        assert echo_is(child, False), "echo is on again while the password is read"
        child.send("half")
    child.sendline("\x15pw")  # Ctrl-U drops the half-typed text
    child.expect(r"\[ended (-?\d+) echo (on|off)\]")
    assert (child.match.group(1), child.match.group(2)) == ("0", "on")
    output = transcript.getvalue().replace("\r\n", "\n")
    assert "pw" not in output and "half" not in output, output  # nothing typed was echoed
    assert output.count("Password: ") == 1, output  # the prompt is not printed again
    assert len(re.findall(r"^[0-9A-F]{64}$", output, re.M)) == 10, output
