"""The system probe over the staged module: folder walks and their events,
disk space, the OpenCL probe and the fixed answers of the other platform's
operations."""

import os
import subprocess
import sys
import textwrap
import threading

import pytest


@pytest.fixture(scope="session")
def sp(app_dir):
    import PySystemProbe  # noqa: F401  (registers the proxy class)
    import _PySystemProbe
    return _PySystemProbe


class Events:
    def __init__(self):
        self.items = []
        self.complete = threading.Event()

    def __call__(self, name, *args):
        self.items.append((name,) + args)
        if name == "Parse_Folder_Complete":
            self.complete.set()


@pytest.fixture
def probe(sp):
    obj = sp.new_PySystemProbe()
    events = Events()
    assert sp.PySystemProbe_SetSystemProbeCallback(obj, events) == 1
    yield obj, events
    sp.delete_PySystemProbe(obj)


@pytest.fixture
def tree(tmp_path):
    root = tmp_path / "root"
    (root / "A" / "B" / "C").mkdir(parents=True)
    (root / "A" / "f.txt").write_text("x")
    (root / "L").symlink_to(root / "A")
    return str(root)


def folders(root):
    return [("ParseFolder", root + "/" + rel) for rel in ("A", "A/B", "A/B/C", "L")]


@pytest.mark.parametrize("slash", ["", "/"])
def test_walk_on_calling_thread(sp, probe, tree, slash):
    obj, events = probe
    assert sp.PySystemProbe_ParseFolder(obj, tree + slash) is None
    assert events.items == folders(tree)  # parents first, the link not descended, no complete


def test_walk_thread(sp, probe, tree):
    obj, events = probe
    assert sp.PySystemProbe_ParseFolderList(obj, tree) == 1
    assert events.complete.wait(30)
    while sp.PySystemProbe_m_bParseRunning_get(obj):
        pass  # cleared right after the complete event
    assert events.items == folders(tree) + [("Parse_Folder_Complete",)]
    # A finished walk is joined by the next one.
    events.complete.clear()
    assert sp.PySystemProbe_ParseFolderList(obj, tree.encode()) == 1
    assert events.complete.wait(30)


def test_second_walk_while_running(sp, probe, tree):
    obj, events = probe
    sp.PySystemProbe_m_bParseRunning_set(obj, True)  # as a running walk leaves it
    assert sp.PySystemProbe_ParseFolderList(obj, tree) == 0
    assert events.items == []
    sp.PySystemProbe_m_bParseRunning_set(obj, False)
    assert sp.PySystemProbe_m_bParseRunning_get(obj) is False


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any folder")
def test_unreadable_root(sp, probe, tmp_path):
    obj, events = probe
    root = tmp_path / "shut"
    (root / "inner").mkdir(parents=True)
    root.chmod(0)
    try:
        assert sp.PySystemProbe_ParseFolderList(obj, str(root)) == 1
        assert events.complete.wait(30)
    finally:
        root.chmod(0o755)
    assert events.items == [("Parse_Folder_Complete",)]


def test_disk_space(sp, probe, tmp_path):
    obj, _ = probe
    stat = os.statvfs(tmp_path)
    mb = sp.PySystemProbe_GetAvailableDiskSpaceMB(obj, str(tmp_path))
    assert isinstance(mb, int) and abs(mb - stat.f_bavail * stat.f_frsize // 1048576) <= 64
    assert sp.PySystemProbe_GetAvailableDiskSpaceMB(obj, str(tmp_path / "none")) is None


def test_open_cl_probe_without_gpu(sp, probe):
    # PoCL offers a CPU device only.
    assert sp.PySystemProbe_SupportOpenCL(probe[0]) is False


def test_open_cl_probe_without_platform(app_dir, tmp_path):
    vendors = tmp_path / "vendors"
    vendors.mkdir()
    script = textwrap.dedent("""
        import PySystemProbe, _PySystemProbe as m
        p = m.new_PySystemProbe()
        print(m.PySystemProbe_SupportOpenCL(p))
        m.delete_PySystemProbe(p)
    """)
    env = dict(os.environ, OCL_ICD_VENDORS=str(vendors))
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                         cwd=os.path.join(app_dir, "Modules"), timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "False"


STUBS = [
    ("GetCurUserName", (), None), ("GetLinkFile", ("x",), None), ("TraversePath", ("x",), None),
    ("GetVistaShieldIcon", (1,), None), ("SendMessageLightMode", ("x", 1), None),
    ("PyAutoUnlock_SendMessage", ("a", "b", 1, 2, b"c"), None), ("updateAddPreset", ("x",), None),
    ("updateAddMvlcp", ("x",), None), ("UpdateNetworkStatus", (1,), None),
    ("CreateNetworkStatusWorkThread", (), None), ("SendMail", (None, object(), "x"), 0),
    ("GetOSRegion", (), ""), ("IsDWMEnabled", (), True), ("FindStringByWMI", (b"x",), 1),
    ("GetMonitorDPI", (1, 2), None), ("GetMonitorRectByPoint", (1, 2), None),
    ("GetDisplayDevices", (), None), ("IsInternetConnected", (), 1),
]


@pytest.mark.parametrize("name, args, answer", STUBS, ids=[s[0] for s in STUBS])
def test_fixed_answers(sp, probe, name, args, answer):
    result = getattr(sp, "PySystemProbe_" + name)(probe[0], *args)
    assert result == answer and type(result) is type(answer)


def test_argument_errors(sp, probe):
    obj = probe[0]
    with pytest.raises(TypeError, match=r"^in method 'PySystemProbe_GetMonitorDPI', argument 2 of type 'int'$"):
        sp.PySystemProbe_GetMonitorDPI(obj, "1", 2)
    with pytest.raises(TypeError, match=r"PySystemProbe_ParseFolderList expected 2 arguments, got 1"):
        sp.PySystemProbe_ParseFolderList(obj)


def test_keep_awake_without_bus(sp, probe, monkeypatch, tmp_path):
    obj = probe[0]
    monkeypatch.setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + str(tmp_path / "no-bus"))
    sp.PySystemProbe_RestoreSuspend(obj)  # nothing held: nothing to do
    assert sp.PySystemProbe_DisableSuspend(obj) is None
    sp.PySystemProbe_RestoreSuspend(obj)


def test_failed_keep_awake_writes_no_debug_line(app_dir, tmp_path):
    # No system bus: the assertion is not made, nothing changes, and the
    # debug log (switched on) holds no line about it.
    script = textwrap.dedent("""
        import PySystemProbe, _PySystemProbe as m
        p = m.new_PySystemProbe()
        m.PySystemProbe_DisableSuspend(p)
        m.PySystemProbe_RestoreSuspend(p)
        m.delete_PySystemProbe(p)
    """)
    env = dict(os.environ, QEL_DumpMsg="1", DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + str(tmp_path / "no-bus"))
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                         cwd=os.path.join(app_dir, "Modules"), timeout=120)
    assert out.returncode == 0, out.stderr
    assert "[PySystemProbe][Constructor]" in out.stderr + out.stdout
    assert "Suspend" not in out.stderr + out.stdout


def test_names_and_buffer_classes(sp):
    for name in ("new_PySystemProbe", "delete_PySystemProbe", "PySystemProbe_swigregister",
                 "PySystemProbe_swiginit", "PySystemProbe_GetAvailableDiskSpaceMB",
                 "new_CImageBuffer", "CreateImageBuffer", "aligned_malloc"):
        assert hasattr(sp, name), name
