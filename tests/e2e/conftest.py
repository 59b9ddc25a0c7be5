"""Shared fixtures: the built binary, a fresh HOME per test, and runners."""
import os
import subprocess

import pexpect
import pytest

CLIENT = os.environ.get("TAMZO_CLIENT", "")
VECTORS = os.environ.get("TAMZO_VECTORS", "")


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
    """Runs the client without a terminal; returns the CompletedProcess."""
    assert CLIENT, "TAMZO_CLIENT must name the built binary"
    return subprocess.run([CLIENT, *args], env=env, input=input_text, capture_output=True,
                          text=True, timeout=timeout, stdin=None if input_text is not None
                          else subprocess.DEVNULL)


def spawn(args, env, timeout=30):
    """Starts the client in a pseudo-terminal, for commands that read a password."""
    return pexpect.spawn(CLIENT, list(args), env=env, timeout=timeout, encoding="utf-8")
