#!/usr/bin/python3
"""A whole session of tamzo-client against a running local network, as a user would type it.

Every command is printed before its output; password prompts are answered here. HOME must be
the folder the account is to live in (scripts/run.sh makes a fresh one). Needs pexpect.

    HOME=/tmp/somewhere scripts/session.py --client build/release/tamzo-client --fee C1

With --wine PREFIX --launcher LAUNCH.EXE, the client is a Windows build run under Wine: the
session's pseudo-terminal is its console, its output comes through a pipe (Wine redraws the
screen on a terminal), Enter is "\r", and the launcher gives it HOME as USERPROFILE.
"""
import argparse
import io
import os
import re
import pathlib
import shlex
import secrets
import shutil
import signal
import sys
import tempfile
import time

import pexpect
from pexpect import fdpexpect

WINE_RUN = str(pathlib.Path(__file__).resolve().parent.parent / "cmake" / "wine-run.sh")
# A fresh password per session: the account is a real one, even if it lives in a scratch folder.
PASSWORD = secrets.token_urlsafe(12)
CONFIRMED = re.compile(r"Coin confirmed: ([A-Z]\d+)-[0-9A-F]{64}")


def order_of(symbol):
    """The order a plain symbol such as C1 or B16 names."""
    number = int(symbol[1:])
    return (ord(symbol[0]) - 65) * 10 + number.bit_length() - 1


class Tee(io.StringIO):
    """Shows what the client prints and keeps it for reading back."""

    def write(self, text):
        sys.stdout.write(text)
        sys.stdout.flush()
        return super().write(text)


class WineChild:
    """A Windows client under Wine, used as a pexpect child: the pseudo-terminal is its console,
    what it prints is read from a pipe."""

    def __init__(self, client, launcher, prefix, args, timeout):
        self.folder = tempfile.mkdtemp(prefix="tamzo-wine-")
        fifo = os.path.join(self.folder, "output")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        # Through the build's own way into Wine (its prefix, its warm server, no display).
        profile = "USERPROFILE=" + windows_path(os.environ["HOME"])
        command = " ".join(shlex.quote(word) for word in
                           [WINE_RUN, prefix, launcher, profile, "--", windows_path(client), *args])
        self.console = pexpect.spawn("/bin/sh", ["-c", f"exec {command} >{fifo} 2>&1"],
                                     timeout=timeout, encoding="utf-8")
        self.output = fdpexpect.fdspawn(reader, timeout=timeout, encoding="utf-8")
        self.exitstatus = None
        self.signalstatus = None

    @property
    def logfile_read(self):
        return self.output.logfile_read

    @logfile_read.setter
    def logfile_read(self, value):
        self.output.logfile_read = value

    @property
    def match(self):
        return self.output.match

    def expect(self, pattern, timeout=-1):
        return self.output.expect(pattern, timeout=timeout)

    def expect_exact(self, pattern, timeout=-1):
        return self.output.expect_exact(pattern, timeout=timeout)

    def sendline(self, text):
        # A console line ends with Enter, which arrives as a carriage return.
        self.console.send(text + "\r")

    def kill(self, signal_number):
        # An interrupt is the console's Ctrl-C.
        if signal_number == signal.SIGINT:
            self.console.send("\x03")
        else:
            self.console.kill(signal_number)

    def close(self):
        self.console.expect(pexpect.EOF, timeout=60)
        self.console.close()
        self.exitstatus, self.signalstatus = self.console.exitstatus, self.console.signalstatus
        self.output.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def windows_path(path):
    """Wine's name of a Linux path: the Z: drive is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Session:
    def __init__(self, client, launcher=None, prefix=None):
        self.client = client
        self.launcher = launcher
        self.prefix = prefix

    def start(self, args, timeout):
        print(f"\n$ tamzo-client {shlex.join(args)}", flush=True)
        if self.launcher:
            child = WineChild(self.client, self.launcher, self.prefix, args, timeout)
        else:
            child = pexpect.spawn(self.client, args, encoding="utf-8", timeout=timeout)
        child.logfile_read = Tee()
        return child

    def run(self, *args, timeout=120):
        """Runs one command to its end, answering every password prompt; returns its output
        lines (the prompts and the blank lines around hidden reads left out)."""
        child = self.start(list(args), timeout)
        while child.expect_exact(["Password: ", pexpect.EOF]) == 0:
            child.sendline(PASSWORD)
        child.close()
        if child.exitstatus != 0:
            sys.exit(f"session: tamzo-client {' '.join(args)} ended with status "
                     f"{child.exitstatus if child.exitstatus is not None else child.signalstatus}")
        text = child.logfile_read.getvalue().replace("\r\n", "\n").replace("Password: ", "")
        return [line for line in text.split("\n") if line]

    def mine(self, wallet, fee, threads, wanted, limit):
        """Mines until `wanted` coins above the fee order are confirmed, or `limit` seconds have
        passed, then stops mining the way a user does: with an interrupt."""
        child = self.start(["mining", "-w", wallet, "-f", fee, "-t", str(threads)], limit)
        child.expect_exact("Password: ")
        child.sendline(PASSWORD)
        confirmed = 0
        deadline = time.monotonic() + limit
        while confirmed < wanted and time.monotonic() < deadline:
            try:
                child.expect(CONFIRMED, timeout=max(0.1, deadline - time.monotonic()))
            except pexpect.TIMEOUT:
                break
            if order_of(child.match.group(1)) > order_of(fee):
                confirmed += 1
        child.kill(signal.SIGINT)
        child.expect(pexpect.EOF, timeout=30)  # what it printed before the interrupt
        child.close()
        print("^C", flush=True)
        return confirmed


def coin_counts(lines):
    """{symbol: count} from the lines of `api balance -c`."""
    counts = {}
    for line in lines:
        symbol, _, count = line.partition("\t")
        if count.isdigit() and int(count) > 0:
            counts[symbol] = int(count)
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--client", required=True, help="the tamzo-client binary")
    parser.add_argument("--fee", default="C1", help="fee coin symbol for mining")
    parser.add_argument("--threads", type=int, default=2, help="mining threads")
    parser.add_argument("--mining-limit", type=int, default=180,
                        help="seconds of mining at most")
    parser.add_argument("--wine", metavar="PREFIX", help="run a Windows client in this Wine prefix")
    parser.add_argument("--launcher", help="with --wine: the launcher (tamzo-launch.exe)")
    options = parser.parse_args()
    if bool(options.wine) != bool(options.launcher):
        parser.error("--wine and --launcher go together")
    s = Session(options.client, options.launcher, options.wine)
    # Kept beside the account, readable by the user alone, so the account can be used later.
    password_file = os.path.join(os.environ["HOME"], "session-password")
    with open(os.open(password_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(PASSWORD + "\n")

    s.run("account", "password", "--new")
    s.run("account", "new", "--random")
    wallets = [line for line in s.run("wallet", "list") if re.fullmatch(r"[0-9A-F]{64}", line)]
    miner, friend = wallets[0], wallets[1]

    # Coins found in the first 20 seconds go out in the second pass and are confirmed in the
    # third, about 40 seconds in.
    mined = s.mine(miner, options.fee, options.threads, wanted=3, limit=options.mining_limit)
    if mined == 0:
        sys.exit("session: no coin was confirmed; try a fee symbol of a lower order (--fee)")

    s.run("api", "balance", "-w", miner)
    counts = coin_counts(s.run("api", "balance", "-w", miner, "-c"))
    s.run("api", "balance", "-w", miner, "-d")

    by_order = sorted(counts, key=order_of)
    coin, fee = by_order[-1], by_order[0]
    if coin == fee and counts[coin] < 2:
        print("\nOnly one coin is confirmed: nothing to pay a fee with; the session ends here.")
        return
    s.run("api", "send", "-w", miner, "-a", friend, "-c", coin, "-f", fee)
    left = coin_counts(s.run("api", "balance", "-w", miner, "-c"))
    s.run("api", "balance", "-w", friend, "-c")

    if left:
        s.run("api", "split", "-w", miner, "-c", max(left, key=order_of))
        s.run("api", "balance", "-w", miner, "-c")


if __name__ == "__main__":
    main()
