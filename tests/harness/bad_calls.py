"""Bad calls a script can make (records larger than their pixels, sizes a
script chooses), each run in a fresh interpreter that may grow by a bounded
amount of resident memory, so that a crash, a hang, or a size granted and
filled fails its own row. Under the address sanitizer a single allocation of
more than 1 GB fails its row too (the sanitizer's max_allocation_size_mb).

A module's test lists its rows and parametrises one test over them:

    ROWS = [BadCall("label", "set-up using m", "call expression", "expected")]

    @pytest.mark.parametrize("row", ROWS, ids=str)
    def test_bad_call(row, app_dir):
        row.check(app_dir, "_PyFoo")

The expected text is "returned " and the value's repr, or the exception's
class name, ": " and its message.
"""

import os
import select
import subprocess
import sys
import tempfile
import textwrap
import time
from dataclasses import dataclass

# Growth of the resident set a call may make, in MB (four times this under
# the address sanitizer, whose shadow memory grows with the heap).
GROWTH_MB = 256

# The child says on a pipe when it is about to make the call; its parent
# watches its resident set from then on.
CHILD = """\
import os, sys
sys.path.insert(0, {modules!r})
{imports}
import {module} as m
{setup}
os.write({ready}, b"r")
os.close({ready})
try:
    result = {call}
except Exception as error:
    print(f'\\n=> {{type(error).__name__}}: {{error}}', flush=True)
else:
    print(f'\\n=> returned {{result!r}}', flush=True)
"""


def resident(pid):
    """The resident set of process `pid` in bytes, 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return next((int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:")), 0)
    except OSError:
        return 0


def sanitized():
    return "asan" in os.environ.get("LD_PRELOAD", "")


@dataclass(frozen=True)
class BadCall:
    label: str
    setup: str
    call: str
    expected: str

    def __str__(self):
        return self.label

    def check(self, app_dir, module, proxies=()):
        """Runs the row against `module` (imported as m, with its proxy
        classes and those of `proxies`, so owned objects are freed)."""
        names = dict.fromkeys([module, *proxies])
        ready, told = os.pipe()
        script = CHILD.format(modules=os.path.join(app_dir, "Modules"),
                              imports="\n".join(f"import {name.lstrip('_')}" for name in names),
                              module=module, setup=textwrap.dedent(self.setup), call=self.call, ready=told)
        env = dict(os.environ)
        if sanitized():
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":max_allocation_size_mb=1024:allocator_may_return_null=0"
        with tempfile.TemporaryFile("w+") as out:
            child = subprocess.Popen([sys.executable, "-c", script], stdout=out, stderr=subprocess.STDOUT, text=True,
                                     env=env, pass_fds=(told,))
            os.close(told)
            bound = GROWTH_MB * (4 if sanitized() else 1) << 20
            deadline = time.monotonic() + 120
            grown = 0
            try:
                if select.select([ready], [], [], 120)[0] and os.read(ready, 1):
                    start = resident(child.pid)
                    while child.poll() is None and time.monotonic() < deadline:
                        grown = max(grown, resident(child.pid) - start)
                        if grown > bound:
                            break
                        time.sleep(0.002)
            finally:
                os.close(ready)
                if child.poll() is None:
                    child.kill()
                child.wait()
            out.seek(0)
            text = out.read()
        assert grown <= bound, f"grew by {grown >> 20} MB\n{text}"
        assert child.returncode == 0, f"exit {child.returncode}\n{text}"
        outcome = [line[3:] for line in text.splitlines() if line.startswith("=> ")]
        assert outcome == [self.expected], text


def machine_bytes():
    """The machine's physical memory, as the native code counts it."""
    return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
