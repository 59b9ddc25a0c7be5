"""Writes the CTest entries of the end-to-end suites, one per pytest test.

Usage: e2e_ctest.py OUTPUT TIMEOUT SUITE... -- NAME=VALUE...

TIMEOUT is the seconds one test may take on a plain build; it is stretched as the suites stretch
their own waits (build_info.py).

Run from tests/e2e once the programs are built: some suites look at the binary when they are
imported, so the tests cannot be listed before. The NAME=VALUE pairs are the environment every
test runs with (the programs, the vectors). The ids are taken from pytest's own collection, so
each entry runs exactly one test; a test that pytest cannot find again fails its entry.
"""
import contextlib
import io
import os
import sys

import pytest

# The test ids are relative to the suites' folder, in which the tests also run.
PYTEST = ["-q", "-p", "no:cacheprovider", "--rootdir=."]


class Collector:
    def __init__(self):
        self.ids = []

    def pytest_collection_finish(self, session):
        self.ids = [item.nodeid for item in session.items]


def bracket(text):
    """The text as a CMake bracket argument, taken literally whatever it holds."""
    level = 0
    while f"]{'=' * level}]" in text or text.endswith("]" + "=" * level):
        level += 1
    return f"[{'=' * level}[{text}]{'=' * level}]"


def main():
    output, timeout, *rest = sys.argv[1:]
    suites, environment = rest[:rest.index("--")], rest[rest.index("--") + 1:]
    for pair in environment:
        name, _, value = pair.partition("=")
        os.environ[name] = value
    # Imported once the environment names the client: the deadlines inside the tests stretch
    # with the build's slowdown, and CTest's must stay beyond them, or a slow test would be cut
    # off before it could say what it waited for.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
    from build_info import SLOWDOWN
    timeout = round(float(timeout) * SLOWDOWN)
    collector = Collector()
    report = io.StringIO()
    with contextlib.redirect_stdout(report):
        status = pytest.main([*PYTEST, "--collect-only", *suites], plugins=[collector])
    if status != 0 or not collector.ids:
        print(report.getvalue(), file=sys.stderr)
        print(f"e2e_ctest.py: collecting the end-to-end tests failed ({status})", file=sys.stderr)
        return 1
    folder = os.getcwd()
    lines = []
    for test in collector.ids:
        name = bracket("e2e." + test)
        command = [sys.executable, "-m", "pytest", *PYTEST, test]
        lines.append(f"add_test({name} {' '.join(bracket(word) for word in command)})")
        lines.append(f"set_tests_properties({name} PROPERTIES WORKING_DIRECTORY "
                     f"{bracket(folder)} TIMEOUT {timeout} ENVIRONMENT "
                     f"{bracket(';'.join(environment))})")
    # Written whole and then renamed: CTest never reads half a list.
    with open(output + ".tmp", "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
