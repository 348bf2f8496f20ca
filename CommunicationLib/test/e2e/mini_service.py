"""Runs the test-only mini service for the real-client checks."""
import contextlib
import subprocess
import sys


@contextlib.contextmanager
def running(binary):
    """Starts the service on [::1] and a free port; yields the port. The
    service ends when its stdin closes; its exit code is checked."""
    service = subprocess.Popen([binary, "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = service.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            sys.exit("FAIL: the mini service did not start")
        yield int(line[1])
    finally:
        service.stdin.close()
        try:
            code = service.wait(timeout=20)
        except subprocess.TimeoutExpired:
            service.kill()
            code = "killed"
        if code != 0:
            sys.exit("FAIL: the mini service did not end cleanly (%s)" % code)
