"""The Windows client under Wine, driven as the suites drive the Linux client: conftest.py runs
it through this module when TAMZO_CLIENT names an .exe.

Every run goes through the launcher (tests/windows/launch.cpp, TAMZO_WINDOWS_LAUNCH), started by
cmake/wine-run.sh in the Wine prefix TAMZO_WINEPREFIX. The script keeps one warm Wine server for
the prefix: a process then starts in a tenth of a second, and no server started by a run inherits
the run's pipes and holds them open. The launcher sets USERPROFILE to the test's HOME in the
Windows form (Wine sets its own whatever the Linux side says), and gives the client a file as
its standard input when a test has input for it: a redirection on the Linux side would stop the
client's console reads.

In a pseudo-terminal the terminal serves only as the console. What the client writes there comes
back as a redrawn screen, so its standard output and error go to a FIFO that the child object
reads, with its line ends as the client wrote them. Enter is a carriage return at a console; a
line feed alone never ends a read there. The console's echo is not the terminal's (Wine keeps the
terminal raw whatever the console's mode): the launcher writes each input mode of the console to
a file, which getecho() reads.

Each run carries a mark in its environment, by which the client's own Linux process is found
(Wine starts it outside the launcher's process tree): for its pid, for SIGSTOP and SIGCONT, and
for SIGKILL, which ends a Windows process as abruptly as TerminateProcess. Runs that a failed
test left behind are killed when the session ends.
"""
import atexit
import itertools
import os
import pathlib
import secrets
import shutil
import signal
import subprocess
import tempfile
import time

import pexpect
import pexpect.fdpexpect

from build_info import CLIENT, patience

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
WINE_RUN = str(ROOT / "cmake" / "wine-run.sh")
LAUNCH = os.environ.get("TAMZO_WINDOWS_LAUNCH", "")
# Wine takes an absolute prefix alone.
PREFIX = os.path.abspath(os.environ["TAMZO_WINEPREFIX"]) if os.environ.get("TAMZO_WINEPREFIX") \
    else ""

MARK = "TAMZO_E2E_RUN"
# This session's runs, told apart from any other session's on the machine.
SESSION = f"{os.getpid()}.{secrets.token_hex(4)}"
_numbers = itertools.count(1)
# ENABLE_ECHO_INPUT of the console's input mode.
ECHO_INPUT = 0x4


def windows_path(path):
    """A Linux path as the Windows client names it: on Wine's drive Z:, which is the root."""
    return "Z:" + os.path.abspath(str(path)).replace("/", "\\")


_folder = None


def private_folder():
    """The session's folder for FIFOs, console modes and input files, removed at its end."""
    global _folder
    if _folder is None:
        _folder = tempfile.mkdtemp(prefix="tamzo-wine-")
    return _folder


def _new_mark():
    return f"{SESSION}-{next(_numbers)}"


def linux_environment(env, mark):
    """The environment of the Wine process: the test's, with the run's mark. Wine turns the
    arguments into UTF-16 by the locale's character set, so the locale is one of UTF-8 whatever
    the caller's is."""
    linux = dict(os.environ if env is None else env)
    linux[MARK] = mark
    linux["LC_ALL"] = "C.UTF-8"
    return linux


def command(args, env, launcher_words=()):
    """The command line of a run of the client with `args`: the launcher under Wine, in the
    prefix, with USERPROFILE as the test's HOME (left to Wine's own when there is no HOME)."""
    assert LAUNCH, "TAMZO_WINDOWS_LAUNCH must name the built tamzo-launch.exe"
    assert PREFIX, "TAMZO_WINEPREFIX must name the Windows build's Wine prefix"
    home = (os.environ if env is None else env).get("HOME")
    profile = f"USERPROFILE={windows_path(home)}" if home else "-USERPROFILE"
    return [WINE_RUN, PREFIX, LAUNCH, profile, *launcher_words, "--", windows_path(CLIENT),
            *args]


def _marked_clients(needle):
    """The pids of the client's processes whose environment holds `needle` (bytes, NAME=VALUE up
    to where it must match): the launcher and the console carry the mark too."""
    name = os.path.basename(CLIENT).lower().encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as file:
                environ = b"\0" + file.read()
            if b"\0" + needle not in environ:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                program = file.read().split(b"\0", 1)[0]
        except OSError:
            continue
        if program.lower().endswith(name):
            yield int(entry)


def _needle(mark):
    # Up to the NUL that ends the variable, or run 1's needle would find run 10's too.
    return f"{MARK}={mark}\0".encode()


def client_pids(mark):
    """The client's Linux process of the run `mark` (none once it has ended)."""
    return list(_marked_clients(_needle(mark)))


def _kill_clients(needle):
    for pid in _marked_clients(needle):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _end_session():
    # The launchers and consoles end by themselves once their clients have.
    _kill_clients(f"{MARK}={SESSION}-".encode())
    if _folder is not None:
        shutil.rmtree(_folder, ignore_errors=True)


atexit.register(_end_session)


def _input_file(text):
    path = os.path.join(private_folder(), f"input-{_new_mark()}")
    with open(path, "w", encoding="utf-8", newline="") as file:
        file.write(text)
    return path


def run(args, env=None, input_text=None, timeout=60, stdout=subprocess.PIPE, closed=()):
    """Runs the client without a console, as conftest.run does the Linux client: returns the
    CompletedProcess, its output decoded but for nothing else (a CR would show). `input_text`
    reaches the client as its standard input through a file; `closed` names standard streams
    (stdin, stdout, stderr) that the client gets no handle for."""
    mark = _new_mark()
    words = [f"--closed={name}" for name in closed]
    if input_text is not None:
        words.append("--stdin=" + windows_path(_input_file(input_text)))
    try:
        # A session of its own: no terminal of the caller's becomes the client's console.
        result = subprocess.run(command(args, env, words), env=linux_environment(env, mark),
                                stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                timeout=timeout, start_new_session=True)
    except subprocess.TimeoutExpired:
        _kill_clients(_needle(mark))
        raise
    out = result.stdout.decode("utf-8") if result.stdout is not None else None
    return subprocess.CompletedProcess([CLIENT, *args], result.returncode, out,
                                       result.stderr.decode("utf-8"))


def reporting_script(stdout):
    """A WindowsChild script that runs the client with its standard output sent by `stdout`, a
    shell redirection or pipe (`>/dev/full`, `| head -c 100 >/dev/null`), and its standard error,
    then the shell's "status=N" of its exit, to the FIFO that the child reads: on the console
    they would come back only as a redrawn screen."""
    return 'exec 3>"$TAMZO_OUTPUT"; { "$@" 2>&3; echo "status=$?" >&3; } ' + stdout


class WindowsChild:
    """The client started under Wine with a pseudo-terminal as its console, used as the suites
    use a pexpect child of the Linux client: expect(), before and the like read its standard
    output and error; sendline(), send(), getecho() and the exit status are the console's and
    the process's.

    `script` is a shell command that runs the client as "$@", for output sent elsewhere; the
    FIFO that the child reads is $TAMZO_OUTPUT there. `input_text` reaches the client as its
    standard input through a file; `closed` names standard streams it gets no handle for."""

    def __init__(self, args, env, timeout=30, input_text=None, closed=(),
                 script='exec "$@" >"$TAMZO_OUTPUT" 2>&1'):
        self.mark = _new_mark()
        folder = private_folder()
        self._fifo = os.path.join(folder, f"output-{self.mark}")
        self._mode_file = os.path.join(folder, f"mode-{self.mark}")
        os.mkfifo(self._fifo)
        # Opened before the writer: a reader that does not block, so that the open returns now,
        # and that sees the end only once a writer has come and every writer has gone.
        reader = os.open(self._fifo, os.O_RDONLY | os.O_NONBLOCK)
        words = [f"--console-mode={windows_path(self._mode_file)}"]
        words += [f"--closed={name}" for name in closed]
        if input_text is not None:
            words.append("--stdin=" + windows_path(_input_file(input_text)))
        linux = linux_environment(env, self.mark)
        linux["TAMZO_OUTPUT"] = self._fifo
        self.console = pexpect.spawn("/bin/sh", ["-c", script, "sh", *command(args, env, words)],
                                     env=linux, timeout=timeout, encoding="utf-8")
        self.output = pexpect.fdpexpect.fdspawn(reader, timeout=timeout, encoding="utf-8")
        self._pid = None
        self._modes = []
        self.exitstatus = None
        self.signalstatus = None
        self.closed = False

    # --- what the client prints ------------------------------------------------------------

    def __getattr__(self, name):
        # expect, expect_exact, read_nonblocking, before, after, match, buffer...: the output's.
        return getattr(self.__dict__["output"], name)

    # --- the console -----------------------------------------------------------------------

    def send(self, text):
        return self.console.send(text)

    def sendline(self, text=""):
        """Types `text` and Enter, which a console reads as a carriage return."""
        return self.console.send(text + "\r")

    def sendcontrol(self, char):
        return self.console.sendcontrol(char)

    def sendintr(self):
        self.console.send("\x03")

    def sendeof(self):
        raise AssertionError("Wine cannot deliver the end of console input")

    @property
    def child_fd(self):
        return self.console.child_fd

    def console_modes(self):
        """The console's input modes so far, as the launcher saw them: the one the client found,
        each it set, and at the end the one it left."""
        if not self.closed:
            try:
                with open(self._mode_file, encoding="ascii") as file:
                    text = file.read()
            except FileNotFoundError:
                text = ""
            # A line is written whole; one without its line feed is not there yet.
            self._modes = [int(line, 16) for line in text.split("\n")[:-1]]
        return list(self._modes)

    def console_mode(self):
        """The console's input mode now, or None before the launcher has seen it."""
        modes = self.console_modes()
        return modes[-1] if modes else None

    def getecho(self):
        """Whether the console echoes what is typed; None while that is not known yet."""
        mode = self.console_mode()
        return None if mode is None else bool(mode & ECHO_INPUT)

    # --- the process -----------------------------------------------------------------------

    @property
    def pid(self):
        """The client's Linux process, once it has started."""
        if self._pid is None:
            limit = patience(30)
            deadline = time.monotonic() + limit
            while not (found := client_pids(self.mark)):
                assert self.console.isalive(), "the client ended before its process was seen"
                assert time.monotonic() < deadline, \
                    f"gave up after {limit:g} s waiting for the client's process"
                time.sleep(0.01)
            self._pid = found[0]
        return self._pid

    def isalive(self):
        # The launcher ends as soon as the client has ended.
        return self.console.isalive()

    def kill(self, sig):
        """SIGINT is the console's Ctrl-C; SIGKILL ends the client's process at once. A Windows
        program knows no other signal."""
        if sig == signal.SIGINT:
            self.sendintr()
            return
        assert sig == signal.SIGKILL, f"the Windows client has no POSIX signals ({sig})"
        _kill_clients(_needle(self.mark))

    def terminate(self, force=False):
        self.kill(signal.SIGKILL)
        self.close()
        return True

    def close(self, force=True):
        """Waits for the run to end, killing the client first if it still runs, and keeps the
        exit status."""
        if self.closed:
            return
        if self.console.isalive():
            self.kill(signal.SIGKILL)
        try:
            # The terminal ends once the launcher, the console and the client have all gone.
            self.console.expect(pexpect.EOF, timeout=patience(30))
        except pexpect.TIMEOUT:
            pass
        self.console.close(force=True)
        self.output.close()
        self.exitstatus = self.console.exitstatus
        self.signalstatus = self.console.signalstatus
        self.console_modes()
        self.closed = True
        for path in (self._fifo, self._mode_file):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
