#!/usr/bin/env python3
"""The operating system is reached through one seam: src/platform/. Outside it, no file of the
program (core/, src/, node/) names a header of the system (POSIX's unistd.h, fcntl.h, termios.h,
signal.h, pwd.h, dirent.h, sys/..., Windows' windows.h and its kin) or of a library that stands in
for it (OpenSSL, libcurl), so that a port to another system is a folder of the seam and nothing
else. Tests, benchmarks and fuzz targets may use them for their own fixtures.

A header of the C or C++ standard library is no system header here: it is the same on every
system the program is built for.
"""
import re
import sys

from repository import includes, source_files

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


def main():
    faults = []
    for path in source_files():
        if not path.startswith(CHECKED) or path.startswith(SEAM) or path.startswith(EXEMPT):
            continue
        for number, delimiter, name in includes(path):
            if delimiter == "<" and SYSTEM_HEADER.search(name.lower()):
                faults.append(f"{path}:{number}: <{name}> is the system's; only {SEAM} may "
                              f"include it: call the seam instead")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
