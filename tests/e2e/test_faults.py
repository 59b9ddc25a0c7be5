"""Faults on the way to the nodes: a node that resets the connection, streams a body that never
ends, or answers slowly costs at most the request time limit, and the command goes on with the
next node as the first-answer rule says."""
import socket
import threading
import time

import pytest

from net_account import PASSWORD, add_nodes
from conftest import with_password
from protocol import hex64

COIN = "AB" * 32


class RawNode:
    """A loopback listener that misbehaves in one way on every connection, until stopped."""

    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.stopping = threading.Event()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.sock.getsockname()[1]

    def _serve(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._answer, args=(conn,), daemon=True).start()

    def _answer(self, conn):
        with conn:
            conn.settimeout(1)
            try:
                conn.recv(65536)
                if self.behaviour == "reset":
                    # Linger 0 turns the close into a TCP reset.
                    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
                    return
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Transfer-Encoding: chunked\r\n\r\n")
                # A well-formed start that never ends, one small chunk at a time, bounded by
                # the test's own stop.
                conn.sendall(b"1\r\n{\r\n")
                deadline = time.monotonic() + 120
                while not self.stopping.is_set() and time.monotonic() < deadline:
                    conn.sendall(b"1\r\n \r\n")
                    time.sleep(0.05)
            except OSError:
                pass

    def stop(self):
        self.stopping.set()
        self.thread.join()
        self.sock.close()


@pytest.fixture
def raw_node():
    made = []

    def make(behaviour):
        node = RawNode(behaviour)
        made.append(node)
        return node

    yield make
    for node in made:
        node.stop()


def balance(env):
    return with_password(["api", "balance", "-w", hex64(0xB0B), "-c"], env, PASSWORD, timeout=120)


def test_a_reset_connection_passes_to_the_next_node(account, fake_nodes, raw_node):
    good = fake_nodes()
    good.coins({"3": [COIN]})
    add_nodes(account, [raw_node("reset").url, good.url])
    assert balance(account) == (0, "A8\t1\n")


@pytest.mark.long
def test_a_body_that_never_ends_costs_at_most_the_time_limit(account, fake_nodes, raw_node):
    good = fake_nodes()
    good.coins({"3": [COIN]})
    add_nodes(account, [raw_node("stream").url, good.url])
    started = time.monotonic()
    assert balance(account) == (0, "A8\t1\n")
    assert time.monotonic() - started < 45


def test_a_slow_answer_within_the_limit_is_used(account, fake_nodes):
    slow, other = fake_nodes(2)
    slow.route("GET", "/client/coins", body={"3": [COIN]}, delay=3)
    other.coins({"5": [COIN]})
    add_nodes(account, [slow.url, other.url])
    assert balance(account) == (0, "A8\t1\n")
    assert other.requests_to("/client/coins") == []
