"""The password as it is typed at the console: the keys that edit the line, blanks, the end of
the line, letters beyond ASCII, and the echo. Each password is checked against the account file
by the independent decryption (protocol.py), so that a character the read kept or dropped by
mistake shows even where the client would open its own file again.

The same keys give the same passwords on both systems: the Linux terminal edits the line itself
(its erase and kill characters), the Windows console hands Ctrl-U over as a character, for the
program's own rule, and gives each line with CR LF. The settings of a Linux terminal are
test_account.py's."""
import json

import pytest

from build_info import wait_until
from conftest import create_account, finish, only_on_windows, read_account, spawn
from windows_client import ECHO_INPUT

PHRASE = "broom cousin regular later hope garbage logic famous cluster goddess orbit stand"
SET = "Password has been set successfully.\n"
WRONG = 'Error: Custom { kind: PermissionDenied, error: "password" }\n'
# ENABLE_LINE_INPUT of a Windows console's input mode.
LINE_INPUT = 0x2


def set_first_password(env, typed):
    """`account password --new` with the keys `typed` (Enter included) at both prompts; returns
    (status, what followed the second prompt)."""
    child = spawn(["account", "password", "--new"], env)
    for _ in range(2):
        child.expect_exact("Password: ")
        child.send(typed)
    return finish(child)


def opens_with(home, password):
    """Whether the account file decrypts, independently of the program, with `password`."""
    try:
        return "seed" in json.loads(read_account(home, password))
    except (ValueError, UnicodeDecodeError):
        return False


def seed_with(env, typed):
    """`account seed` with the keys `typed`, Enter included, at its prompt."""
    child = spawn(["account", "seed"], env)
    child.expect_exact("Password: ")
    child.send(typed)
    return finish(child)


@pytest.mark.parametrize("typed", ["old\x15pw\r", "a\x15b\x15pw\r", "\x15pw\r", "pwx\x7f\r"],
                         ids=["Ctrl-U", "Ctrl-U twice", "Ctrl-U first", "erase"])
def test_the_keys_that_edit_the_line(typed, home, client_env):
    create_account(client_env, "pw", PHRASE)
    assert seed_with(client_env, typed) == (0, "\n" + PHRASE + "\n")


@pytest.mark.parametrize("password", ["  pass word  ", "\tpass\tword", " ",
                                      " 0123456789abcdefgh"],
                         ids=["blanks around and within", "tabs", "one blank", "past 16 bytes"])
def test_blanks_are_part_of_the_password(password, home, client_env):
    assert set_first_password(client_env, password + "\r") == (0, "\n\n" + SET)
    assert opens_with(home, password)
    assert not opens_with(home, password.strip())
    assert seed_with(client_env, password.strip() + "\r") == (1, "\n" + WRONG)


def test_enter_ends_the_password_and_is_no_part_of_it(home, client_env):
    # A console gives the line with CR LF, a terminal with LF: neither is in the key.
    create_account(client_env, "pw", PHRASE)
    assert opens_with(home, "pw")
    for other in ("pw\r", "pw\n", "pw\r\n"):
        assert not opens_with(home, other), repr(other)
    assert seed_with(client_env, "pw\r") == (0, "\n" + PHRASE + "\n")
    # A line feed typed before Enter ends the password there, as it ends the line on Linux.
    assert seed_with(client_env, "pw\n\r") == (0, "\n" + PHRASE + "\n")


@pytest.mark.parametrize("password,other", [
    # Two-byte and three-byte letters.
    ("\u00e9t\u00e9 \u20ac", None),
    # Beyond the first plane: two UTF-16 halves each at a Windows console.
    ("\U0001d11e\U0001f600", None),
    # The 16-byte cut inside a four-byte letter: another letter that shares its first two bytes
    # (F0 9D) gives the same key.
    ("0123456789abcd\U0001d11e", "0123456789abcd\U0001d122"),
], ids=["two and three bytes", "beyond the first plane", "cut inside a letter"])
def test_letters_beyond_ascii(password, other, home, client_env):
    create_account(client_env, password, PHRASE)
    assert opens_with(home, password)
    assert seed_with(client_env, password + "\r") == (0, "\n" + PHRASE + "\n")
    if other is None:
        assert seed_with(client_env, password[:-1] + "\r") == (1, "\n" + WRONG)
    else:
        assert password.encode()[:16] == other.encode()[:16] and password != other
        assert seed_with(client_env, other + "\r") == (0, "\n" + PHRASE + "\n")
        assert seed_with(client_env, password[:14] + "\r") == (1, "\n" + WRONG)


@only_on_windows("the input mode of a Windows console, which the launcher reports; a Linux "
                 "terminal's echo is checked by test_account.py and test_hostile.py")
def test_the_console_echoes_everything_but_the_password(home, client_env):
    create_account(client_env, "pw", empty=True)
    child = spawn(["account", "new", "--existing"], client_env)
    child.expect_exact("Password: ")
    wait_until(lambda: len(child.console_modes()) >= 2, "the password read's console mode")
    found, hidden = child.console_modes()
    assert found & ECHO_INPUT, f"the console echoed before the read ({found:#x})"
    # The line edited by the console, nothing shown.
    assert hidden & LINE_INPUT and not hidden & ECHO_INPUT, f"{hidden:#x}"
    child.sendline("pw")
    child.expect_exact("Enter mnemonic phrase (12 words):")
    # The phrase is typed with the echo the console had before.
    wait_until(lambda: len(child.console_modes()) >= 3, "the console's mode given back")
    child.sendline(PHRASE)
    status, output = finish(child)
    assert (status, output) == (0, "\nAccount has been initialized with mnemonic phrase.\n")
    assert child.console_modes() == [found, hidden, found]
