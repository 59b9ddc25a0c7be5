"""What kind of build the suites run against. Sanitizer builds run several times slower, so waits
get longer deadlines, and they reserve terabytes of address space, so an address-space limit
cannot apply to them."""
import mmap
import os

from conftest import CLIENT


def _sanitizers():
    """The sanitizers built into the client, read from the symbols their runtimes give it."""
    found = set()
    try:
        with open(CLIENT, "rb") as binary, \
                mmap.mmap(binary.fileno(), 0, access=mmap.ACCESS_READ) as data:
            if data.find(b"__tsan_init") >= 0:
                found.add("thread")
            if data.find(b"__asan_init") >= 0:
                found.add("address")
    except (OSError, ValueError):
        pass
    return found


SANITIZERS = _sanitizers()
# How many times longer than on a plain build a wait may take.
SLOWDOWN = 10 if "thread" in SANITIZERS else 4 if "address" in SANITIZERS else 1
