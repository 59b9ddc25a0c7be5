"""tamzo-node as a program: addresses, answers, logs, rehearsals, state file and stopping.
The ledger rules themselves are unit tests; the client against the node is test_flow.py."""
import json
import signal
import socket
import subprocess
import time

import pytest

from build_info import WINDOWS
from local_node import NODE, LocalNode
from protocol import request

pytestmark = [
    pytest.mark.skipif(not NODE, reason="TAMZO_NODE names no tamzo-node binary"),
    pytest.mark.skipif(WINDOWS, reason="tamzo-node alone, a Linux program that the Linux "
                                       "build's suites test: no client takes part"),
]

WALLET = "AB" * 32


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_serves_one_ledger_on_every_address_and_stops_cleanly(tmp_path, sig):
    node = LocalNode(tmp_path)
    try:
        assert [u.split(":")[1] for u in node.urls] == ["//127.0.0.1", "//127.0.0.2"]
        for url in node.urls:
            status, body = node.get("/node/list", url)
            assert (status, json.loads(body)) == (200, node.urls)
            assert node.get("/client/coins?wallet=" + WALLET, url) == (200, "{}")
    finally:
        assert node.stop(sig) == 0
    log = node.log_text().splitlines()
    requests = [line for line in log if " GET " in line or " POST " in line]
    assert len(requests) == 4
    assert all(line.endswith(" 200") for line in requests)


def test_answers_unknown_coins_and_bad_groups_with_short_reasons(tmp_path):
    with LocalNode(tmp_path) as node:
        status, body = node.info("CD" * 32)
        assert (status, body) == (404, {"error": "unknown coin"})
        status, _ = node.get("/coin/info?coin=12")
        assert status == 400
        for group in ["", "{}", "[1]", '[{"coin":"' + "A" * 64 + '"}]']:
            status, body = request(node.urls[0] + "/client/send", group)
            assert status == 400, group
            assert body.count("\n") == 1 and body.endswith("\n"), body
        # A group of transfers whose signatures extract to nobody who owns the coins.
        tx = {"coin": "CD" * 32, "addr": "EF" * 32, "sign_r": "0" * 63 + "2", "sign_s": "1" * 64}
        status, body = request(node.urls[1] + "/client/send", json.dumps([tx]))
        assert status == 400
        assert "signature" in body


def test_rehearses_failing_and_slow_nodes(tmp_path):
    with LocalNode(tmp_path, extra=["--fail-rate", "1"]) as node:
        assert node.get("/node/list")[0] == 500
        assert request(node.urls[0] + "/client/send", "[]")[0] == 500
    with LocalNode(tmp_path, extra=["--delay-ms", "300"]) as node:
        started = time.monotonic()
        assert node.get("/node/list")[0] == 200
        assert time.monotonic() - started >= 0.3
    for bad in [["--fail-rate", "1.5"], ["--fail-rate", "-0.1"], ["--min-order", "-1"],
                ["--delay-ms", "-5"], ["--min-order"], ["--bogus"]]:
        result = subprocess.run([NODE, "--listen", "127.0.0.1:0", *bad], capture_output=True,
                                text=True, timeout=20)
        assert result.returncode == 2, bad
    # A malformed address passes the parser and is refused when the node starts.
    result = subprocess.run([NODE, "--listen", "127.0.0.1"], capture_output=True, text=True,
                            timeout=20)
    assert result.returncode == 1


def test_refuses_to_start_on_an_unreadable_state_file_and_leaves_it_alone(tmp_path):
    state = tmp_path / "ledger.json"
    state.write_text('{"coins": [')
    result = subprocess.run([NODE, "--listen", "127.0.0.1:0", "--state", str(state)],
                            capture_output=True, text=True, timeout=20)
    assert result.returncode == 1
    assert "ledger.json" in result.stderr
    assert state.read_text() == '{"coins": ['


def test_reports_an_address_it_cannot_take(tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        result = subprocess.run([NODE, "--listen", f"127.0.0.1:{port}"], capture_output=True,
                                text=True, timeout=20)
    assert result.returncode == 1
    assert f"127.0.0.1:{port}" in result.stderr
