"""The api commands against fake nodes: balance in its three forms, send, split and merge."""
import datetime
import ipaddress
import json
import ssl
import time
import urllib.request
from decimal import Decimal

import pytest

from conftest import create_account, run, with_password
from fake_node import NOT_FOUND_PAGE, FakeNode, Reply, dead_url
from net_account import PASSWORD, add_nodes, set_nodes, signer
from protocol import hex64, random_coin

UNREACHABLE = "Error: cound not reach validators.\n"
SENT = "Transaction request has been sent.\n"
NOT_SENT = "Error sending transaction request.\n"
FEE_ADDR, SPLIT_ADDR, MERGE_ADDR = hex64(0), hex64(1), hex64(2)


# Any address will do: the fake nodes answer every wallet alike.
WALLET = hex64(0xB0B)


def balance(env, *args):
    return with_password(["api", "balance", "-w", WALLET, *args], env, PASSWORD)


def plain(value):
    """Python's shortest digits of a float, laid out without exponent."""
    text = format(Decimal(repr(value)), "f")
    return text[:-2] if text.endswith(".0") else text


# ---------------------------------------------------------------------------------------------
# Balance


@pytest.fixture
def worked_example(account, fake_nodes):
    """Three coins of order 0 and one of order 10 on the only node."""
    node = fake_nodes()
    a1 = sorted(random_coin() for _ in range(3))
    b1 = random_coin()
    node.coins({"0": a1, "10": [b1]})
    add_nodes(account, [node.url])
    return account, a1, b1


def test_balance_total_in_units(worked_example):
    env, _, _ = worked_example
    assert balance(env) == (0, "1027 A\n")
    assert balance(env, "-u", "A") == (0, "1027 A\n")
    assert balance(env, "-u", "B") == (0, "1.0029296875 B\n")
    assert balance(env, "-u", "Z") == (0, plain(1027 / 1024.0**25) + " Z\n")


def test_balance_counts_per_symbol(worked_example):
    env, _, _ = worked_example
    assert balance(env, "-c") == (0, "B1\t1\nA1\t3\n")


def test_balance_listing_and_its_precedence(worked_example):
    env, a1, b1 = worked_example
    expected_lines = [f"B1\t{b1}"] + [f"A1\t{c}" for c in a1]
    for flags in (["-d"], ["-d", "-c"], ["-c", "-d", "-u", "B"]):
        status, output = balance(env, *flags)
        lines = output.splitlines()
        assert status == 0 and lines[0] == expected_lines[0]
        assert sorted(lines[1:]) == expected_lines[1:]


@pytest.mark.parametrize("coin_map,unit,total", [
    ({"20": [random_coin()], "19": [random_coin()]}, "C", "1.5 C"),
    ({"20": [random_coin()], "19": [random_coin()]}, "B", "1536 B"),
    ({}, "Z", "0 Z"),
    ({"3": []}, "A", "0 A"),
    ({"0": [random_coin()]}, "a", "0." + "0" * 96 + "46816763546921983 a"),
    # Orders past 127 and sums past 2^128 - 1 are neither wrapped nor dropped.
    ({"200": [random_coin()]}, "A", plain(2.0**200) + " A"),
    ({"127": [random_coin(), random_coin()], "0": [random_coin()]}, "A", plain(2.0**128) + " A"),
    ({"1024": [random_coin()]}, "A", "inf A"),
    ({"18446744073709551615": [random_coin()]}, "Z", "inf Z"),
])
def test_balance_totals(account, fake_nodes, coin_map, unit, total):
    node = fake_nodes()
    node.coins(coin_map)
    add_nodes(account, [node.url])
    assert balance(account, "-u", unit) == (0, total + "\n")


def test_balance_of_empty_maps(account, fake_nodes):
    node = fake_nodes()
    add_nodes(account, [node.url])
    node.coins({})
    assert balance(account, "-c") == (0, "Empty.\n")
    assert balance(account, "-d") == (0, "Empty.\n")
    node.coins({"3": []})
    assert balance(account, "-c") == (0, "A8\t0\n")
    assert balance(account, "-d") == (0, "")
    # Orders sort as numbers, highest first, whatever their text order.
    node.coins({"9": [], "10": [], "100": [random_coin()], "0": []})
    assert balance(account, "-c") == (0, "K1\t1\nB1\t0\nA512\t0\nA1\t0\n")


@pytest.mark.parametrize("unit", ["1", "@", " ", "!"])
def test_balance_refuses_units_below_a_before_asking_anything(client_env, unit):
    result = run(["api", "balance", "-w", WALLET, "-u", unit], env=client_env)
    assert result.returncode == 1
    assert result.stdout == "" and result.stderr.startswith("Error: ")


def test_balance_asks_with_the_wallet_text_as_typed(account, fake_nodes):
    node = fake_nodes()
    node.coins({})
    add_nodes(account, [node.url + "/"])
    typed = "ab" * 32
    status, _ = with_password(["api", "balance", "-w", typed], account, PASSWORD)
    assert status == 0
    assert [r.target for r in node.requests] == ["//client/coins?wallet=" + typed]


@pytest.mark.parametrize("wallet", ["abc&x=1", "a B&c=d'é#frag", hex64(1) + "&x=1", hex64(1)[1:]])
def test_balance_refuses_a_wallet_that_is_no_address_before_anything(account, fake_nodes,
                                                                    wallet):
    node = fake_nodes()
    node.coins({})
    add_nodes(account, [node.url])
    result = run(["api", "balance", "-w", wallet], env=account)
    assert result.returncode == 1 and result.stdout == ""
    assert result.stderr.startswith("Error: ") and "invalid address" in result.stderr
    assert node.requests == []


def test_balance_first_answer_rule(account, fake_nodes):
    html, error_with_body, later = fake_nodes(3)
    html.coins(NOT_FOUND_PAGE, status=404)
    error_with_body.coins({"4": [random_coin()]}, status=500)
    later.coins({"5": [random_coin()]})
    add_nodes(account, [dead_url(), html.url, error_with_body.url, later.url])
    assert balance(account) == (0, "16 A\n")
    assert len(html.requests) == 1 and later.requests == []


@pytest.mark.parametrize("body", [
    "garbage",
    '{"1":[]} {"2":[]}',
    '{"1":[]}x',
    '[]',
    '{"-1":[]}',
    '{"1a":[]}',
    '{"18446744073709551616":[]}',
    '{"1":["' + "F" * 63 + '"]}',
    '{"1":["' + "G" * 64 + '"]}',
    '{"1":[1]}',
    '{"1":"' + "F" * 64 + '"}',
    "",
    Reply(drop=True),
    Reply(raw=b"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"1\":[]}"),
    Reply(raw=b"not http at all\r\n\r\n"),
])
def test_balance_passes_over_unusable_answers(account, fake_nodes, body):
    bad, good = fake_nodes(2)
    bad.route("GET", "/client/coins", handler=lambda _: body)
    good.coins({"2": [random_coin()]})
    add_nodes(account, [bad.url, good.url])
    assert balance(account) == (0, "4 A\n")
    assert len(bad.requests) == 1


def test_balance_when_no_node_answers(account, fake_nodes):
    assert balance(account) == (0, UNREACHABLE)  # empty list
    html = fake_nodes()
    add_nodes(account, [dead_url(), html.url])  # unmatched routes answer 404 pages
    for flags in ([], ["-c"], ["-d"]):
        assert balance(account, *flags) == (0, UNREACHABLE)


@pytest.mark.long
def test_balance_gives_up_on_a_silent_node_after_30_seconds(account, fake_nodes):
    silent, good = fake_nodes(2)
    silent.coins({"0": [random_coin()]})
    silent.route("GET", "/client/coins", body={"0": [random_coin()]}, delay=45)
    good.coins({"1": [random_coin()]})
    add_nodes(account, [silent.url, good.url])
    started = time.monotonic()
    assert balance(account) == (0, "2 A\n")
    assert 29 <= time.monotonic() - started < 44


def test_balance_refuses_an_empty_account(client_env):
    create_account(client_env, PASSWORD, empty=True)
    status, output = balance(client_env)
    assert (status, output) == (1, 'Error: Custom { kind: Other, error: "empty appdata" }\n')


# ---------------------------------------------------------------------------------------------
# Send, split and merge


class Network:
    """Fake nodes that all list the same coins, report counters and take submissions."""

    def __init__(self, nodes, coin_map, counters=None):
        self.nodes = nodes
        self.coin_map = coin_map
        self.counters = counters or {}
        for node in nodes:
            node.coins(coin_map)
            node.coin_infos({c: ("F" * 64, int(order), self.counters.get(c, 0))
                             for order, coins in coin_map.items() for c in coins})
            node.accept()

    def posted(self, node=None):
        """The groups each node received, as parsed JSON (one entry per submission)."""
        return [r.json() for r in (node or self.nodes[0]).requests_to("/client/send", "POST")]

    def order_of(self, c):
        return next(int(order) for order, coins in self.coin_map.items() if c in coins)


@pytest.fixture
def sender(account, account_wallets, fake_nodes):
    """(environment, wallet, make_network): an account wallet and nodes listing its coins."""
    wallet = account_wallets[0]

    def make(coin_map, counters=None, count=1):
        nodes = fake_nodes(count)
        nodes = nodes if isinstance(nodes, list) else [nodes]
        add_nodes(account, [n.url for n in nodes])
        return Network(nodes, coin_map, counters)

    return account, wallet, make


def transfer(env, *args):
    return with_password(["api", *args], env, PASSWORD)


def check_group(network, wallet, group, plan):
    """Each transaction follows the plan (order, address), uses its own coin, and is signed by
    `wallet` over coin, address and the counter its node reported."""
    assert [(network.order_of(t["coin"]), t["addr"]) for t in group] == plan
    assert len({t["coin"] for t in group}) == len(group)
    for t in group:
        assert list(t) == ["coin", "addr", "sign_r", "sign_s"]
        counter = network.counters.get(t["coin"], 0)
        assert signer(t["coin"], t["addr"], counter, t["sign_r"], t["sign_s"]) == wallet


def test_send_with_a_fee_of_the_same_order(sender):
    env, wallet, make = sender
    receiver = random_coin()
    c1, c2, other = random_coin(), random_coin(), random_coin()
    network = make({"0": [c1, c2], "3": [other]}, counters={c1: 41, c2: 7}, count=3)
    assert transfer(env, "send", "-w", wallet, "-a", receiver.lower(), "-c", "A1", "-f", "A1") \
        == (0, SENT)
    groups = [network.posted(node) for node in network.nodes]
    assert groups[0] == groups[1] == groups[2] and len(groups[0]) == 1
    group = groups[0][0]
    check_group(network, wallet, group, [(0, receiver), (0, FEE_ADDR)])
    # The body goes out compact.
    body = network.nodes[0].requests_to("/client/send")[0]
    assert body.text() == json.dumps(group, separators=(",", ":"))
    assert body.headers["Content-Type"] == "application/json"
    # Network exchange order: listing, one info walk per coin, then the submissions.
    assert [r.path for r in network.nodes[0].requests] == \
        ["/client/coins", "/coin/info", "/coin/info", "/client/send"]
    assert network.nodes[0].requests[0].params == {"wallet": wallet}


def test_send_signs_afresh_each_time(sender):
    env, wallet, make = sender
    network = make({"5": [random_coin()]})
    for _ in range(2):
        assert transfer(env, "send", "-w", wallet, "-a", hex64(9), "-c", "A32") == (0, SENT)
    first, second = network.posted()
    assert first[0]["coin"] == second[0]["coin"]
    assert first[0]["sign_r"] != second[0]["sign_r"]


def test_split_without_fee_posts_one_transaction(sender):
    env, wallet, make = sender
    network = make({"10": [random_coin()], "0": [random_coin()]}, counters={})
    assert transfer(env, "split", "-w", wallet, "-c", "B1") == (0, SENT)
    (group,) = network.posted()
    check_group(network, wallet, group, [(10, SPLIT_ADDR)])
    assert group[0]["addr"] == "0" * 63 + "1"


def test_merge_with_fee(sender):
    env, wallet, make = sender
    o19 = random_coin()
    o18 = [random_coin(), random_coin()]
    fee = random_coin()
    network = make({"19": [o19], "18": o18, "2": [fee]}, counters={o18[0]: 3, fee: 1})
    assert transfer(env, "merge", "-w", wallet, "-c", "C1", "-f", "A4") == (0, SENT)
    (group,) = network.posted()
    check_group(network, wallet, group,
                [(19, MERGE_ADDR), (18, MERGE_ADDR), (18, MERGE_ADDR), (2, FEE_ADDR)])


@pytest.mark.parametrize("args,coin_map", [
    (["send", "-a", hex64(5), "-c", "A1", "-f", "A1"], {"0": [random_coin()]}),
    (["merge", "-c", "C1"], {"19": [random_coin()], "18": [random_coin()]}),
    (["merge", "-c", "A1"], {"0": [random_coin()], "18446744073709551615": []}),
    (["merge", "-c", "A2"], {"0": [random_coin()], "1": [random_coin()]}),
    (["split", "-c", "B2"], {"11": []}),
    (["split", "-c", "B1", "-f", "A1"], {"10": [random_coin()]}),
])
def test_missing_coins_fail_and_nothing_is_sent(sender, args, coin_map):
    env, wallet, make = sender
    network = make(coin_map)
    status, output = transfer(env, args[0], "-w", wallet, *args[1:])
    assert status == 1 and output.startswith("Error: "), output
    assert network.posted() == []


@pytest.mark.parametrize("args", [
    ["send", "-a", hex64(5), "-c", "AA1"],
    ["send", "-a", hex64(5), "-c", "A1", "-f", "A-1"],
    ["split", "-c", "é1"],
    ["merge", "-c", "A 1"],
    # Numbers that are no power of two name an order by their trailing zero bits alone: B384
    # would move a B128 coin, and a fee of B768 burn a B256 one.
    ["send", "-a", hex64(5), "-c", "B384", "-f", "B1"],
    ["send", "-a", hex64(5), "-c", "B1", "-f", "B768"],
    ["split", "-c", "B3"],
    ["merge", "-c", "C0"],
])
def test_unreadable_values_fail_before_the_password(sender, args):
    env, wallet, make = sender
    network = make({"0": [random_coin(), random_coin()]})
    result = run(["api", args[0], "-w", wallet, *args[1:]], env=env)
    assert result.returncode == 1 and result.stdout == "", result.stdout
    assert result.stderr.startswith("Error: ") and "invalid coin symbol" in result.stderr
    assert network.nodes[0].requests == []


def test_outcome_messages_and_every_node_receives_the_group(sender):
    env, wallet, make = sender
    network = make({"0": [random_coin()]}, count=3)
    first, second, last = network.nodes
    first.accept(status=204)
    second.accept(status=400, body="bad")
    assert transfer(env, "send", "-w", wallet, "-a", hex64(1), "-c", "A1") == (0, SENT)
    assert [len(network.posted(n)) for n in network.nodes] == [1, 1, 1]
    last.accept(status=201, body="created")
    assert transfer(env, "send", "-w", wallet, "-a", hex64(1), "-c", "A1") == (0, NOT_SENT)
    assert [len(network.posted(n)) for n in network.nodes] == [2, 2, 2]
    assert network.posted(first)[1] == network.posted(last)[1]


def test_wallet_not_found_only_after_the_listing(sender):
    env, wallet, make = sender
    network = make({"0": [random_coin()]})
    for text in [wallet.lower(), hex64(3)]:
        network.nodes[0].clear()
        assert transfer(env, "send", "-w", text, "-a", hex64(1), "-c", "A1") \
            == (0, "Wallet not found.\n")
        assert [r.path for r in network.nodes[0].requests] == ["/client/coins"]
    set_nodes(env, [dead_url()])
    assert transfer(env, "split", "-w", hex64(3), "-c", "A1") == (0, UNREACHABLE)


def test_empty_node_list(sender):
    env, wallet, _ = sender
    for args in (["send", "-w", wallet, "-a", hex64(1), "-c", "A1"],
                 ["split", "-w", wallet, "-c", "A1"], ["merge", "-w", wallet, "-c", "A4"]):
        assert transfer(env, *args) == (0, UNREACHABLE)


def test_coin_information_walk(sender, fake_nodes):
    env, wallet, make = sender
    c = random_coin()
    network = make({"0": [c]}, counters={c: 12}, count=2)
    first, second = network.nodes
    # The first node lists coins but knows nothing of them: the walk goes on to the second.
    first.route("GET", "/coin/info", status=404, body=NOT_FOUND_PAGE, content_type="text/html")
    assert transfer(env, "send", "-w", wallet, "-a", hex64(8), "-c", "A1") == (0, SENT)
    (group,) = network.posted(first)
    check_group(network, wallet, group, [(0, hex64(8))])
    assert [r.target for r in second.requests_to("/coin/info")] == [f"/coin/info?coin={c}"]
    # No node answers it: nothing is sent.
    second.route("GET", "/coin/info", body='{"owner":"' + "F" * 64 + '","order":0}')
    assert transfer(env, "send", "-w", wallet, "-a", hex64(8), "-c", "A1") == (0, UNREACHABLE)
    assert len(network.posted(first)) == 1 and len(network.posted(second)) == 1


def test_transfers_refuse_an_empty_account(client_env):
    create_account(client_env, PASSWORD, empty=True)
    status, output = transfer(client_env, "split", "-w", "W", "-c", "A1")
    assert (status, output) == (1, 'Error: Custom { kind: Other, error: "empty appdata" }\n')


def self_signed_certificate(folder):
    """A certificate for 127.0.0.1 that no trusted authority signed, and its key, as PEM files."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(
                [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(key, hashes.SHA256()))
    cert_path, key_path = folder / "cert.pem", folder / "key.pem"
    cert_path.write_bytes(cert.public_bytes(serialization.Encoding.PEM))
    key_path.write_bytes(key.private_bytes(serialization.Encoding.PEM,
                                           serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))
    return str(cert_path), str(key_path)


def test_tls_certificates_are_verified(account, tmp_path):
    """A node whose certificate no trusted authority signed is not used."""
    cert, key = self_signed_certificate(tmp_path)
    node = FakeNode(tls=(cert, key)).start()
    try:
        node.coins({"0": [random_coin()]})
        # Control: trusting the certificate explicitly, the node answers.
        trusting = ssl.create_default_context(cafile=cert)
        with urllib.request.urlopen(node.url + "/client/coins", context=trusting,
                                    timeout=60) as answer:
            assert answer.read().decode().startswith('{"0":')
        add_nodes(account, [node.url])
        assert balance(account) == (0, UNREACHABLE)
    finally:
        node.stop()
