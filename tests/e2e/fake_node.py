"""A scriptable stand-in for a validator node, for the end-to-end suites.

Usage::

    from fake_node import FakeNode, Reply   # the fake_nodes fixture comes with conftest

    with FakeNode() as node:                      # listens on 127.0.0.1, ephemeral port
        node.route("GET", "/client/coins", body={"0": [COIN]})     # dict/list -> JSON text
        node.route("GET", "/coin/info", handler=lambda req: Reply(body=info_for(req.params["coin"])))
        node.route("POST", "/client/send", status=204, body="")
        ... run the client against node.url ...
        assert node.requests_to("/client/send")[0].json() == [...]

Routes match the method and the raw request path (everything before '?', as sent on the wire:
a node URL with a trailing slash gives "//client/coins"). A route answers with a fixed `Reply`
or calls `handler(request)`, which returns a `Reply`, a (status, body) tuple or a plain body.
Unmatched requests get a 404 HTML page. Every request is recorded, matched or not, in arrival
order, in `node.requests`.

Reply options: `status`, `body` (str, bytes, or anything JSON-serialisable), `content_type`,
`delay` (seconds before answering; cut short when the node stops), `drop` (close the
connection without answering), `raw` (bytes written to the socket as the whole answer, e.g. a
truncated body), `headers` (extra response headers).

`FakeNode(tls=(certfile, keyfile))` serves https with that certificate.

`fake_nodes` is a factory fixture: `fake_nodes(3)` returns three started nodes (on distinct
ports) that are stopped after the test. `dead_url()` gives a URL on which nothing listens,
`dead_urls(n)` n of them.
`SilentNode()` accepts connections and never answers on them.
"""
import json
import socket
import ssl
import threading
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable, Optional

import pytest

from protocol import COIN_INFO, COINS, NODE_LIST, SEND, coin_info

NOT_FOUND_PAGE = ("<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                  "<body><h1>Not Found</h1></body></html>\n")
ERROR_PAGE = ("<!DOCTYPE html>\n<html><head><title>Server Error</title></head>"
              "<body><h1>Server Error</h1></body></html>\n")


@dataclass
class Reply:
    status: int = 200
    body: Any = ""
    content_type: str = "application/json"
    delay: float = 0.0
    drop: bool = False
    raw: Optional[bytes] = None
    headers: dict = field(default_factory=dict)

    def body_bytes(self) -> bytes:
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode("utf-8")
        return json.dumps(self.body, separators=(",", ":")).encode("utf-8")


@dataclass
class Request:
    method: str
    target: str           # the raw request target, e.g. "/client/coins?wallet=A%20B"
    path: str             # raw path before '?'
    query: str            # raw query after '?', "" when there is none
    params: dict          # query decoded into {name: last value}
    body: bytes
    headers: dict

    def text(self) -> str:
        return self.body.decode("utf-8")

    def json(self) -> Any:
        return json.loads(self.text())


def _as_reply(value) -> Reply:
    if isinstance(value, Reply):
        return value
    if isinstance(value, tuple):
        return Reply(status=value[0], body=value[1])
    return Reply(body=value)


class FakeNode:
    def __init__(self, host: str = "127.0.0.1", tls: Optional[tuple] = None):
        self.host = host
        self.tls = tls  # (certificate file, key file): serve https
        self.requests: list[Request] = []
        self._routes: dict[tuple[str, str], Callable[[Request], Reply]] = {}
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._server: Optional[ThreadingHTTPServer] = None
        self._thread: Optional[threading.Thread] = None

    # --- scripting -------------------------------------------------------------------------

    def route(self, method: str, path: str, status: int = 200, body: Any = "",
              handler: Optional[Callable[[Request], Any]] = None, **reply_options) -> "FakeNode":
        """Sets the answer for METHOD PATH, replacing an earlier one; returns self."""
        if handler is None:
            fixed = Reply(status=status, body=body, **reply_options)
            handler = lambda _request: fixed  # noqa: E731
        with self._lock:
            self._routes[(method.upper(), path)] = lambda request: _as_reply(handler(request))
        return self

    def coins(self, coin_map: Any, status: int = 200, prefix: str = "") -> "FakeNode":
        """Answers every coin listing with `coin_map` (a dict is sent as JSON, text as is)."""
        return self.route("GET", prefix + COINS, status=status, body=coin_map)

    def coin_infos(self, infos: dict, prefix: str = "", unknown_status: int = 404) -> "FakeNode":
        """Answers "/coin/info?coin=HEX" from {HEX: (owner, order, counter)}; unknown coins
        get a 404 page, or an error page with `unknown_status`."""
        def answer(request: Request):
            coin = request.params.get("coin", "")
            if coin not in infos:
                page = NOT_FOUND_PAGE if unknown_status == 404 else ERROR_PAGE
                return Reply(status=unknown_status, body=page, content_type="text/html")
            owner, order, counter = infos[coin]
            return Reply(body=coin_info(owner, order, counter))
        return self.route("GET", prefix + COIN_INFO, handler=answer)

    def accept(self, status: int = 200, body: Any = "", prefix: str = "") -> "FakeNode":
        """Answers every submission with `status` and `body`."""
        return self.route("POST", prefix + SEND, status=status, body=body)

    def node_list(self, urls: Any, status: int = 200, prefix: str = "") -> "FakeNode":
        return self.route("GET", prefix + NODE_LIST, status=status, body=urls)

    def requests_to(self, path: str, method: Optional[str] = None) -> list:
        with self._lock:
            return [r for r in self.requests
                    if r.path == path and (method is None or r.method == method.upper())]

    def clear(self) -> None:
        with self._lock:
            self.requests.clear()

    # --- lifecycle -------------------------------------------------------------------------

    @property
    def port(self) -> int:
        assert self._server is not None, "the node is not started"
        return self._server.server_address[1]

    @property
    def url(self) -> str:
        scheme = "https" if self.tls else "http"
        return f"{scheme}://{self.host}:{self.port}"

    def start(self) -> "FakeNode":
        node = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):  # keep test output quiet
                pass

            def _serve(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                # self.path has leading "//" collapsed by http.server; the request line has not.
                parts = self.requestline.split(" ")
                target = parts[1] if len(parts) == 3 else self.path
                path, _, query = target.partition("?")
                params = {k: v[-1] for k, v in
                          urllib.parse.parse_qs(query, keep_blank_values=True).items()}
                request = Request(self.command, target, path, query, params, body,
                                  dict(self.headers.items()))
                with node._lock:
                    node.requests.append(request)
                    answer = node._routes.get((self.command, path))
                reply = answer(request) if answer else Reply(
                    status=404, body=NOT_FOUND_PAGE, content_type="text/html")
                if reply.delay and node._stopping.wait(reply.delay):
                    self.close_connection = True
                    return
                self.close_connection = True
                if reply.drop:
                    return
                if reply.raw is not None:
                    self.wfile.write(reply.raw)
                    return
                data = reply.body_bytes()
                self.send_response(reply.status)
                self.send_header("Content-Type", reply.content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Connection", "close")
                for name, value in reply.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = _serve

        class Server(ThreadingHTTPServer):
            daemon_threads = True
            block_on_close = False

        self._server = Server((self.host, 0), Handler)
        if self.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*self.tls)
            self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=5)
        self._server = None

    def __enter__(self) -> "FakeNode":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()


# Ports this process keeps bound without listening, for the rest of its life. A connection to one
# is refused, and no listener can take the port meanwhile: a port given back at once could go to
# another test's node (tests run side by side), which a client still asking the "dead" node
# would then reach.
_held_ports: list[socket.socket] = []


def dead_port() -> int:
    """A port of every local address on which nothing listens, now or while this process runs."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.bind(("0.0.0.0", 0))
    _held_ports.append(holder)
    return holder.getsockname()[1]


def dead_url(host: str = "127.0.0.1") -> str:
    """A URL on which nothing listens: connections are refused."""
    return f"http://{host}:{dead_port()}"


def dead_urls(count: int) -> list:
    """`count` distinct URLs on which nothing listens, all on one held port of as many loopback
    addresses (the whole 127.0.0.0/8 is local)."""
    port = dead_port()
    return [f"http://127.1.{i // 250}.{i % 250 + 1}:{port}" for i in range(count)]


class SilentNode:
    """A node that takes every connection and the request on it, and never answers: what a
    client sees of a node that hangs."""

    def __init__(self, host: str = "127.0.0.1"):
        self._listener = socket.create_server((host, 0), backlog=64)
        self._listener.settimeout(0.05)
        self.url = f"http://{host}:{self._listener.getsockname()[1]}"
        self.connections: list[socket.socket] = []
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._hold, daemon=True)

    def _hold(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            self.connections.append(connection)

    def __enter__(self) -> "SilentNode":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._stopping.set()
        self._thread.join(timeout=5)
        for connection in self.connections:
            connection.close()
        self._listener.close()


@pytest.fixture
def fake_nodes():
    started: list[FakeNode] = []

    def make(count: int = 1, host: str = "127.0.0.1"):
        nodes = [FakeNode(host).start() for _ in range(count)]
        started.extend(nodes)
        return nodes if count != 1 else nodes[0]

    yield make
    for node in started:
        node.stop()
