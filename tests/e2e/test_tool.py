"""The key, phrase and signature tools through the binary: outputs, vectors and failures."""
import json
import os
import re
import time

import pytest

from build_info import patience
from conftest import VECTORS, run

ONE = "0" * 63 + "1"
G = "6666666666666666666666666666666666666666666666666666666666666658"
L = int("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED", 16)
HEX64 = re.compile(r"^[0-9A-F]{64}$")
ZERO_PHRASE = " ".join(["abandon"] * 11 + ["about"])


def vectors(name, op):
    with open(os.path.join(VECTORS, name)) as f:
        return [r for r in json.load(f) if r["input"]["op"] == op]


def ok_lines(args):
    result = run(args)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    return result.stdout.splitlines()


def assert_fails(args):
    result = run(args)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.startswith("Error: ")


def get_public(key):
    [public] = ok_lines(["tool", "get-public", "-k", key])
    return public


def test_gen_key_draws_fresh_keys_below_l():
    keys = [ok_lines(["tool", "gen-key"]) for _ in range(3)]
    for lines in keys:
        assert len(lines) == 1 and HEX64.match(lines[0]) and int(lines[0], 16) < L
    assert len({lines[0] for lines in keys}) == 3


def test_gen_pair_prints_the_public_key_first():
    [line] = ok_lines(["tool", "gen-pair"])
    public, key = line.split(" ")
    assert HEX64.match(public) and HEX64.match(key) and int(key, 16) < L
    assert get_public(key) == public


@pytest.mark.parametrize("record", vectors("get_public.json", "get_public"),
                         ids=lambda r: r["case"])
def test_get_public_vectors(record):
    assert ok_lines(["tool", "get-public", "-k", record["input"]["key"]]) == [
        record["expected"]["public"]]


def test_get_public_reads_lower_case_and_ignores_extra_characters():
    assert ok_lines(["tool", "get-public", "-k", ONE]) == [G]
    key = ok_lines(["tool", "gen-key"])[0]
    expected = get_public(key)
    assert get_public(key.lower()) == expected
    assert get_public(key + "XYZ, anything") == expected


@pytest.mark.parametrize("args", [
    ["tool", "get-public", "-k", ONE[1:]],
    ["tool", "get-public", "-k", "G" + ONE[1:]],
    ["tool", "get-public", "-k", ""],
    ["tool", "get-public", "-k", "é" + ONE[2:]],
])
def test_get_public_rejects_bad_keys(args):
    assert_fails(args)


def test_gen_seed_phrase_is_accepted_by_gen_wallets():
    [phrase] = ok_lines(["tool", "gen-seed"])
    words = phrase.split(" ")
    assert len(words) == 12 and all(re.match(r"^[a-z]+$", w) for w in words)
    lines = ok_lines(["tool", "gen-wallets", "-s", phrase])
    assert len(lines) == 10  # the default count
    assert ok_lines(["tool", "gen-seed"]) != [phrase]


@pytest.mark.parametrize("record", vectors("wallets.json", "derive_wallets"),
                         ids=lambda r: r["case"])
def test_gen_wallets_vectors(record):
    args = ["tool", "gen-wallets", "-s", record["input"]["phrase"],
            "-c", str(record["input"]["count"]), "-o", str(record["input"]["offset"])]
    assert ok_lines(args) == [f"{a} {k}" for a, k in record["expected"]["wallets"]]


def test_gen_wallets_offset_continues_the_sequence():
    [phrase] = ok_lines(["tool", "gen-seed"])
    five = ok_lines(["tool", "gen-wallets", "-s", phrase, "-c", "5"])
    assert ok_lines(["tool", "gen-wallets", "-s", phrase, "-o", "3", "-c", "2"]) == five[3:5]
    for line in five:
        address, key = line.split(" ")
        assert get_public(key) == address
    assert ok_lines(["tool", "gen-wallets", "-s", phrase, "-c", "0"]) == []


def test_gen_wallets_reaches_the_last_index_at_once():
    """An offset is one exponentiation, not as many steps: the last index a 64-bit offset names
    answers at once, and a count that runs past it goes on without wrapping to index 0."""
    [phrase] = ok_lines(["tool", "gen-seed"])
    last = 2**64 - 1
    started = time.monotonic()
    [at_last] = ok_lines(["tool", "gen-wallets", "-s", phrase, "-o", str(last), "-c", "1"])
    assert time.monotonic() - started < patience(5)
    before_last = ok_lines(["tool", "gen-wallets", "-s", phrase, "-o", str(last - 1), "-c", "2"])
    assert before_last[1] == at_last
    past = ok_lines(["tool", "gen-wallets", "-s", phrase, "-o", str(last), "-c", "2"])
    assert past[0] == at_last
    [first] = ok_lines(["tool", "gen-wallets", "-s", phrase, "-c", "1"])
    assert past[1] not in (first, at_last)
    for line in past:
        address, key = line.split(" ")
        assert get_public(key) == address


@pytest.mark.parametrize("record", vectors("phrases.json", "seed_value_from_phrase"),
                         ids=lambda r: r["case"])
def test_gen_wallets_accepts_exactly_the_valid_phrases(record):
    args = ["tool", "gen-wallets", "-s", record["input"]["phrase"], "-c", "1"]
    if record["expected"]["ok"]:
        assert len(ok_lines(args)) == 1
    else:
        assert_fails(args)


def test_gen_wallets_rejects_doubled_spaces_even_with_count_zero():
    assert_fails(["tool", "gen-wallets", "-s", ZERO_PHRASE.replace(" ", "  ", 1), "-c", "0"])
    assert_fails(["tool", "gen-wallets", "-s", ZERO_PHRASE.replace("about", "abandon"), "-c", "0"])


def test_build_signature_extracts_to_the_signers_key():
    key = ok_lines(["tool", "gen-key"])[0]
    msg = ok_lines(["tool", "hash", "-m", ONE, "-m", key])[0]
    [first] = ok_lines(["tool", "build-signature", "-m", msg, "-k", key])
    [second] = ok_lines(["tool", "build-signature", "-m", msg, "-k", key])
    assert re.match(r"^[0-9A-F]{128}$", first) and first != second
    public = get_public(key)
    for signature in (first, second):
        assert ok_lines(["tool", "extract-public", "-m", msg, "-s", signature]) == [public]
    other = ok_lines(["tool", "hash", "-m", msg])[0]
    [changed] = ok_lines(["tool", "extract-public", "-m", other, "-s", first])
    assert changed != public
    # Characters after the 128th are ignored, like those after a value's 64th.
    assert ok_lines(["tool", "extract-public", "-m", msg, "-s", first + "00"]) == [public]


@pytest.mark.parametrize("args", [
    ["tool", "build-signature", "-m", ONE[1:], "-k", ONE],
    ["tool", "build-signature", "-m", ONE, "-k", "x" * 64],
    ["tool", "extract-public", "-m", ONE, "-s", G],                 # r only
    ["tool", "extract-public", "-m", ONE, "-s", G + ONE[1:]],       # s of 63 characters
    ["tool", "extract-public", "-m", "z" * 64, "-s", G + ONE],
    ["tool", "extract-public", "-m", ONE, "-s", G + "-" * 64],
])
def test_signature_commands_reject_bad_text(args):
    assert_fails(args)


@pytest.mark.parametrize("record", vectors("signatures.json", "extract_public"),
                         ids=lambda r: r["case"])
def test_extract_public_vectors(record):
    args = ["tool", "extract-public", "-m", record["input"]["msg"],
            "-s", record["input"]["signature"]]
    if record["expected"]["ok"]:
        assert ok_lines(args) == [record["expected"]["public"]]
    else:
        assert_fails(args)


@pytest.mark.parametrize("record", vectors("signatures.json", "build_signature"),
                         ids=lambda r: r["case"])
def test_extract_public_of_known_signatures(record):
    expected = record["expected"]
    args = ["tool", "extract-public", "-m", record["input"]["msg"], "-s", expected["signature"]]
    assert ok_lines(args) == [expected["extract_same_msg"]]
    args[3] = expected["other_msg"]
    assert ok_lines(args) == [expected["extract_other_msg"]]
