"""A minimal job-control shell for one command, run in a pseudo-terminal by the tests.

Usage: job_shell.py PROGRAM ARGS...

It runs the command in a process group of its own in the foreground of the terminal, as an
interactive shell does (so that Ctrl-Z really stops it), and reports on standard output:
"[stopped SIGNAL echo on|off]" when the command stops, with the terminal's echo as the command
left it; it then waits for a line ("fg") and continues the command in the foreground;
"[ended STATUS echo on|off]" when the command ends."""
import os
import signal
import sys
import termios


def echo(tty):
    return "on" if termios.tcgetattr(tty)[3] & termios.ECHO else "off"


def main():
    tty = os.open("/dev/tty", os.O_RDWR)
    # A shell changes the foreground group from the background; so does this one.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(tty, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(sys.argv[1], sys.argv[1:])
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass  # the child did it first
    os.tcsetpgrp(tty, pid)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(tty, os.getpgrp())
            print(f"[stopped {os.WSTOPSIG(status)} echo {echo(tty)}]", flush=True)
            sys.stdin.readline()
            os.tcsetpgrp(tty, pid)
            os.kill(-pid, signal.SIGCONT)
            continue
        os.tcsetpgrp(tty, os.getpgrp())
        print(f"[ended {os.waitstatus_to_exitcode(status)} echo {echo(tty)}]", flush=True)
        return


if __name__ == "__main__":
    main()
