"""Where the output goes: standard output that takes nothing is a failed command, whatever the
command did besides, and a command that cannot tell the user what it does stops doing it. Also
what ends a command from inside: memory that runs out."""
import json
import resource
import subprocess

import pexpect
import pytest

import windows_client
from build_info import WINDOWS, patience
from conftest import (ADDRESS_SPACE_LIMIT, CLIENT, account_file, create_account, echo_is, finish,
                      only_on_linux, read_account, write_account)
from protocol import compact_json
from net_account import PASSWORD, add_nodes, node_list

# The system's words for a full disk and for a pipe that has lost its reader: the Windows client
# gives the system's message for the error (ERROR_DISK_FULL; ERROR_NO_DATA, which Wine reports as
# ERROR_PIPE_NOT_CONNECTED), here as Wine words them.
DISK_FULL = "Disk full" if WINDOWS else "No space left on device"
FULL = f"Error: cannot write to standard output: {DISK_FULL}\n"
LOST_PIPE = "Pipe not connected" if WINDOWS else "Broken pipe"
PHRASE = "broom cousin regular later hope garbage logic famous cluster goddess orbit stand"


def into_dev_full(args, env=None):
    with open("/dev/full", "w") as full:
        if WINDOWS:
            # Under Wine as well a Linux device: writes to it fail as a full disk does.
            return windows_client.run(args, env, stdout=full, timeout=patience(60))
        return subprocess.run([CLIENT, *args], env=env, stdout=full, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, text=True, timeout=60)


@pytest.mark.parametrize("args", [
    ["tool", "gen-seed"],
    ["tool", "gen-pair"],
    ["tool", "gen-key"],
    ["tool", "hash"],
    ["tool", "gen-wallets", "-s", PHRASE, "-c", "100000"],
    ["--version"],
    ["--help"],
    ["tool", "gen-pair", "--help"],
    ["help", "tool"],
], ids=" ".join)
def test_output_that_goes_nowhere_fails_the_command(args, client_env):
    result = into_dev_full(args, client_env)
    assert (result.returncode, result.stderr) == (1, FULL)


def test_a_closed_standard_output_is_no_failure(client_env):
    # Unlike a full one: a closed descriptor is the null device, which takes every write.
    if WINDOWS:
        result = windows_client.run(["tool", "gen-pair"], client_env, closed=("stdout",),
                                    timeout=patience(60))
    else:
        result = subprocess.run(["/bin/sh", "-c", '"$0" tool gen-pair >&-', CLIENT],
                                env=client_env, capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stderr) == (0, "")


def test_a_password_is_not_asked_where_the_question_cannot_be_shown(home, client_env):
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    # Nothing is typed: a run that read the password anyway would wait until the time-out.
    if WINDOWS:
        # Standard error and the shell's report through the child's pipe, not the console.
        child = windows_client.WindowsChild(
            ["account", "drop"], client_env, timeout=patience(30),
            script=windows_client.reporting_script(">/dev/full"))
    else:
        child = pexpect.spawn("/bin/sh", ["-c", '"$0" account drop > /dev/full; echo '
                                          '"status=$?"; stty -a', CLIENT], env=client_env,
                              encoding="utf-8", timeout=30)
    status, output = finish(child)
    assert status == 0 and output.startswith(FULL + "status=1\n"), output
    assert account_file(home).read_bytes() == before
    if WINDOWS:
        assert child.getecho(), "echo was left off"
        return
    flags = output.split()
    assert "echo" in flags and "-echo" not in flags, "echo was left off"


def test_a_fetch_whose_report_is_lost_adds_nothing(account, fake_nodes):
    source = fake_nodes()
    # More lines than a pipe holds, so that the client meets the closed end whatever the timing.
    source.node_list([f"http://n{i}.test:1" for i in range(4000)])
    add_nodes(account, [source.url])
    # The reader leaves after the first lines; SIGPIPE is ignored, so the writes fail instead.
    if WINDOWS:
        # No signal to ignore there. Standard error and the shell's report through the child's
        # pipe, not the console.
        child = windows_client.WindowsChild(
            ["node", "fetch"], account, timeout=patience(60),
            script=windows_client.reporting_script("| head -c 100 >/dev/null"))
    else:
        script = ('trap "" PIPE; { "$0" node fetch; echo "status=$?" >&2; } | '
                  'head -c 100 >/dev/null')
        child = pexpect.spawn("/bin/sh", ["-c", script, CLIENT], env=account, encoding="utf-8",
                              timeout=60)
    # The prompt goes into the pipe; the switched-off echo shows that the read has begun.
    assert echo_is(child, False), "the password read never began"
    child.sendline(PASSWORD)
    status, output = finish(child)
    assert (status, output) == (0, f"Error: cannot write to standard output: {LOST_PIPE}\n"
                                   "status=1\n")
    assert node_list(account) == [source.url]


def sanitized():
    with open(CLIENT, "rb") as binary:
        content = binary.read()
    return b"__asan_init" in content or b"__tsan_init" in content


def address_space_of(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmPeak:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmPeak in /proc/{pid}/status")


@only_on_linux(ADDRESS_SPACE_LIMIT)
@pytest.mark.skipif(sanitized(), reason="a sanitizer reserves more address space than any limit")
def test_memory_that_runs_out_is_a_reported_failure(home, client_env):
    create_account(client_env, "pw")
    # An account that the password opens, whose record takes far more memory than the reader is
    # left: the file is read a piece at a time, but each of its 4 million empty node entries (3
    # bytes of text) takes a string of its own.
    record = json.loads(read_account(home, "pw"))
    text = compact_json(record)
    write_account(home, "pw", text[:-2] + ',""' * 4_000_000 + "]}")
    child = pexpect.spawn(CLIENT, ["wallet", "list"], env=client_env, encoding="utf-8",
                          timeout=60)
    child.expect_exact("Password: ")
    # What the program needs up to the read, and 64 MiB more for it.
    limit = address_space_of(child.pid) + (64 << 20)
    child.terminate(force=True)
    child = pexpect.spawn(CLIENT, ["wallet", "list"], env=client_env, encoding="utf-8",
                          timeout=60,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS,
                                                                (limit, limit)))
    child.expect_exact("Password: ")
    child.sendline("pw")
    assert finish(child) == (1, "\nError: Cannot allocate memory (os error 12)\n")
