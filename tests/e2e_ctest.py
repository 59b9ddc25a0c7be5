"""Writes the CTest entries of the end-to-end suites: each suite cut into parts of a few tests,
and each test marked `long` in an entry of its own.

Usage: e2e_ctest.py OUTPUT TIMEOUT [--fixtures=NAME,...] SUITE... -- NAME=VALUE...

TIMEOUT is the seconds one test may take on a plain build; it is stretched as the suites stretch
their own waits (build_info.py), and an entry may take it once for each of its tests. Every
entry requires the CTest fixtures given (the Windows build's warm Wine server).

Run from tests/e2e once the programs are built: some suites look at the binary when they are
imported, so the tests cannot be listed before. The NAME=VALUE pairs are the environment every
test runs with (the programs, the vectors). The ids are taken from pytest's own collection, so
each entry runs exactly the tests it names; a test that pytest cannot find again fails its entry.

Why parts: starting pytest and importing a suite costs about a third of a second of CPU, more
than most tests take, so one entry per test spent most of the run starting; one entry per file
left the longest file as the floor. A part of PART_SIZE tests costs one start, and the parts of
the long files spread over the cores. CTest starts the entries of highest COST first, so the
long tests (tens of seconds of waiting each) begin at once instead of closing the run.
"""
import contextlib
import io
import os
import sys

import pytest

# The test ids are relative to the suites' folder, in which the tests also run.
PYTEST = ["-q", "-p", "no:cacheprovider", "--rootdir=."]
# Tests in one entry, at most.
PART_SIZE = 12
# What a long test costs CTest's ordering against one ordinary test (their seconds, roughly).
LONG_COST = 30
# pytest's last line when it skipped every test of an entry (one that cannot apply to this
# client, or that needs what the build lacks): CTest then says the entry did not run. The count
# is the line's first word (CMake's expressions have no anchor for a line's start).
ALL_SKIPPED = r"[^ ,0-9][0-9]+ skipped in [0-9.]+s"


class Collector:
    def __init__(self):
        self.tests = []  # (id, whether it is marked long), in the suites' order

    def pytest_collection_finish(self, session):
        self.tests = [(item.nodeid, item.get_closest_marker("long") is not None)
                      for item in session.items]


def entries(tests):
    """(name, ids, cost) of each entry: the long tests alone, the others of each file in parts
    of at most PART_SIZE, the parts of a file as even as their count allows."""
    files = {}
    for test, long in tests:
        if long:
            yield "e2e." + test, [test], LONG_COST
        else:
            files.setdefault(test.split("::")[0], []).append(test)
    for file, ids in files.items():
        count = -(-len(ids) // PART_SIZE)
        for part in range(count):
            chosen = ids[part * len(ids) // count:(part + 1) * len(ids) // count]
            name = f"e2e.{file}" if count == 1 else f"e2e.{file} (part {part + 1} of {count})"
            yield name, chosen, len(chosen)


def bracket(text):
    """The text as a CMake bracket argument, taken literally whatever it holds."""
    level = 0
    while f"]{'=' * level}]" in text or text.endswith("]" + "=" * level):
        level += 1
    return f"[{'=' * level}[{text}]{'=' * level}]"


def main():
    output, timeout, *rest = sys.argv[1:]
    suites, environment = rest[:rest.index("--")], rest[rest.index("--") + 1:]
    fixtures = [word.partition("=")[2] for word in suites if word.startswith("--fixtures=")]
    suites = [word for word in suites if not word.startswith("--fixtures=")]
    required = f" FIXTURES_REQUIRED {bracket(';'.join(fixtures).replace(',', ';'))}" \
        if fixtures else ""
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
    if status != 0 or not collector.tests:
        print(report.getvalue(), file=sys.stderr)
        print(f"e2e_ctest.py: collecting the end-to-end tests failed ({status})", file=sys.stderr)
        return 1
    folder = os.getcwd()
    lines = []
    for name, ids, cost in entries(collector.tests):
        name = bracket(name)
        command = [sys.executable, "-m", "pytest", *PYTEST, *ids]
        lines.append(f"add_test({name} {' '.join(bracket(word) for word in command)})")
        lines.append(f"set_tests_properties({name} PROPERTIES WORKING_DIRECTORY "
                     f"{bracket(folder)} TIMEOUT {timeout * len(ids)} COST {cost} ENVIRONMENT "
                     f"{bracket(';'.join(environment))} SKIP_REGULAR_EXPRESSION "
                     f"{bracket(ALL_SKIPPED)}{required})")
    # Written whole and then renamed: CTest never reads half a list.
    with open(output + ".tmp", "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
