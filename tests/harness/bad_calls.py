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
import subprocess
import sys
import textwrap
from dataclasses import dataclass

# Growth of the resident set a call may make, in MB (four times this under
# the address sanitizer, whose shadow memory grows with the heap).
GROWTH_MB = 256

WATCHED = """\
import os, sys, threading, time
sys.path.insert(0, {modules!r})
{imports}
import {module} as m
{setup}
def resident():
    with open('/proc/self/status') as f:
        return next(int(line.split()[1]) for line in f if line.startswith('VmRSS:')) * 1024
start = resident()
def watch():
    while True:
        if resident() - start > {bound}:
            os._exit(3)
        time.sleep(0.002)
threading.Thread(target=watch, daemon=True).start()
try:
    result = {call}
except Exception as error:
    print(f'\\n=> {{type(error).__name__}}: {{error}}', flush=True)
else:
    print(f'\\n=> returned {{result!r}}', flush=True)
"""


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
        script = WATCHED.format(modules=os.path.join(app_dir, "Modules"),
                                imports="\n".join(f"import {name.lstrip('_')}" for name in names),
                                module=module, setup=textwrap.dedent(self.setup), call=self.call,
                                bound=GROWTH_MB * (4 if sanitized() else 1) << 20)
        env = dict(os.environ)
        if sanitized():
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":max_allocation_size_mb=1024:allocator_may_return_null=0"
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120, env=env)
        assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}{done.stderr}"
        outcome = [line[3:] for line in done.stdout.splitlines() if line.startswith("=> ")]
        assert outcome == [self.expected], done.stdout + done.stderr


def machine_bytes():
    """The machine's physical memory, as the native code counts it."""
    return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
