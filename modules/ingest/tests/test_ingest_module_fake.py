"""The device-import module over the logging stand-in of the access plug-in,
in a small private tree: what the module hands the plug-in and how it reads
the answers."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest


class FakeTree:
    """Modules/_PyIngestBridge.so with the stand-in as Kernel/Photo/
    VxMasterAccess.so and the real allocator; run(code, answer) runs `code`
    in a fresh interpreter with `ib` the module and `o` a new object."""

    def __init__(self, root, app_dir):
        self.root = root
        self.log_path = root / "access.log"
        plugins = os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))
        (root / "Contents/Modules").mkdir(parents=True)
        (root / "Contents/Kernel/Photo").mkdir(parents=True)
        shutil.copy(os.path.join(app_dir, "Modules/_PyIngestBridge.so"), root / "Contents/Modules")
        shutil.copy(os.path.join(app_dir, "Kernel/Photo/VxBufferAllocator.so"), root / "Contents/Kernel/Photo")
        shutil.copy(os.path.join(plugins, "fake_master_access.so"), root / "Contents/Kernel/Photo/VxMasterAccess.so")

    def run(self, code, answer="0"):
        modules = str(self.root / "Contents/Modules")
        script = (f"import sys\nsys.path.insert(0, {modules!r})\nimport _PyIngestBridge as ib\n"
                  "o = ib.new_PyIngestBridge()\n" + textwrap.dedent(code) + "ib.delete_PyIngestBridge(o)\n")
        env = dict(os.environ, VX_FAKE_ACCESS_LOG=str(self.log_path), VX_FAKE_ACCESS_ANSWER=answer)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              env=env, cwd=str(self.root))
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    @property
    def log(self):
        return self.log_path.read_text().splitlines() if self.log_path.exists() else []


@pytest.fixture
def fake(tmp_path, app_dir):
    return FakeTree(tmp_path, app_dir)


def test_loading_and_release_order(fake):
    fake.run("print(ib.PyIngestBridge_SetPyCallback(o, print))\n")
    assert fake.log == ["create", "SetDeviceListCallback set", "SetDeviceListCallback clear", "delete"]


def test_device_events_reach_the_callable(fake):
    out = fake.run("""
        import ctypes
        plugin = ctypes.CDLL(sys.path[0] + "/../Kernel/Photo/VxMasterAccess.so")
        plugin.FakeAccess_RaiseDevice.argtypes = [ctypes.c_int, ctypes.c_wchar_p]
        events = []
        ib.PyIngestBridge_SetPyCallback(o, lambda *args: events.append(args))
        for message in (0, 1, 2):
            plugin.FakeAccess_RaiseDevice(message, "CAM-1")
        ib.PyIngestBridge_SetPyCallback(o, None)
        print(plugin.FakeAccess_RaiseDevice(1, "CAM-2"), events)
    """)
    assert out.strip() == ("-1 [('WPD_EVENT_DEVICE_ADDED', 'CAM-1'), ('WPD_EVENT_DEVICE_REMOVED', 'CAM-1'), "
                           "('WPD_EVENT_DEVICE_UPDATED', 'CAM-1')]")


def test_extensions_handed_on(fake):
    out = fake.run("""
        print(ib.PyIngestBridge_SetSupportedImageExtension(o, []))
        print(ib.PyIngestBridge_SetSupportedImageExtension(o, [".jpg", ".abcdefghi"]))
    """)
    assert out.split() == ["0", "1"]
    assert "SetSupportedImageExtension 1 .jpg" in fake.log
    assert sum(line.startswith("SetSupportedImageExtension") for line in fake.log) == 1


@pytest.mark.parametrize("answer, disk, name", [("0", "123", "FAKE"), ("1", "None", "None"),
                                                 ("0x80000008", "None", "None")])
def test_only_exactly_zero_gives_a_value(fake, answer, disk, name):
    out = fake.run("""
        print(ib.PyIngestBridge_GetAvailableDiskSpaceMB(o, "/v"))
        print(ib.PyIngestBridge_GetVolumeName(o, "/v"))
        print(ib.PyIngestBridge_GetFileFormat(o, "/v/a.jpg"))
        print(ib.PyIngestBridge_CheckDeviceWritable(o, "/v"))
    """, answer)
    assert out.split() == [disk, name, "7", "1"]


def test_failed_listings(fake):
    out = fake.run("""
        print(ib.PyIngestBridge_GetFolderList(o, None, None, "/v"))
        print(ib.PyIngestBridge_GetFileList(o, None, None, "/v"))
        print(ib.PyIngestBridge_GetImageFileList(o, None, None, "/v"))
        print(ib.PyIngestBridge_GetLastErrorHr(o))
    """, "0x80000008")
    assert out.split() == ["None", "None", "None", "0"]  # no listing failure records a last error
    assert "GetFolderList /v count" in fake.log and "GetFolderList /v list" not in fake.log
    assert "FreeDevFile null" in fake.log
