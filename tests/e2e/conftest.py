"""Shared fixtures: the built binary, a fresh HOME per test, and runners. The fixtures of the
helper modules (fake nodes, a ready account) are registered here too, for every suite.

The runners serve both clients: TAMZO_CLIENT naming an .exe runs the Windows client under Wine
(windows_client.py says how), anything else the Linux client. HOME means the test's home folder
either way: the Windows client gets it as USERPROFILE."""
import errno
import fcntl
import os
import signal
import subprocess
import time

import pexpect
import pytest

import windows_client
from build_info import CLIENT, SANITIZERS, WINDOWS, patience
from protocol import compact_json, decrypt_account, encrypt_account

# The repository's own copy of the independent vectors, unless the build names another folder.
VECTORS = os.environ.get("TAMZO_VECTORS") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vectors")


def make_home(parent):
    """A fresh, empty HOME inside `parent`."""
    folder = parent / "home"
    folder.mkdir()
    return folder


def home_env(home):
    """The environment of a client run whose HOME is `home`."""
    env = dict(os.environ)
    env["HOME"] = str(home)
    return env


def only_on_linux(reason):
    """Skips a test under the Windows client, saying why it cannot apply there."""
    return pytest.mark.skipif(WINDOWS, reason=reason)


def only_on_windows(reason):
    """Skips a test under the Linux client, saying why it cannot apply there."""
    return pytest.mark.skipif(not WINDOWS, reason=reason)


# Why tests skip under the Windows client, where several share the reason.
NO_END_OF_CONSOLE_INPUT = ("the end of input and bytes that are not UTF-8: a console under Wine "
                           "can deliver neither (it reads UTF-16); both are unit tests of the "
                           "Windows read against a fake console (tests/windows/console_test.cpp)")
ADDRESS_SPACE_LIMIT = ("an address-space limit (RLIMIT_AS) is POSIX's: the Windows client runs "
                       "with the machine's memory, under no limit that a test could set")
POSIX_SIGNALS = ("POSIX signals: the Windows client ends by the console's Ctrl-C, which Wine "
                 "cannot send during a read (unit-tested against a fake console)")


def shown_path(path):
    """A path under the test's folders as the client shows it in its messages: in the system's
    form, escaped as every text it shows (a backslash doubled, so that no text passes for an
    escape), which doubles each of a Windows path's separators."""
    text = windows_client.windows_path(path) if WINDOWS else str(path)
    return text.replace("\\", "\\\\")


def as_lf(text):
    """Output read from the terminal with its line ends as the program wrote them: the Linux
    terminal turns each LF into CR LF; the Windows client's output comes through a pipe as it
    is, so that a CR it printed shows."""
    return text if WINDOWS else text.replace("\r\n", "\n")


def echoed(line):
    """What the terminal shows of a line typed with echo on, within the output that a test reads:
    the line on Linux, where the echo shares the terminal with the output; nothing under Wine,
    where the output comes through a pipe and the echo stays on the console."""
    return "" if WINDOWS else line + "\n"


def pytest_configure(config):
    # Read by e2e_ctest.py, which gives such a test a CTest entry of its own and starts it early.
    config.addinivalue_line("markers", "long: waits out a time limit of tens of seconds")


@pytest.fixture
def home(tmp_path):
    """The fresh HOME of the test; `client_env` runs the client in it."""
    return make_home(tmp_path)


@pytest.fixture
def client_env(home):
    return home_env(home)


def run(args, env=None, input_text=None, timeout=60):
    """Runs the client without a terminal; returns the CompletedProcess. `timeout` is what a
    plain build may take; it is stretched for slower builds."""
    assert CLIENT, "TAMZO_CLIENT must name the built binary"
    if WINDOWS:
        return windows_client.run(args, env, input_text, timeout=patience(timeout))
    return subprocess.run([CLIENT, *args], env=env, input=input_text, capture_output=True,
                          text=True, timeout=patience(timeout),
                          stdin=None if input_text is not None else subprocess.DEVNULL)


# The signals a test sends to end a run. An ignored signal stays ignored through exec, and the
# client leaves a signal its caller ignores alone: run in the background of a script (SIGINT and
# SIGQUIT ignored) or under nohup (SIGHUP), the runs would not end when the test stops them.
ENDING_SIGNALS = (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE)


def default_signals():
    """For preexec_fn: the ending signals back at their default action, whatever the suite's
    own caller ignored (Python itself ignores SIGPIPE)."""
    for number in ENDING_SIGNALS:
        signal.signal(number, signal.SIG_DFL)


def spawn(args, env, timeout=30):
    """Starts the client in a pseudo-terminal, for commands that read a password. Each expect
    waits up to `timeout`, stretched for slower builds."""
    if WINDOWS:
        return windows_client.WindowsChild(args, env, timeout=patience(timeout))
    return pexpect.spawn(CLIENT, list(args), env=env, timeout=patience(timeout),
                         encoding="utf-8", preexec_fn=default_signals)


def finish(child):
    """Waits for a spawned command to end; returns (exit status, or minus the signal number, output
    with LF line ends, as_lf says how)."""
    child.expect(pexpect.EOF)
    output = child.before
    child.close()
    status = child.exitstatus if child.exitstatus is not None else -child.signalstatus
    return status, as_lf(output)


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
    text = content if isinstance(content, str) else compact_json(content)
    account_file(home).parent.mkdir(parents=True, exist_ok=True)
    account_file(home).write_bytes(encrypt_account(password, text))


def take_folder_lock(file, block=False):
    """Takes the data folder's lock as the client takes it, on the open lock file `file` (a file
    or its descriptor): False when another process holds it and `block` is false. Closing the
    file lets it go. The Linux client locks the whole file with flock. The Windows client locks
    its first byte with LockFileEx, which Wine's server holds as a POSIX record lock: flock does
    not see that one, a record lock of the same byte does."""
    try:
        if WINDOWS:
            fcntl.lockf(file, fcntl.LOCK_EX | (0 if block else fcntl.LOCK_NB), 1, 0)
        else:
            fcntl.flock(file, fcntl.LOCK_EX | (0 if block else fcntl.LOCK_NB))
    except OSError as error:
        if error.errno in (errno.EAGAIN, errno.EACCES):
            return False
        raise
    return True


def built_with_shadow_memory():
    """Whether the client is an AddressSanitizer or ThreadSanitizer build, under which
    address-space limits cannot work (the shadow memory alone reserves terabytes)."""
    return bool(SANITIZERS & {"address", "thread"})


def read_account(home, password):
    """Decrypts the account file independently of the program (AES-128-ECB with the password's
    first 16 bytes, zero-filled); returns the JSON text without its zero padding."""
    return decrypt_account(password, account_file(home).read_bytes())


# Imported last: these modules take the helpers above from here.
from fake_node import fake_nodes  # noqa: E402,F401
from net_account import account, account_template, account_wallets  # noqa: E402,F401
