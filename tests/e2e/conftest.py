"""Shared fixtures: the built binary, a fresh HOME per test, and runners."""
import json
import os
import subprocess
import time

import pexpect
import pytest

from build_info import CLIENT, SANITIZERS, patience

# The repository's own copy of the independent vectors, unless the build names another folder.
VECTORS = os.environ.get("TAMZO_VECTORS") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vectors")


@pytest.fixture
def home(tmp_path):
    folder = tmp_path / "home"
    folder.mkdir()
    return folder


@pytest.fixture
def client_env(home):
    env = dict(os.environ)
    env["HOME"] = str(home)
    return env


def run(args, env=None, input_text=None, timeout=60):
    """Runs the client without a terminal; returns the CompletedProcess. `timeout` is what a
    plain build may take; it is stretched for slower builds."""
    assert CLIENT, "TAMZO_CLIENT must name the built binary"
    return subprocess.run([CLIENT, *args], env=env, input=input_text, capture_output=True,
                          text=True, timeout=patience(timeout),
                          stdin=None if input_text is not None else subprocess.DEVNULL)


def spawn(args, env, timeout=30):
    """Starts the client in a pseudo-terminal, for commands that read a password. Each expect
    waits up to `timeout`, stretched for slower builds."""
    return pexpect.spawn(CLIENT, list(args), env=env, timeout=patience(timeout),
                         encoding="utf-8")


def finish(child):
    """Waits for a spawned command to end; returns (exit status, or minus the signal number, output
    with CR LF turned into LF)."""
    child.expect(pexpect.EOF)
    output = child.before
    child.close()
    status = child.exitstatus if child.exitstatus is not None else -child.signalstatus
    return status, output.replace("\r\n", "\n")


def with_password(args, env, password, timeout=60):
    """Runs a command that asks for the account password once and answers it.

    Returns (exit status, output): the output is everything printed after the password was read
    (standard output and error together, LF line ends), without the one line break that the
    hidden read itself prints."""
    child = spawn(args, env, timeout=timeout)
    child.expect_exact("Password: ")
    child.sendline(password)
    status, output = finish(child)
    return status, output[1:] if output.startswith("\n") else output


def echo_is(child, wanted, within=10.0):
    """Whether the terminal of a spawned command has echo `wanted` (True: on) within `within`
    seconds, stretched for slower builds: the command switches it at a moment of its own."""
    deadline = time.monotonic() + patience(within)
    while child.getecho() != wanted and time.monotonic() < deadline:
        time.sleep(0.02)
    return child.getecho() == wanted


def create_account(env, password="pw", phrase=None, empty=False):
    """Sets the first password and, unless `empty`, initialises the account: from `phrase` when
    given, else from a random seed."""
    child = spawn(["account", "password", "--new"], env)
    for _ in range(2):
        child.expect_exact("Password: ")
        child.sendline(password)
    status, output = finish(child)
    assert (status, output.strip().splitlines()[-1]) == (0, "Password has been set successfully.")
    if empty:
        return
    if phrase is None:
        status, output = with_password(["account", "new", "--random"], env, password)
        assert (status, output) == (0, "A new account has been initialized with a random seed.\n")
        return
    child = spawn(["account", "new", "--existing"], env)
    child.expect_exact("Password: ")
    child.sendline(password)
    child.expect_exact("Enter mnemonic phrase (12 words):")
    child.sendline(phrase)
    status, output = finish(child)
    assert status == 0 and output.strip().endswith(
        "Account has been initialized with mnemonic phrase."), output


def account_file(home):
    """The path of the account file under a test's HOME."""
    return home / ".tamzo-client" / "appdata.aes"


def write_account(home, password, content):
    """Writes the account file under `home`, encrypted as the program does it, so that a test can
    hand the program any record at all: `content` is the JSON text itself, or a record to write
    in compact JSON."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    key = password.encode("utf-8")[:16].ljust(16, b"\0")
    text = content if isinstance(content, str) else json.dumps(content, separators=(",", ":"))
    data = text.encode("utf-8")
    data += b"\0" * (-len(data) % 16)
    encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    account_file(home).parent.mkdir(parents=True, exist_ok=True)
    account_file(home).write_bytes(encryptor.update(data) + encryptor.finalize())


def built_with_shadow_memory():
    """Whether the client is an AddressSanitizer or ThreadSanitizer build, under which
    address-space limits cannot work (the shadow memory alone reserves terabytes)."""
    return bool(SANITIZERS & {"address", "thread"})


def read_account(home, password):
    """Decrypts the account file independently of the program (AES-128-ECB with the password's
    first 16 bytes, zero-filled); returns the JSON text without its zero padding."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    key = password.encode("utf-8")[:16].ljust(16, b"\0")
    data = account_file(home).read_bytes()
    decryptor = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
    return (decryptor.update(data) + decryptor.finalize()).rstrip(b"\0").decode("utf-8")
