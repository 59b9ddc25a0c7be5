"""The command tree: help, version, usage errors and their exit statuses."""
import pytest

from conftest import run

ONE = "0" * 63 + "1"
TWO = "0" * 63 + "2"


def test_no_arguments_prints_root_help_on_stderr():
    result = run([])
    assert result.returncode == 2
    assert result.stdout == ""
    assert "CLI tool for Tamzo network access and coin mining." in result.stderr


@pytest.mark.parametrize("group,about", [
    ("account", "Basic account management"),
    ("wallet", "Wallet operations"),
    ("api", "Operations in the net"),
    ("node", "Node management"),
    ("tool", "Special crypto functions for Tamzo protocol"),
])
def test_group_without_subcommand_prints_its_help(group, about):
    result = run([group])
    assert result.returncode == 2
    assert about in result.stderr
    assert result.stdout == ""


def test_version_and_help():
    result = run(["--version"])
    assert (result.returncode, result.stdout.strip()) == (0, "tamzo-client 0.1.3")
    assert run(["-V"]).stdout.strip() == "tamzo-client 0.1.3"
    result = run(["api", "send", "--help"])
    assert result.returncode == 0
    for text in ["-w,--wallet WALLET", "Sender address (wallet from)", "-a,--address ADDRESS",
                 "-c,--coin COIN", "-f,--fee FEE", "Fee coin (symbol or number)"]:
        assert text in result.stdout
    assert "COUNT=10" in run(["wallet", "more", "-h"]).stdout
    gen = run(["tool", "gen-wallets", "-h"]).stdout
    assert "COUNT=10" in gen and "OFFSET=0" in gen and "12-word seed phrase (mnemonic)" in gen
    assert "THREADS=1" in run(["mining", "-h"]).stdout


def test_help_subcommand_on_every_group():
    assert "Wallet operations" in run(["help", "wallet"]).stdout
    result = run(["tool", "help", "gen-wallets"])
    assert result.returncode == 0 and "Generate wallets" in result.stdout
    result = run(["account", "help"])
    assert result.returncode == 0 and "Drop all data" in result.stdout
    assert run(["help", "bogus"]).returncode == 2


def test_every_leaf_lists_its_about_text():
    leaves = {
        "account": ["Password management", "Create a new account (random or from mnemonic)",
                    "Show mnemonic phrase", "Drop all data"],
        "wallet": ["List available wallets", "Create more wallets", "Show wallet private key"],
        "api": ["Show available balance and coins", "Send coin to address", "Split coin",
                "Merge coin"],
        "node": ["List URLs of known nodes", "Add a URL of new node", "Remove the node by url",
                 "Move the node to the position in the list",
                 "Set node list to its default state",
                 "Fetch known nodes from the given node (or all ones if the node is not specified)"],
        "tool": ["Generate a new random key", "Generate a new random public-key pair",
                 "Get public from private key", "Generate random mnemonic phrase (12 words)",
                 "Generate wallets (public-key pairs) from given seed",
                 "Hash of the sequence of 256-bit messages (as HEX)",
                 "Build signature from 256-bit message",
                 "Extract public from message 256-bit and signature"],
    }
    for group, abouts in leaves.items():
        text = run([group, "--help"]).stdout
        for about in abouts:
            assert about in text, (group, about)


@pytest.mark.parametrize("args", [
    ["account", "password"],
    ["account", "password", "--new", "--change"],
    ["account", "new"],
    ["account", "new", "-r", "-e"],
    ["mining", "-w", ONE],
    ["node", "move", "-n", "x", "--pos", "-1"],
    ["node", "move", "-n", "x", "--pos", ""],
    ["node", "move", "-n", "x", "--pos", "18446744073709551616"],
    ["node", "move", "-n", "x", "--pos", "1x"],
    ["node", "move", "-n", "x"],
    ["wallet", "more", "-c", "++1"],
    ["api", "balance", "-w", ONE, "--unit", "AB"],
    ["api", "balance", "-w", ONE, "--unit", ""],
    ["tool", "bogus"],
    ["tool", "hash", "--bogus"],
    ["tool", "hash", "-m", ONE, TWO],
    ["account", "-V"],
])
def test_rejected_command_lines(args):
    result = run(args)
    assert result.returncode == 2, result
    assert result.stderr != ""
    assert result.stdout == ""


@pytest.mark.parametrize("args", [
    ["node", "move", "-n", "x", "--pos", "+3"],
    ["node", "move", "-n", "x", "--pos", "18446744073709551615"],
    ["api", "balance", "-w", ONE, "--unit", "B"],
    ["api", "balance", "-w", ONE, "--unit", "\u00e9"],
])
def test_accepted_values_reach_a_handler(args):
    # The handler runs (and may fail for want of an account), so the parser accepted the line.
    assert run(args).returncode in (0, 1)


def test_tool_hash():
    assert run(["tool", "hash"]).stdout == \
        "4A43F8804B0AD882FA493BE44DFF80F562D661A05647C15166D71EBFF8C6FFA7\n"
    assert run(["tool", "hash", "-m", ONE]).stdout == \
        "0326213293F90300ADE5E1C84B9589ED4F27DD235E67EF6486434E6CCC8ACD17\n"
    forward = run(["tool", "hash", "-m", ONE, "--msg", TWO]).stdout
    assert forward == "86F56BD3BBF71B447467D6BF7EEEAAB6F8D9354AF5375ABEDE756C8768D06D6C\n"
    assert run(["tool", "hash", "-m", TWO, "-m", ONE]).stdout != forward
    # Lower case and text after the 64th character read like the canonical form.
    assert run(["tool", "hash", "-m", ONE.lower() + "xyz", "-m", TWO]).stdout == forward


@pytest.mark.parametrize("msgs", [[ONE[1:]], [ONE, TWO[1:]], [ONE, "G" * 64], [" " + ONE]])
def test_tool_hash_rejects_bad_values(msgs):
    args = ["tool", "hash"]
    for m in msgs:
        args += ["-m", m]
    result = run(args)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.startswith("Error: ")
