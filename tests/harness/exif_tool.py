"""exiftool as a test's outside reader and writer of metadata, one process
kept open for every command of the test process (its -stay_open mode):
starting the program took most of each command's time.

    run(*args) -> its output; raises CalledProcessError on a failed command

Each command runs as it would on its own command line; the program runs
without the sanitizer runtime the tests preload."""

import atexit
import os
import subprocess
import threading

_lock = threading.Lock()
_tool = None
_count = 0


def _start():
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.Popen(["exiftool", "-stay_open", "True", "-@", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True,
                            encoding="utf-8", errors="surrogateescape")


def _stop():
    global _tool
    if _tool and _tool.poll() is None:
        try:
            _tool.stdin.write("-stay_open\nFalse\n")
            _tool.stdin.flush()
            _tool.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            _tool.kill()
    _tool = None


atexit.register(_stop)


def run(*args):
    """The output of `exiftool ARGS...`; CalledProcessError when the
    command's status is not 0."""
    global _tool, _count
    if any("\n" in str(a) for a in args):
        raise ValueError("an argument on more than one line")
    with _lock:
        if _tool is None or _tool.poll() is not None:
            _tool = _start()
        _count += 1
        ready = "{ready%d}" % _count
        # The command's status, after its output, then the ready line.
        _tool.stdin.write("".join(str(a) + "\n" for a in args) + "-echo3\n{status ${status}}\n-execute%d\n" % _count)
        _tool.stdin.flush()
        lines = []
        while True:
            line = _tool.stdout.readline()
            if not line:
                _tool = None
                raise subprocess.CalledProcessError(-1, ["exiftool", *args], "".join(lines))
            if line.rstrip("\n") == ready:
                break
            lines.append(line)
    # (An output that does not end its last line has the status after it.)
    joined = "".join(lines)
    at = joined.rfind("{status ")
    status, out = (joined[at:].strip(), joined[:at]) if at >= 0 else ("", joined)
    if status != "{status 0}":
        raise subprocess.CalledProcessError(int(status[8:-1]) if status[8:-1].isdigit() else -1,
                                            ["exiftool", *args], out)
    return out
