#!/usr/bin/env python3
"""Rewrites the command reference in README.md from the help texts of a built tamzo-client.

Usage: scripts/update-readme-reference.py [CLIENT]

CLIENT defaults to build/release/tamzo-client. The reference is `--help` of every command path,
each group before its commands in the order its help lists them, as a user who runs
`tamzo-client` sees it. The help texts live in the binary, so the README follows them and never
the other way round; tests/e2e/test_readme.py fails while the two differ.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
PROGRAM = "tamzo-client"
HEADING = "### Command reference"
FENCE_OPEN = "```text"
FENCE_CLOSE = "```"


class ReferenceError(Exception):
    pass


def runner_of(client):
    """Runs the binary `client` with a list of arguments, `tamzo-client` as the program name
    whatever its file is called (the usage lines print argv[0]), and returns the
    CompletedProcess. A fresh HOME each time: asking for help must not depend on, or touch,
    anyone's account."""
    def run(args):
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home)
            return subprocess.run([PROGRAM, *args], executable=client, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=30)
    return run


def help_text(run, path):
    """`--help` of the command `path` (a list of names), through `run` (runner_of's, or the
    end-to-end suites' runner of the Windows client)."""
    result = run([*path, "--help"])
    if result.returncode != 0 or result.stderr:
        raise ReferenceError(f"`{' '.join([PROGRAM, *path, '--help'])}` ended with status "
                             f"{result.returncode}: {result.stderr.strip()}")
    return result.stdout


def subcommands(text):
    """The names listed under "Subcommands:", without `help`, which has no help text of its own
    worth repeating (it prints the others')."""
    names = []
    lines = text.splitlines()
    if "Subcommands:" not in lines:
        return names
    for line in lines[lines.index("Subcommands:") + 1:]:
        if not line.strip():
            break
        name = line.split()[0]
        if name != "help":
            names.append(name)
    return names


def reference(run):
    """Every help text, one after the other, each ending in the blank line `--help` prints;
    `run` as help_text takes it."""
    texts = []

    def walk(path):
        text = help_text(run, path)
        texts.append(text)
        for name in subcommands(text):
            walk([*path, name])

    walk([])
    return "".join(texts)


def block_span(readme):
    """(start, end) of the reference inside the README's text: the lines of the first `text`
    fence after the heading."""
    heading = readme.find("\n" + HEADING + "\n")
    if heading < 0:
        raise ReferenceError(f"README.md has no heading '{HEADING}'")
    opening = readme.find("\n" + FENCE_OPEN + "\n", heading)
    if opening < 0:
        raise ReferenceError(f"README.md has no '{FENCE_OPEN}' fence after '{HEADING}'")
    start = opening + len(FENCE_OPEN) + 2
    end = readme.find("\n" + FENCE_CLOSE + "\n", start - 1)
    if end < 0:
        raise ReferenceError(f"README.md: the '{FENCE_OPEN}' fence after '{HEADING}' never closes")
    return start, end + 1


def as_block(texts):
    # The fence closes right after the last text, without the blank line that ends it.
    return texts.rstrip("\n") + "\n"


def main():
    client = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build" / "release" / PROGRAM)
    if len(sys.argv) > 2 or not os.access(client, os.X_OK):
        sys.exit(f"usage: {sys.argv[0]} [CLIENT]  (no executable client at {client})")
    try:
        block = as_block(reference(runner_of(client)))
        readme = README.read_text(encoding="utf-8")
        start, end = block_span(readme)
    except (ReferenceError, OSError, subprocess.TimeoutExpired) as error:
        sys.exit(f"{sys.argv[0]}: {error}")
    if readme[start:end] == block:
        print("README.md: the command reference is up to date")
        return
    README.write_text(readme[:start] + block + readme[end:], encoding="utf-8")
    print(f"README.md: the command reference now holds the help texts of {client}")


if __name__ == "__main__":
    main()
