"""Runs the real `tamzo-node` for the end-to-end suites, on ephemeral loopback ports.

Usage::

    from local_node import LocalNode, NODE

    with LocalNode(tmp_path, min_order=12, state="ledger.json") as node:
        node.urls                     # the URLs it printed, one per --listen
        node.coins(wallet)            # {order: {coin, ...}} as the node reports now
        node.info(coin)               # (status, parsed JSON body)
        node.stop()                   # SIGINT (or SIGTERM); returns the exit status

The node's standard error (one log line per request) goes to `node.log_path`.
"""
import json
import os
import selectors
import signal
import subprocess
import time

from build_info import patience
from protocol import COIN_INFO, COINS, request

NODE = os.environ.get("TAMZO_NODE", "")
LISTEN_PREFIX = "Listening on "


class LocalNode:
    def __init__(self, folder, listen=("127.0.0.1:0", "127.0.0.2:0"), min_order=None,
                 state=None, extra=(), start_timeout=20):
        assert NODE, "TAMZO_NODE must name the built tamzo-node"
        self.folder = folder
        self.log_path = folder / f"node-{time.monotonic_ns()}.log"
        args = [NODE]
        for address in listen:
            args += ["--listen", address]
        if min_order is not None:
            args += ["--min-order", str(min_order)]
        if state is not None:
            args += ["--state", str(folder / state)]
        args += list(extra)
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log,
                                        stdin=subprocess.DEVNULL)
        self.urls = self._read_urls(len(listen), patience(start_timeout))

    def _read_urls(self, count, timeout):
        # Raw reads: a buffered readline could hold the next line where select cannot see it.
        text = ""
        fd = self.process.stdout.fileno()
        selector = selectors.DefaultSelector()
        selector.register(fd, selectors.EVENT_READ)
        deadline = time.monotonic() + timeout
        while text.count("\n") < count and time.monotonic() < deadline:
            if not selector.select(timeout=max(0.0, deadline - time.monotonic())):
                break
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            text += chunk.decode()
        selector.close()
        urls = [line[len(LISTEN_PREFIX):].strip() for line in text.splitlines()
                if line.startswith(LISTEN_PREFIX)]
        if len(urls) < count:
            self.stop()
            raise RuntimeError(f"tamzo-node did not print its {count} addresses within "
                               f"{timeout:g} s: {self.log_text()}")
        return urls

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self, sig=signal.SIGINT, timeout=20):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout=patience(timeout))
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.log.close()
        return self.process.returncode

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        return self.log_path.read_text()

    def get(self, path, url=None):
        """(status, body text) of a GET on the first URL (or `url`)."""
        return request((url or self.urls[0]) + path)

    def coins(self, wallet):
        status, body = self.get(f"{COINS}?wallet={wallet}")
        assert status == 200, body
        return {int(order): set(coins) for order, coins in json.loads(body).items()}

    def info(self, coin):
        status, body = self.get(f"{COIN_INFO}?coin={coin}")
        return status, json.loads(body)
