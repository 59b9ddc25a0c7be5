"""Account set-up shared by the node and api suites: an account whose node list points at fake
nodes, its wallets, and checks of posted signatures through the client's own tools."""
import os
import shutil
from pathlib import Path

import pytest

from conftest import account_file, create_account, home_env, make_home, run, with_password
from protocol import hex64

PASSWORD = "net-pw"
DEFAULT_NODES = ["http://127.0.0.1:5772", "http://127.0.0.2:5772", "http://127.0.0.2:5773"]


def ok(args, env, expected_output=None):
    """Runs a password command that must succeed; returns its output lines."""
    status, output = with_password(args, env, PASSWORD)
    assert status == 0, (args, output)
    if expected_output is not None:
        assert output == expected_output, (args, output)
    return output.splitlines()


def node_list(env):
    return ok(["node", "list"], env)


def add_nodes(env, urls):
    for url in urls:
        ok(["node", "add", "-n", url], env, "New node added successfully.\n")


def set_nodes(env, urls):
    """Replaces the account's node list by `urls`, in order."""
    for url in node_list(env):
        ok(["node", "remove", "-n", url], env, "The node removed successfully.\n")
    add_nodes(env, urls)


def wallets(env):
    return ok(["wallet", "list"], env)


def file_state(env):
    """Changes whenever the account file is written (it is replaced, or at least touched)."""
    info = os.stat(account_file(Path(env["HOME"])))
    return info.st_ino, info.st_mtime_ns, info.st_size


def signer(coin, addr, counter, sign_r, sign_s):
    """The public key that the client's core extracts from a transfer's signature."""
    message = run(["tool", "hash", "-m", coin, "-m", addr, "-m", hex64(counter)])
    assert message.returncode == 0, message.stderr
    extracted = run(["tool", "extract-public", "-m", message.stdout.strip(), "-s",
                     sign_r + sign_s])
    assert extracted.returncode == 0, extracted.stderr
    return extracted.stdout.strip()


@pytest.fixture(scope="session")
def account_template(tmp_path_factory):
    """The data folder of an initialised account with no nodes, made once per session, and its
    wallets. The built-in nodes are removed: another suite may run a real node on them."""
    home = make_home(tmp_path_factory.mktemp("template"))
    env = home_env(home)
    create_account(env, PASSWORD)
    set_nodes(env, [])
    assert node_list(env) == []
    return home / ".tamzo-client", wallets(env)


@pytest.fixture
def account(client_env, account_template):
    """A copy of an initialised account with no nodes at all; returns its environment. Every
    test gets the same wallets."""
    shutil.copytree(account_template[0], os.path.join(client_env["HOME"], ".tamzo-client"))
    return client_env


@pytest.fixture
def account_wallets(account_template):
    return account_template[1]
