"""SUDO: the argument vector handed to the authentication agent (a recording
stand-in built into a test copy of the module), refusals that run nothing,
the wrapper's argument errors and the reaping of the agent."""

import os
import sys
import time

import pytest


@pytest.fixture(scope="session")
def recorded():
    sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
    import _PyElevationRecorded
    return _PyElevationRecorded


@pytest.fixture
def agent_log(tmp_path, monkeypatch):
    log = tmp_path / "agent.log"
    monkeypatch.setenv("VX_FAKE_AGENT_LOG", str(log))
    return log


def wait_for_end(log):
    # The agent runs on its own; its last line says it has finished.
    for _ in range(500):
        if log.exists() and log.read_text().endswith("--end--\n"):
            return log.read_text().splitlines()[:-1]
        time.sleep(0.01)
    raise AssertionError("the agent never finished")


@pytest.mark.parametrize("args, seen", [
    ([], []),
    ([b"-a", "wörd", b"two words", b"$(id)"], ["-a", "wörd", "two words", "$(id)"]),
])
def test_agent_gets_tool_and_arguments_in_order(recorded, agent_log, args, seen):
    assert recorded.SUDO(b"/bin/true", args) is True
    assert wait_for_end(agent_log) == ["/bin/true"] + seen


@pytest.mark.parametrize("tool, args", [
    (b"/bin/true", [b"-a", 5]),
    (b"/bin/true", (b"-a",)),
    (b"/bin/true", None),
    (b"/bin/true", [b"a\x00b"]),
    (b"true", []),
    ("", []),
    (b"/bin/true\x00/bin/sh", []),
])
def test_refusals_run_nothing(recorded, agent_log, tool, args):
    assert recorded.SUDO(tool, args) is False
    assert not agent_log.exists()


def test_argument_errors(recorded):
    with pytest.raises(TypeError, match=r"^SUDO expected 2 arguments, got 1$"):
        recorded.SUDO(b"/bin/true")
    with pytest.raises(TypeError, match=r"^in method 'SUDO', argument 1 of type 'char \*'$"):
        recorded.SUDO(5, [])


def zombies():
    mine = str(os.getpid())
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] == "Z" and fields[1] == mine:
            found.append(pid)
    return found


def test_finished_agent_is_reaped(recorded, agent_log):
    for _ in range(3):
        assert recorded.SUDO(b"/bin/true", []) is True
    for _ in range(500):
        if agent_log.exists() and agent_log.read_text().count("--end--") == 3 and not zombies():
            break
        time.sleep(0.01)
    assert agent_log.read_text().count("--end--") == 3
    assert zombies() == []


@pytest.mark.skipif(os.path.exists("/usr/bin/pkexec"), reason="the machine has an authentication agent")
def test_staged_module_without_agent(app_dir):
    import _PyElevation
    assert _PyElevation.SUDO(b"/bin/true", []) is False
