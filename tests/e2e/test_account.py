"""The account commands in a pseudo-terminal: every command in every account state, the console
rules of the password read, the file format and its safety."""
import json
import os
import re
import resource
import shutil
import signal
import stat
import subprocess

import pexpect
import pytest

import windows_client
from build_info import WINDOWS, patience
from conftest import (CLIENT, NO_END_OF_CONSOLE_INPUT, POSIX_SIGNALS, VECTORS,
                      account_file, as_lf, create_account, default_signals, echo_is, echoed,
                      finish, only_on_linux, only_on_windows, read_account, run, spawn,
                      with_password)

NODE = "http://10.1.2.3:5772"
ADDED = "New node added successfully.\n"

PHRASE = "broom cousin regular later hope garbage logic famous cluster goddess orbit stand"
ZERO_PHRASE = " ".join(["abandon"] * 11 + ["about"])
NODES = ["http://127.0.0.1:5772", "http://127.0.0.2:5772", "http://127.0.0.2:5773"]

NOT_CREATED = 'Error: Custom { kind: Other, error: "Account is not created yet." }\n'
EMPTY = 'Error: Custom { kind: Other, error: "empty appdata" }\n'
WRONG = 'Error: Custom { kind: PermissionDenied, error: "password" }\n'
EXISTS = "Account already exists. Drop it first to create a new one.\n"
QUESTION = "Are you sure you want to delete all the application data?\n"
INVALID = "Invalid mnemonic phrase.\n"


def vectors(name):
    with open(os.path.join(VECTORS, name), encoding="utf-8") as f:
        return json.load(f)


def converse(args, env, answers, phrase=None, timeout=60):
    """Answers each "Password: " prompt in turn (and the phrase question when `phrase` is given);
    returns (status, the whole output). An echoed password would show in the output."""
    child = spawn(args, env, timeout=timeout)
    seen = ""

    def reply(question, answer):
        nonlocal seen
        child.expect_exact(question)
        seen += child.before + child.after
        child.sendline(answer)

    for answer in answers:
        reply("Password: ", answer)
    if phrase is not None:
        reply("Enter mnemonic phrase (12 words):", phrase)
    status, rest = finish(child)
    output = as_lf(seen) + rest
    return status, output


def prompted(*lines):
    """The output of a dialogue: after each password the reader's line break and an empty line."""
    return "".join(lines)


ASK_NEW = prompted("Please, enter desirable password.\n", "Password: \n\n",
                   "Good. Now enter the same password again to confirm.\n", "Password: \n\n")
ASK_CHANGE = prompted("Please, enter current password.\n", "Password: \n\n",
                      "Please, enter new password.\n", "Password: \n\n",
                      "Good. Now enter new password again to confirm.\n", "Password: \n\n")


def make_state(state, env):
    if state == "empty":
        status, _ = converse(["account", "password", "--new"], env, ["pw", "pw"])
        assert status == 0
    elif state == "initialised":
        create_account(env, "pw", PHRASE)


# (command, state) -> (password answers, phrase, status, output, state afterwards)
STATE_TABLE = {
    ("password --new", "none"): (["pw", "pw"], None, 0,
                                 ASK_NEW + "Password has been set successfully.\n", "empty"),
    ("password --new", "empty"): ([], None, 0, EXISTS, "empty"),
    ("password --new", "initialised"): ([], None, 0, EXISTS, "initialised"),
    ("password --change", "none"): ([], None, 0, "Account does not exist yet.\n", "none"),
    ("password --change", "empty"): (["pw", "new", "new"], None, 0,
                                     ASK_CHANGE + "Password has been changed successfully.\n",
                                     "empty"),
    ("password --change", "initialised"): (["pw", "new", "new"], None, 0,
                                           ASK_CHANGE + "Password has been changed successfully.\n",
                                           "initialised"),
    ("new --random", "none"): (["pw"], None, 1, "Password: \n" + NOT_CREATED, "none"),
    ("new --random", "empty"): (["pw"], None, 0, "Password: \nA new account has been initialized "
                                "with a random seed.\n", "random"),
    ("new --random", "initialised"): (["pw"], None, 0,
                                      "Password: \nAccount is already initialized.\n",
                                      "initialised"),
    ("new --existing", "none"): (["pw"], None, 1, "Password: \n" + NOT_CREATED, "none"),
    ("new --existing", "empty"): (["pw"], PHRASE, 0, "Password: \nEnter mnemonic phrase (12 "
                                  "words):\n" + echoed(PHRASE) + "Account has been initialized "
                                  "with mnemonic phrase.\n", "initialised"),
    ("new --existing", "initialised"): (["pw"], None, 0,
                                        "Password: \nAccount is already initialized.\n",
                                        "initialised"),
    ("seed", "none"): (["pw"], None, 1, "Password: \n" + NOT_CREATED, "none"),
    ("seed", "empty"): (["pw"], None, 1, "Password: \n" + EMPTY, "empty"),
    ("seed", "initialised"): (["pw"], None, 0, "Password: \n" + PHRASE + "\n", "initialised"),
    ("drop", "none"): (["pw"], None, 1, QUESTION + "Password: \n" + NOT_CREATED, "none"),
    ("drop", "empty"): (["pw"], None, 0,
                        QUESTION + "Password: \nAccount has been fully removed.\n", "none"),
    ("drop", "initialised"): (["pw"], None, 0,
                              QUESTION + "Password: \nAccount has been fully removed.\n", "none"),
}


def account_state(home, password):
    if not account_file(home).exists():
        return "none"
    record = json.loads(read_account(home, password))
    if record["seed"] == "0" * 64:
        return "empty"
    wallets = record["wallets_seq"]
    assert len(wallets) == 10 and sorted(wallets) == sorted(record["wallets_map"])
    assert record["validators"] == NODES
    seed_of_phrase = "00000000000000000000000000000000EA6F866C2C95E220BFD6A63ED32EC61C"
    return "initialised" if record["seed"] == seed_of_phrase else "random"


@pytest.mark.parametrize("command,state", list(STATE_TABLE), ids=lambda x: x)
def test_state_table(command, state, home, client_env):
    make_state(state, client_env)
    answers, phrase, status, output, after = STATE_TABLE[(command, state)]
    before = account_file(home).read_bytes() if state != "none" else None
    result = converse(["account", *command.split()], client_env, answers, phrase)
    assert result == (status, output)
    password = "new" if command == "password --change" else "pw"
    assert account_state(home, password) == after
    if after == state != "none" and command != "password --change":
        assert account_file(home).read_bytes() == before, "the file changed"
    assert (home / ".tamzo-client").is_dir()
    if WINDOWS:
        # A Windows folder and file take the rights of the profile folder they are made in.
        return
    # Resolving the account path makes the data folder, with only the owner's access.
    assert stat.S_IMODE((home / ".tamzo-client").stat().st_mode) == 0o700
    if after != "none":
        assert stat.S_IMODE(account_file(home).stat().st_mode) == 0o600


def test_mismatched_passwords_change_nothing(home, client_env):
    status, output = converse(["account", "password", "--new"], client_env, ["a", "b"])
    assert (status, output) == (0, ASK_NEW + "Passwords do not match. Try again.\n")
    assert (home / ".tamzo-client").is_dir() and not account_file(home).exists()
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    status, output = converse(["account", "password", "--change"], client_env, ["pw", "x", "y"])
    assert (status, output) == (0, ASK_CHANGE + "Passwords do not match. Try again.\n")
    assert account_file(home).read_bytes() == before


def test_wrong_passwords_change_nothing(home, client_env):
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    # The current password is tried only after all three entries.
    assert converse(["account", "password", "--change"], client_env, ["bad", "n", "n"]) == (
        1, ASK_CHANGE + WRONG)
    assert converse(["account", "drop"], client_env, ["bad"]) == (1, QUESTION + "Password: \n" +
                                                                   WRONG)
    for command in (["account", "seed"], ["account", "new", "--random"]):
        assert with_password(command, client_env, "bad") == (1, WRONG)
    assert account_file(home).read_bytes() == before


@pytest.mark.parametrize("line,accepted", [
    ("\t Broom  COUSIN regular\tlater hope garbage logic famous cluster goddess orbit Stand  ",
     True),
    ("broom\u00a0cousin regular later hope garbage logic famous cluster goddess orbit stand", True),
    ("broom cousin regular later hope garbage logic famous cluster goddess orbit", False),
    ("broom cousin regular later hope garbage logic famous cluster goddess orbit stand stand",
     False),
    ("broom cousin regular later hope garbage logic famous cluster goddess stand orbit", False),
    ("broom cousin regular later hope garbage logic famous cluster goddess orbit tamzo", False),
    ("", False),
])
def test_phrase_lines(line, accepted, home, client_env):
    make_state("empty", client_env)
    before = account_file(home).read_bytes()
    status, output = converse(["account", "new", "--existing"], client_env, ["pw"], line)
    assert status == 0
    if accepted:
        assert output.endswith("\nAccount has been initialized with mnemonic phrase.\n")
        assert with_password(["account", "seed"], client_env, "pw") == (0, PHRASE + "\n")
    else:
        assert output.endswith("\n" + INVALID)
        assert account_file(home).read_bytes() == before


def test_all_zero_phrase_is_refused_and_the_account_stays_empty(home, client_env):
    # Its seed would be zero, which is no seed at all: every command would then say "empty".
    make_state("empty", client_env)
    before = account_file(home).read_bytes()
    for phrase in (ZERO_PHRASE, ZERO_PHRASE.upper().replace(" ", "  ")):
        status, output = converse(["account", "new", "--existing"], client_env, ["pw"], phrase)
        assert (status, output) == (0, "Password: \nEnter mnemonic phrase (12 words):\n" +
                                    echoed(phrase) + INVALID), output
        assert account_file(home).read_bytes() == before
    assert with_password(["account", "seed"], client_env, "pw") == (1, EMPTY)
    status, output = with_password(["account", "new", "--random"], client_env, "pw")
    assert (status, output) == (0, "A new account has been initialized with a random seed.\n")
    # The tool that only derives wallets keeps taking it.
    result = run(["tool", "gen-wallets", "-s", ZERO_PHRASE, "-c", "2"], env=client_env)
    assert result.returncode == 0 and len(result.stdout.splitlines()) == 2, result


@only_on_linux("a Linux shell's pipe as standard input: under Wine it would stop the console "
               "read (the Windows form of this test gives a file through the launcher)")
def test_phrase_from_a_pipe_and_password_from_the_terminal(home, client_env):
    make_state("empty", client_env)
    # Standard input is a pipe; the password still comes from the terminal.
    child = pexpect.spawn("/bin/sh", ["-c", 'printf "%s\\n" "$1" | "$0" account new --existing',
                                      CLIENT, PHRASE], env=client_env, encoding="utf-8",
                          timeout=60)
    child.expect_exact("Password: ")
    child.sendline("pw")
    status, output = finish(child)
    assert (status, output) == (0, "\nEnter mnemonic phrase (12 words):\nAccount has been "
                                   "initialized with mnemonic phrase.\n")
    assert account_state(home, "pw") == "initialised"


@only_on_windows("the launcher's file as standard input: the Windows form of the test before, "
                 "which gives the phrase through a shell's pipe on Linux")
def test_phrase_from_a_file_and_password_from_the_console(home, client_env):
    make_state("empty", client_env)
    child = windows_client.WindowsChild(["account", "new", "--existing"], client_env,
                                        timeout=patience(60), input_text=PHRASE + "\n")
    child.expect_exact("Password: ")
    child.sendline("pw")
    status, output = finish(child)
    assert (status, output) == (0, "\nEnter mnemonic phrase (12 words):\nAccount has been "
                                   "initialized with mnemonic phrase.\n")
    assert account_state(home, "pw") == "initialised"


# Linux: the shell closes the descriptors. Windows: the launcher gives the client no handles.
CLOSED_STREAMS = {"<&-": ("stdin",), "<&- >&- 2>&-": ("stdin", "stdout", "stderr")}


@pytest.mark.parametrize("closed", ["<&-", "<&- >&- 2>&-"], ids=["input", "all three"])
def test_closed_standard_descriptors_take_no_file(closed, home, client_env):
    # With standard input closed, the account file that the run opens first took its number,
    # and the phrase was read from the encrypted file ("stream did not contain valid UTF-8").
    # Now a closed descriptor reads as empty input, and what is written to one goes nowhere.
    make_state("empty", client_env)
    before = account_file(home).read_bytes()
    if WINDOWS:
        child = windows_client.WindowsChild(["account", "new", "--existing"], client_env,
                                            timeout=patience(60), closed=CLOSED_STREAMS[closed])
    else:
        child = pexpect.spawn("/bin/sh", ["-c", f'"$0" account new --existing {closed}', CLIENT],
                              env=client_env, encoding="utf-8", timeout=60)
    if closed == "<&-":
        child.expect_exact("Password: ")
    else:
        assert echo_is(child, False), "the password read began"
    child.sendline("pw")
    status, output = finish(child)
    shown = "\nEnter mnemonic phrase (12 words):\n" + INVALID if closed == "<&-" else ""
    assert (status, output) == (0, shown)
    assert account_file(home).read_bytes() == before


@pytest.mark.parametrize("password,opens,fails", [
    ("0123456789abcdefWXYZ", ["0123456789abcdef", "0123456789abcdef-other"], ["0123456789abcde"]),
    ("", [""], [" ", "x"]),
    ("0123456789abcde\u00e9tail", ["0123456789abcde\u00e9", "0123456789abcde\u00e9other"],
     ["0123456789abcde"]),
    (" pass word ", [" pass word "], ["pass word", " pass word"]),
])
def test_only_the_first_16_bytes_of_the_password_count(password, opens, fails, home, client_env):
    create_account(client_env, password)
    key = password.encode()[:16]
    for other in opens:
        assert other.encode()[:16] == key
        assert with_password(["wallet", "list"], client_env, other)[0] == 0, other
    for other in fails:
        status, output = with_password(["wallet", "list"], client_env, other)
        assert status == 1 and output.startswith("Error: "), other


def test_the_file_as_the_vectors_describe_it(home, client_env):
    converse(["account", "password", "--new"], client_env, ["", ""])
    text = read_account(home, "")
    assert text == json.dumps({"seed": "0" * 64, "wallets_map": {}, "wallets_seq": [],
                               "validators": NODES}, separators=(",", ":"))
    raw = account_file(home).read_bytes()
    # Zero padding up to a whole block, none when the text fills its last block.
    assert len(raw) == (len(text) + 15) // 16 * 16
    # The built-in record only differs from the vector's in the node hosts; its first blocks,
    # which hold the seed, must be the vector's bytes.
    vector = next(v for v in vectors("appdata.json")
                  if v["case"] == "encrypt empty record, empty password")
    assert raw[:64].hex() == vector["expected"]["file"][:128]


def test_files_written_by_others_open(home, client_env):
    records = {v["case"]: v for v in vectors("appdata.json") if v["input"]["op"] ==
               "decrypt_appdata"}
    account_file(home).parent.mkdir()
    ten = records["decrypt ten wallets"]
    account_file(home).write_bytes(bytes.fromhex(ten["input"]["file"]))
    status, output = with_password(["wallet", "list"], client_env, ten["input"]["password"])
    assert (status, output.split()) == (0, ten["expected"]["record"]["wallets_seq"])
    long_key = records["decrypt one wallet, password differs after byte 16"]
    account_file(home).write_bytes(bytes.fromhex(long_key["input"]["file"]))
    status, output = with_password(["wallet", "list"], client_env, long_key["input"]["password"])
    assert (status, output.split()) == (0, long_key["expected"]["record"]["wallets_seq"])


@pytest.mark.parametrize("case", ["decrypt wrong password", "decrypt 33 bytes",
                                  "decrypt empty file", "decrypt missing validators",
                                  "decrypt seed twice", "decrypt short seed hex",
                                  "decrypt bad map value", "decrypt NUL inside the text",
                                  "decrypt invalid UTF-8 under the right key"])
def test_bad_files_fail_and_stay(case, home, client_env):
    vector = next(v for v in vectors("appdata.json") if v["case"] == case)
    account_file(home).parent.mkdir()
    content = bytes.fromhex(vector["input"]["file"])
    account_file(home).write_bytes(content)
    for command in (["account", "seed"], ["wallet", "more"], ["account", "new", "--random"]):
        status, output = with_password(command, client_env, vector["input"]["password"])
        assert status == 1 and output.startswith("Error: ") and output.count("\n") == 1, output
        if vector["expected"]["kind"] == "password":
            assert output == WRONG
    assert account_file(home).read_bytes() == content


def fsize_limit(limit, ignore_signal):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        # Python itself ignores SIGXFSZ, and children inherit that unless it is reset.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_signal else signal.SIG_DFL)
    return apply


@only_on_linux("a limit on the size of the files a process writes (RLIMIT_FSIZE, SIGXFSZ) is "
               "POSIX's: Windows has none to set")
@pytest.mark.parametrize("ignore_signal", [True, False], ids=["write fails", "process killed"])
def test_a_failed_write_keeps_the_old_file(ignore_signal, home, client_env):
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    # Twenty more wallets need a larger file than the limit allows.
    child = pexpect.spawn(CLIENT, ["wallet", "more", "--count", "20"], env=client_env,
                          encoding="utf-8", timeout=60,
                          preexec_fn=fsize_limit(len(before), ignore_signal))
    child.expect_exact("Password: ")
    child.sendline("pw")
    status, output = finish(child)
    if ignore_signal:
        assert (status, output) == (1, "\nError: File too large (os error 27)\n")
        # Nothing is left behind but the account file and the data folder's lock file.
        assert sorted(os.listdir(account_file(home).parent)) == [".lock", "appdata.aes"]
    else:
        assert status == -signal.SIGXFSZ
    assert account_file(home).read_bytes() == before
    assert with_password(["wallet", "list"], client_env, "pw")[0] == 0


def terminal_run(env, script, *args):
    """Runs the client through a shell script in the pseudo-terminal ("$0" is the client)."""
    return pexpect.spawn("/bin/sh", ["-c", script, CLIENT, *args], env=env, encoding="utf-8",
                         timeout=60)


@only_on_linux("the settings of a Linux terminal (stty); the Windows console's line rules are "
               "test_console.py's")
@pytest.mark.parametrize("settings,typed", [
    ("", "old\x15pw\r"),  # the terminal driver kills the line
    ("kill undef", "old\x15pw\r"),  # Ctrl-U reaches the program
    ("kill undef", "a\x15b\x15pw\r"),
    ("-icrnl", "pw\r\n"),  # CR LF arrives as it is
    ("-icanon", "pw\n"),  # the read switches line input back on
])
def test_terminal_line_rules(settings, typed, home, client_env):
    create_account(client_env, "pw", PHRASE)
    child = terminal_run(client_env, f"stty {settings}; exec \"$0\" account seed" if settings
                         else 'exec "$0" account seed')
    child.expect_exact("Password: ")
    child.send(typed)
    status, output = finish(child)
    assert (status, output) == (0, "\n" + PHRASE + "\n")


@pytest.mark.parametrize("send,report", [
    (lambda child: child.sendeof(), 'Custom { kind: UnexpectedEof, error: "unexpected end of file" }'),
    (lambda child: (child.send("pw"), child.sendeof(), child.sendeof()),
     'Custom { kind: UnexpectedEof, error: "unexpected end of file" }'),
    (lambda child: os.write(child.child_fd, b"p\xffw\n"),
     'Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" }'),
])
@only_on_linux(NO_END_OF_CONSOLE_INPUT)
def test_terminal_read_failures(send, report, home, client_env):
    create_account(client_env, "pw")
    before = account_file(home).read_bytes()
    child = spawn(["wallet", "more"], client_env)
    child.expect_exact("Password: ")
    send(child)
    status, output = finish(child)
    assert (status, output) == (1, "\nError: " + report + "\n")
    assert account_file(home).read_bytes() == before


def test_without_a_terminal_nothing_is_read_from_stdin(home, client_env):
    create_account(client_env, "pw")
    if WINDOWS:
        # No console at all: the password is read from none, never from standard input.
        result = run(["account", "seed"], env=client_env, input_text="pw\n")
        assert (result.returncode, result.stdout) == (1, "Password: ")
        assert result.stderr == "Error: Invalid handle. (os error 6)\n"
        return
    result = subprocess.run([CLIENT, "account", "seed"], env=client_env, input="pw\n",
                            capture_output=True, text=True, timeout=60, start_new_session=True)
    assert (result.returncode, result.stdout) == (1, "Password: ")
    assert result.stderr == "Error: No such device or address (os error 6)\n"


# dash, unlike bash, zsh and fish, does not give the terminal its mode back after a command.
DASH = shutil.which("dash")


@only_on_linux(POSIX_SIGNALS)
@pytest.mark.skipif(DASH is None, reason="dash is not installed")
@pytest.mark.parametrize("signal_number", [
    signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM,
    signal.SIGPIPE, signal.SIGRTMIN + 1,
], ids=lambda number: signal.Signals(number).name if number < signal.SIGRTMIN else
    f"SIGRTMIN+{number - signal.SIGRTMIN}")
def test_a_signal_during_the_read_restores_the_terminal(signal_number, home, client_env):
    create_account(client_env, "pw")
    # The shell outlives the keys that signal the whole foreground group; no core file is left.
    # Python ignores SIGPIPE, and the suite's caller may ignore others: an ignored signal would
    # stay ignored through exec.
    child = pexpect.spawn(DASH, ["-c", 'ulimit -c 0; trap true INT QUIT; "$0" account seed; '
                                 'echo "status=$?"; stty -a', CLIENT], env=client_env,
                          encoding="utf-8", timeout=60,
                          preexec_fn=default_signals)
    child.expect_exact("Password: ")
    assert not child.getecho()
    if signal_number == signal.SIGINT:
        child.sendintr()
    elif signal_number == signal.SIGQUIT:
        child.sendcontrol("\\")
    else:
        shell = child.pid
        with open(f"/proc/{shell}/task/{shell}/children", encoding="ascii") as f:
            os.kill(int(f.read().split()[0]), signal_number)
    status, output = finish(child)
    assert status == 0
    # Ended by the signal itself, as if it had never been caught.
    assert f"status={128 + signal_number}\n" in output, output
    flags = output.split()
    assert "echo" in flags and "-echo" not in flags and "icanon" in flags


# ---------------------------------------------------------------------------------------------
# The file as the user set it up: kept elsewhere through a link, with a mode or owner of its own


@only_on_linux("symbolic links: the Windows client takes the account's path as it is (a link "
               "takes a privilege to make there, and its replacement replaces the link)")
def test_a_linked_account_file_stays_a_link(home, client_env, tmp_path):
    elsewhere = tmp_path / "disk" / "accounts"
    elsewhere.mkdir(parents=True)
    target = elsewhere / "mine.aes"
    folder = account_file(home).parent
    folder.mkdir()
    # A relative link to a file that does not exist yet: the first save makes it there.
    os.symlink(os.path.relpath(target, folder), account_file(home))
    create_account(client_env, "pw")
    assert with_password(["node", "add", "-n", NODE], client_env, "pw") == (0, ADDED)
    assert account_file(home).is_symlink() and target.is_file()
    assert json.loads(read_account(home, "pw"))["validators"][-1] == NODE
    assert sorted(os.listdir(folder)) == [".lock", "appdata.aes"]
    assert os.listdir(elsewhere) == ["mine.aes"]
    # A writer killed during a save left its temp file beside the target; the next run that
    # holds the lock removes it there, and nothing else.
    leftover = elsewhere / ".mine.aes.tmp-Ab12Cd"
    leftover.write_bytes(b"half a file")
    other = elsewhere / ".other.tmp-Ab12Cd"
    other.write_bytes(b"not ours")
    assert with_password(["wallet", "more", "-c", "2"], client_env, "pw") == (0, "")
    assert not leftover.exists() and other.exists()
    assert len(json.loads(read_account(home, "pw"))["wallets_seq"]) == 12
    # Dropping the account removes the file, not the link to where the user keeps it.
    assert with_password(["account", "drop"], client_env, "pw") == (
        0, "Account has been fully removed.\n")
    assert account_file(home).is_symlink() and not target.exists()
    create_account(client_env, "again")
    assert target.is_file() and account_file(home).is_symlink()


@only_on_linux("POSIX file modes: a Windows file has rights (ACLs) instead, which the new "
               "file takes from its folder")
def test_a_save_keeps_the_mode_the_user_gave(home, client_env):
    create_account(client_env, "pw")
    assert stat.S_IMODE(account_file(home).stat().st_mode) == 0o600
    os.chmod(account_file(home), 0o400)
    assert with_password(["node", "add", "-n", NODE], client_env, "pw") == (0, ADDED)
    assert stat.S_IMODE(account_file(home).stat().st_mode) == 0o400


@only_on_linux("POSIX owners: a Windows file made by a run belongs to the user who runs it")
@pytest.mark.skipif(os.geteuid() != 0, reason="only root can give a file to another user")
def test_a_save_as_root_keeps_the_users_owner(home, client_env):
    create_account(client_env, "pw")
    # The user's file, saved by a run as root on the user's home (sudo keeping HOME).
    os.chown(account_file(home), 4321, 4322)
    for command in (["node", "add", "-n", NODE], ["wallet", "more", "-c", "1"]):
        assert with_password(command, client_env, "pw")[0] == 0
        info = account_file(home).stat()
        assert (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)) == (4321, 4322, 0o600)
    data = json.loads(read_account(home, "pw"))
    assert data["validators"][-1] == NODE and len(data["wallets_seq"]) == 11
