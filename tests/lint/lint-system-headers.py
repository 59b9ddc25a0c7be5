#!/usr/bin/env python3
"""The operating system is reached through one seam: src/platform/. Outside it, no file of the
program (core/, src/, node/) names a header of the system (POSIX's unistd.h, fcntl.h, termios.h,
signal.h, pwd.h, dirent.h, sys/..., Windows' windows.h and its kin) or of a library that stands in
for it (OpenSSL, libcurl), so that a port to another system is a folder of the seam and nothing
else. Tests, benchmarks and fuzz targets may use them for their own fixtures.

A header of the C or C++ standard library is no system header here: it is the same on every
system the program is built for.
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent

CHECKED = ("core/", "src/", "node/")
SEAM = "src/platform/"
# node/tests/ belongs to the tests.
EXEMPT = ("node/tests/",)

SYSTEM_HEADER = re.compile(
    r"^(unistd|fcntl|termios|signal|pwd|grp|dirent|poll|pthread|sched|spawn|dlfcn|netdb|"
    r"syslog|utmp|wordexp|glob|ftw|fnmatch|ifaddrs|semaphore|mqueue|aio|"
    r"windows|winbase|winnt|winhttp|wininet|winsock2|ws2tcpip|bcrypt|ntstatus|shlobj|"
    r"shlobj_core|knownfolders|objbase|io|conio|direct|process|processthreadsapi|"
    r"consoleapi|fileapi|synchapi|sysinfoapi)\.h$"
    r"|^(sys|arpa|netinet|net|linux|asm|openssl|curl)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
SOURCE = re.compile(r"\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc|ipp)$")


def main():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                             "-z"], cwd=ROOT, capture_output=True, text=True)
    if listed.returncode != 0:
        sys.exit(f"git cannot list the repository's files: {listed.stderr.strip()}")
    faults = []
    for path in sorted(name for name in listed.stdout.split("\0") if SOURCE.search(name)):
        if not path.startswith(CHECKED) or path.startswith(SEAM) or path.startswith(EXEMPT):
            continue
        if not (ROOT / path).is_file():
            continue
        text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if match and SYSTEM_HEADER.search(match.group(1).lower()):
                faults.append(f"{path}:{number}: <{match.group(1)}> is the system's; only "
                              f"{SEAM} may include it: call the seam instead")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
