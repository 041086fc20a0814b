"""The keep-awake switch against a stand-in login manager on a private bus
(named as the system bus through DBUS_SYSTEM_BUS_ADDRESS)."""

import os
import subprocess
import sys
import textwrap
import time

import pytest

pytest.importorskip("dbus")
pytest.importorskip("gi")
DAEMON = "/usr/bin/dbus-daemon"
pytestmark = pytest.mark.skipif(not os.path.exists(DAEMON), reason="no dbus-daemon")
HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for(predicate, what):
    for _ in range(1000):
        if predicate():
            return
        time.sleep(0.01)
    raise AssertionError("never: " + what)


@pytest.fixture
def login_manager(tmp_path):
    bus = subprocess.Popen([DAEMON, "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    log = tmp_path / "logind.log"
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    manager = subprocess.Popen([sys.executable, os.path.join(HERE, "doubles", "login_manager.py"), str(log)], env=env)
    try:
        wait_for(lambda: log.exists() and "ready" in log.read_text(), "login manager ready")
        yield address, log
    finally:
        manager.terminate()
        manager.wait()
        bus.terminate()
        bus.wait()


def run(app_dir, address, body):
    script = "import PySystemProbe, _PySystemProbe as m\n" + textwrap.dedent(body)
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                         cwd=os.path.join(app_dir, "Modules"), timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


def lines(log):
    return [line for line in log.read_text().splitlines() if line != "ready"]


def test_disable_twice_then_restore(app_dir, login_manager):
    address, log = login_manager
    run(app_dir, address, """
        p = m.new_PySystemProbe()
        m.PySystemProbe_DisableSuspend(p)
        m.PySystemProbe_DisableSuspend(p)
        with open(%r, "a") as f: f.write("restoring\\n")
        m.PySystemProbe_RestoreSuspend(p)
        m.PySystemProbe_RestoreSuspend(p)
        m.delete_PySystemProbe(p)
    """ % str(log))
    wait_for(lambda: "released 0" in log.read_text(), "release seen")
    assert lines(log) == ["inhibit idle|[Miravel] DisableSuspend|NoDisplaySleepAssertion|block",
                          "restoring", "released 0"]


def test_restore_alone_does_nothing_and_destroy_keeps_the_lock(app_dir, login_manager):
    address, log = login_manager
    # The process waits, holding the lock, until the test has looked.
    gate = log.with_name("gate")
    script = """
        import os, time
        p = m.new_PySystemProbe()
        m.PySystemProbe_RestoreSuspend(p)
        m.PySystemProbe_DisableSuspend(p)
        m.delete_PySystemProbe(p)
        with open(%r, "a") as f: f.write("destroyed\\n")
        while not os.path.exists(%r): time.sleep(0.01)
    """ % (str(log), str(gate))
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    proc = subprocess.Popen([sys.executable, "-c", "import PySystemProbe, _PySystemProbe as m\n" + textwrap.dedent(script)],
                            env=env, cwd=os.path.join(app_dir, "Modules"))
    try:
        wait_for(lambda: "destroyed" in log.read_text(), "object destroyed")
        assert lines(log) == ["inhibit idle|[Miravel] DisableSuspend|NoDisplaySleepAssertion|block", "destroyed"]
    finally:
        gate.write_text("")
        assert proc.wait(60) == 0
    # The process's end closes the lock.
    wait_for(lambda: "released 0" in log.read_text(), "release at exit")
