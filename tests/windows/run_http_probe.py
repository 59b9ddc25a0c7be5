#!/usr/bin/env python3
"""Builds tests/windows/http_probe.cpp with the Windows client's HTTP file, starts the servers it
talks to on 127.0.0.1 (and ::1 where the machine has it), and runs it under Wine.

    tests/windows/run_http_probe.py [--exe PROBE.EXE] [--keep] [--full-deadline]
    tests/windows/run_http_probe.py --exe PROBE.EXE --emulator cmake/wine-run.sh PREFIX

The servers: `plain` (http.server: fixed answers, a POST checker, a request-target echo, a
Basic credentials echo), `keep-alive` and `fresh` (HTTP/1.1, /ports answers with the count of
client ports seen),
and raw sockets that misbehave: `silent` (accepts, never answers), `slow-head` (the status line a
byte a second), `trickle` (the body a byte a second, for two minutes), `fast-trickle` (a byte
every 10 ms), `at-cap` and `over-cap` (64 MiB and
one byte more, fast), `chunked-over-cap`, `dropped` and `chunked-dropped` (the connection closed
in the body), `hang-up` (closed before any status), `refused` (a closed port) and `tls` (a
self-signed certificate, made here); with --full-deadline, `silent-full` (the silent server again,
for the cases that wait the program's own 30 s). The probe prints one PASS, FAIL, SKIP or WINE
line per case (WINE: a case that Wine's WinHTTP cannot pass, with its reason); the exit status
is the probe's, or 1 when a server saw something wrong.

Wine runs with WINEPREFIX (default /tmp/wine-winhttp; created with `wineboot -i` if missing) and
a warm `wineserver -p`, stopped at the end if this script started it; with --emulator (as CTest
runs it, the build's own probe), through the build's emulator instead, in its prefix and server.
Nothing outside the checkout is read but the compilers, Wine, Python's own modules and the
`cryptography` package (Debian's python3-cryptography) that makes the `tls` certificate.
"""
import argparse
import datetime
import http.server
import os
import pathlib
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
CXX = "x86_64-w64-mingw32-g++-posix"
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
CXXFLAGS = ["-std=c++23", "-O2", "-Wall", "-Wextra", "-Wshadow", "-Wformat=2", "-Wsign-compare",
            "-Wvla", "-Werror"]
MIB = 1 << 20
CAP = 64 * MIB
POST_BODY = '{"coins":[1,2,3],"name":"\u00e9\u20ac"}'.encode()

problems = []  # what the servers saw wrong, reported at the end
problems_lock = threading.Lock()


def problem(text):
    with problems_lock:
        problems.append(text)


def build(out_dir):
    exe = out_dir / "http_probe.exe"
    command = [CXX, *CXXFLAGS, f"-I{ROOT}", str(ROOT / "src/platform/windows/http.cpp"),
               str(ROOT / "src/platform/windows/system_error.cpp"),
               str(ROOT / "tests/windows/http_probe.cpp"), "-o", str(exe), "-static",
               "-lwinhttp"]
    subprocess.run(command, check=True)
    return exe


# ---- http.server servers

class PlainHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # The headers and the body go in two writes: without this, the second waits for the
        # client's delayed acknowledgement of the first, 40 ms for each request.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def answer(self, status, body, headers=()):
        body = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/hello":
            self.answer(200, "hello\n")
        elif self.path == "/missing":
            self.answer(404, "no such thing")
        elif self.path == "/broken":
            self.answer(500, "it broke")
        elif self.path == "/moved":
            self.answer(302, "moved away", [("Location", "/hello")])
        elif self.path.startswith("/echo"):
            # The request line as it arrived, but the version.
            self.answer(200, self.requestline.rsplit(" ", 1)[0])
        elif self.path == "/host":
            self.answer(200, self.headers.get("Host", "no Host"))
        elif self.path == "/auth":
            self.answer(200, self.headers.get("Authorization", "no Authorization"))
        else:
            self.answer(400, "unknown path " + self.path)

    def do_POST(self):
        wanted = {"/post": POST_BODY, "/post-empty": b""}.get(self.path)
        length = int(self.headers.get("Content-Length", "-1"))
        body = self.rfile.read(length) if length > 0 else b""
        faults = []
        if wanted is None:
            faults.append("unknown path " + self.path)
        if self.headers.get("Content-Type") != "application/json":
            faults.append(f"Content-Type {self.headers.get('Content-Type')!r}")
        if "Expect" in self.headers:
            faults.append(f"Expect {self.headers['Expect']!r}")
        if "Transfer-Encoding" in self.headers:
            faults.append(f"Transfer-Encoding {self.headers['Transfer-Encoding']!r}")
        if wanted is not None and body != wanted:
            faults.append(f"body {body!r}")
        if faults:
            problem("POST " + self.path + ": " + "; ".join(faults))
            self.answer(400, "; ".join(faults))
        else:
            self.answer(200, "post ok")


def keep_alive_handler():
    """A handler class of its own for each server, so that each counts its own clients."""
    class KeepAliveHandler(CountingHandler):
        ports = set()
        ports_lock = threading.Lock()
    return KeepAliveHandler


class CountingHandler(PlainHandler):
    def do_GET(self):
        with self.ports_lock:
            self.ports.add(self.client_address[1])
            count = len(self.ports)
        if self.path == "/ports":
            self.answer(200, str(count))
        else:
            super().do_GET()


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class ThreadingServer6(ThreadingServer):
    address_family = socket.AF_INET6


def serve_http(handler, host="127.0.0.1", server_class=ThreadingServer):
    server = server_class((host, 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


# ---- raw servers: each connection gets `behave(connection)` on a thread of its own

def read_head(connection):
    data = b""
    connection.settimeout(10)
    try:
        while b"\r\n\r\n" not in data:
            chunk = connection.recv(4096)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    connection.settimeout(None)
    return data


def serve_raw(behave, wrap=None):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def one(connection):
        try:
            if wrap is not None:
                connection = wrap(connection)
            behave(connection)
        except (OSError, ssl.SSLError):
            pass  # the client went away, as it is meant to in most cases
        finally:
            try:
                connection.close()
            except OSError:
                pass

    def accept():
        while True:
            connection, _ = listener.accept()
            threading.Thread(target=one, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def silent(connection):
    read_head(connection)
    time.sleep(60)


def slow_head(connection):
    read_head(connection)
    for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok":
        connection.sendall(bytes([byte]))
        time.sleep(1)


def trickle(connection):
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
    for _ in range(120):
        connection.sendall(b"x")
        time.sleep(1)


def fast_trickle(connection):
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n")
    for _ in range(200):
        connection.sendall(b"x")
        time.sleep(0.01)


def send_length(connection, size):
    read_head(connection)
    connection.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {size}\r\n\r\n".encode())
    block = b"x" * MIB
    sent = 0
    while sent < size:
        piece = block[:min(len(block), size - sent)]
        connection.sendall(piece)
        sent += len(piece)


def chunked_over_cap(connection):
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"%x\r\n" % MIB + b"x" * MIB + b"\r\n"
    for _ in range(CAP // MIB + 2):
        connection.sendall(chunk)
    connection.sendall(b"0\r\n\r\n")


def dropped(connection):
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort")


def chunked_dropped(connection):
    read_head(connection)
    connection.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly")


def hang_up(connection):
    read_head(connection)


def closed_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


def self_signed(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
    import ipaddress
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (
        x509.CertificateBuilder().subject_name(name).issuer_name(name)
        .public_key(key.public_key()).serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=30))
        .add_extension(x509.SubjectAlternativeName(
            [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
        .sign(key, hashes.SHA256()))
    cert_path, key_path = folder / "cert.pem", folder / "key.pem"
    cert_path.write_bytes(certificate.public_bytes(serialization.Encoding.PEM))
    key_path.write_bytes(key.private_bytes(serialization.Encoding.PEM,
                                           serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    return context


def tls_server(folder):
    context = self_signed(folder)

    # WinHTTP may finish the handshake and check the certificate after it, closing without a
    # word: only a request that arrives is a fault.
    def answer(connection):
        head = read_head(connection)
        if head:
            problem("the TLS server with a self-signed certificate got a request through: "
                    + repr(head[:80]))
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello\n")

    return serve_raw(answer, wrap=lambda c: context.wrap_socket(c, server_side=True))


def ipv6_available():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


# ---- Wine

def wine_environment():
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.setdefault("WINEPREFIX", "/tmp/wine-winhttp")
    env["WINEDEBUG"] = "-all"
    return env


def start_wine(env):
    """A warm Wine server, so that the probe starts in milliseconds; True if this started it."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not pathlib.Path(env["WINEPREFIX"], "system.reg").exists():
        subprocess.run([WINE, "wineboot", "-i"], env=env, **quiet)
        subprocess.run([WINESERVER, "-w"], env=env, **quiet)
    started = subprocess.run([WINESERVER, "-p"], env=env, **quiet).returncode == 0
    subprocess.run([WINE, "wineboot"], env=env, **quiet)
    return started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", help="a probe built already")
    parser.add_argument("--keep", action="store_true", help="leave the Wine server running")
    parser.add_argument("--full-deadline", action="store_true",
                        help="also wait out the program's own 30 s limit, twice")
    parser.add_argument("--emulator", nargs=argparse.REMAINDER,
                        help="run the probe through this command (the rest of the arguments)")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="http-probe-") as scratch:
        folder = pathlib.Path(scratch)
        exe = pathlib.Path(options.exe) if options.exe else build(folder)
        _, plain = serve_http(PlainHandler)
        _, keep = serve_http(keep_alive_handler())
        _, fresh = serve_http(keep_alive_handler())
        servers = {
            "plain": f"http://127.0.0.1:{plain}",
            "keep-alive": f"http://127.0.0.1:{keep}",
            "fresh": f"http://127.0.0.1:{fresh}",
            "refused": f"http://127.0.0.1:{closed_port()}",
            "silent": f"http://127.0.0.1:{serve_raw(silent)}",
            "slow-head": f"http://127.0.0.1:{serve_raw(slow_head)}",
            "trickle": f"http://127.0.0.1:{serve_raw(trickle)}",
            "fast-trickle": f"http://127.0.0.1:{serve_raw(fast_trickle)}",
            "at-cap": f"http://127.0.0.1:{serve_raw(lambda c: send_length(c, CAP))}",
            "over-cap": f"http://127.0.0.1:{serve_raw(lambda c: send_length(c, CAP + 1))}",
            "chunked-over-cap": f"http://127.0.0.1:{serve_raw(chunked_over_cap)}",
            "dropped": f"http://127.0.0.1:{serve_raw(dropped)}",
            "chunked-dropped": f"http://127.0.0.1:{serve_raw(chunked_dropped)}",
            "hang-up": f"http://127.0.0.1:{serve_raw(hang_up)}",
            "tls": f"https://127.0.0.1:{tls_server(folder)}",
        }
        if options.full_deadline:
            servers["silent-full"] = servers["silent"]
        if ipv6_available():
            _, port6 = serve_http(PlainHandler, "::1", ThreadingServer6)
            servers["ipv6"] = f"http://[::1]:{port6}"

        arguments = [str(exe), *(f"{k}={v}" for k, v in servers.items())]
        if options.emulator:
            env, started, command = None, False, [*options.emulator, *arguments]
        else:
            env = wine_environment()
            started, command = start_wine(env), [WINE, *arguments]
        try:
            start = time.monotonic()
            run = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True)
            took = time.monotonic() - start
        finally:
            if started and not options.keep:
                subprocess.run([WINESERVER, "-k"], env=env)
        sys.stdout.write(run.stdout.decode("utf-8", "replace").replace("\r\n", "\n"))
        sys.stderr.write(run.stderr.decode("utf-8", "replace"))
        print(f"probe exit {run.returncode}, {took:.1f} s under Wine")
        for text in problems:
            print("SERVER FAIL " + text)
        return run.returncode if run.returncode != 0 else (1 if problems else 0)


if __name__ == "__main__":
    sys.exit(main())
