"""What kind of build the suites run against, and how long a test may wait for it. Sanitizer
builds run several times slower, so waits get longer deadlines, and they reserve terabytes of
address space, so an address-space limit cannot apply to them."""
import mmap
import os
import time

# Read here rather than from conftest, which scales its own waits with what this module finds.
CLIENT = os.environ.get("TAMZO_CLIENT", "")
# The Windows build's client, run under Wine (windows_client.py); anything else is the Linux one.
WINDOWS = CLIENT.lower().endswith(".exe")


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


def _machine_slowdown():
    """TAMZO_TEST_SLOWDOWN: a further factor for a machine known to be slow or crowded."""
    text = os.environ.get("TAMZO_TEST_SLOWDOWN", "")
    try:
        factor = float(text) if text else 1.0
    except ValueError:
        raise RuntimeError(f"TAMZO_TEST_SLOWDOWN must be a number, not {text!r}") from None
    if factor < 1:
        raise RuntimeError(f"TAMZO_TEST_SLOWDOWN cannot shorten the waits ({text})")
    return factor


SANITIZERS = _sanitizers()
# How many times longer than on a plain build on an idle machine a wait may take.
SLOWDOWN = (10 if "thread" in SANITIZERS else 4 if "address" in SANITIZERS else 1) \
    * _machine_slowdown()


def patience(seconds):
    """The deadline, in seconds, of a wait that takes at most `seconds` on a plain build."""
    return seconds * SLOWDOWN


def wait_until(done, what, timeout=30, interval=0.05):
    """Polls `done` until it returns something true, and returns that. When the scaled deadline
    passes first, the test fails naming `what` (text, or a function that tells how far it got)."""
    limit = patience(timeout)
    deadline = time.monotonic() + limit
    while True:
        result = done()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise AssertionError(f"gave up after {limit:g} s waiting for "
                                 f"{what() if callable(what) else what}")
        time.sleep(interval)
