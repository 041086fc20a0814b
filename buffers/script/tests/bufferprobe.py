"""Helpers of the buffer tests over the low-level modules: the test-only
probe (variables, raw memory, plug-in buffers) and the level cache, the
two carriers of the buffer script interface built here.

Only the low-level modules are imported: registering the proxy classes
would turn every later result into a proxy instance for the whole process,
so tests that need them run in a child interpreter (`run_script`)."""

import os
import subprocess
import sys
import textwrap

MODULES_DIR = os.path.join(os.environ["VX_APP_DIR"], "Modules")
TEST_MODULES_DIR = os.environ["VX_TEST_MODULES_DIR"]
for folder in (TEST_MODULES_DIR, MODULES_DIR):
    if folder not in sys.path:
        sys.path.insert(0, folder)

import _PyBufferScriptProbe as probe  # noqa: E402

PLUGIN = os.path.join(os.environ["VX_APP_DIR"], "Kernel", "Photo", "VxBufferAllocator.so")


def encoded_bytes(buffer, module=probe):
    """The bytes an encoded buffer holds, read under its lock."""
    data, size = probe.new_voidpp(), probe.new_uintp()
    try:
        assert module.IEncodeBuffer_Lock(buffer, data, size) is True
        try:
            return probe.peek(probe.voidpp_value(data), probe.uintp_value(size))
        finally:
            module.IEncodeBuffer_Unlock(buffer)
    finally:
        probe.delete_voidpp(data)
        probe.delete_uintp(size)


def encoded_buffer(content, module=probe):
    """A new encoded buffer holding `content`, with one reference."""
    buffer = module.CreateEncodeBuffer(len(content))
    if content:
        probe.poke(module.IEncodeBuffer_GetBuffer(buffer), content)
    return buffer


def run_script(code, env=None, timeout=60):
    """Runs `code` in a fresh interpreter that finds the modules; returns
    (standard output, standard error). A run that outlives `timeout` seconds
    (a hang) fails."""
    prelude = f"import sys\nsys.path[:0] = [{TEST_MODULES_DIR!r}, {MODULES_DIR!r}]\n"
    done = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ, **(env or {})))
    assert done.returncode == 0, done.stderr
    return done.stdout, done.stderr
