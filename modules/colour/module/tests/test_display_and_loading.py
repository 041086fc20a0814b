"""The colour module's display profile (an X server of the test's own with
an "_ICC_PROFILE" on its root window), its choice of library build, and
its answers when the libraries are missing."""
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import textwrap

import pytest

import _PyColorBridge as cb

PROPHOTO = [(0.7976749, 0.2880402, 0.0), (0.1351917, 0.7118741, 0.0), (0.0313534, 0.0000857, 0.82521)]


def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def icc_profile(desc, primaries, gamma):
    """A small profile: description, three parametric curves, primaries."""
    para = b"para" + bytes(4) + struct.pack(">HH", 0, 0) + s15(gamma)
    tags = [(b"desc", b"desc" + bytes(4) + struct.pack(">I", len(desc) + 1) + desc + b"\0")]
    tags += [(c + b"TRC", para) for c in (b"r", b"g", b"b")]
    tags += [(c + b"XYZ", b"XYZ " + bytes(4) + b"".join(s15(v) for v in xyz))
             for c, xyz in zip((b"r", b"g", b"b"), primaries)]
    data = bytearray(128) + struct.pack(">I", len(tags))
    offset = 132 + 12 * len(tags)
    body = b""
    for sig, tag in tags:
        data += sig + struct.pack(">II", offset + len(body), len(tag))
        body += tag
    data += body
    data[0:4] = struct.pack(">I", len(data))
    return bytes(data)


@pytest.fixture
def x_display():
    """An Xvfb server (kept from resetting when its last client leaves, which
    would drop the root window's properties); its display name."""
    if not shutil.which("Xvfb"):
        pytest.skip("Xvfb is not installed")
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp", "-screen", "0", "64x64x24"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        server.wait()
        pytest.skip("Xvfb did not start")
    yield ":" + number
    server.terminate()
    server.wait(timeout=10)


def set_root_profile(display, data):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    assert dpy
    atom = x11.XInternAtom(dpy, b"_ICC_PROFILE", 0)
    x11.XChangeProperty(dpy, x11.XDefaultRootWindow(dpy), atom, 6, 8, 0, data, len(data))  # CARDINAL, replace
    x11.XSync(dpy, 0)
    x11.XCloseDisplay(dpy)


def make16(words):
    buf = cb.new_CQELImageBuffer()
    buf.disown()
    assert cb.CQELImageBuffer_Allocate(buf, len(words) // 4, 1, 8)
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), struct.pack("<%dH" % len(words), *words), 2 * len(words))
    return buf


def red_into(mgr, index):
    src, dst = make16([0, 0, 65535, 65535]), make16([0, 0, 0, 0])
    assert cb.PyColorManager_ApplyColorTransformEx(mgr, src, dst, index) is True
    words = struct.unpack("<4H", ctypes.string_at(int(cb.CQELImageBuffer_GetData(dst)), 8))
    space = cb.CQELImageBuffer_GetColorSpace(dst)
    cb.IImageBuffer_Release(src)
    cb.IImageBuffer_Release(dst)
    return words[:3], space


def test_display_profile_becomes_a_stored_record(x_display, monkeypatch):
    set_root_profile(x_display, icc_profile(b"ProPhoto RGB", PROPHOTO, 1.8))
    monkeypatch.setenv("DISPLAY", x_display)
    mgr = cb.new_PyColorManager(False)
    index = cb.PyColorManager_CreateColorProfileContextByMonitorProfile(mgr)
    assert index == 0
    words, space = red_into(mgr, index)
    assert space == 2
    # The display's own matrix and gamma 1.8 curve: the built-in ProPhoto
    # result within the profile's fixed-point rounding.
    assert all(abs(w - e) <= 4 for w, e in zip(words, (6786, 18070, 46025)))
    cb.delete_PyColorManager(mgr)


def test_display_without_profile_or_server_gives_a_default_record(x_display, monkeypatch):
    for display in (x_display, None):
        if display:
            monkeypatch.setenv("DISPLAY", display)
        else:
            monkeypatch.delenv("DISPLAY", raising=False)
        mgr = cb.new_PyColorManager(False)
        assert cb.PyColorManager_CreateColorProfileContextByMonitorProfile(mgr) == 0
        # A default sRGB record: nothing to convert, the source's red copied.
        assert red_into(mgr, 0) == ((0, 0, 65535), 1)
        cb.delete_PyColorManager(mgr)


def run_in(modules, code, env=None):
    script = f"import sys\nsys.path.insert(0, {str(modules)!r})\n" + textwrap.dedent(code)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, **(env or {})))
    assert done.returncode == 0, done.stderr
    return done


@pytest.mark.parametrize("limit,line", [
    ("baseline", "Load VxColorManagement optimized forSSE2"),
    ("sse41", "Load VxColorManagement optimized for SSE4"),
])
def test_library_build_follows_the_processor_level(app_dir, limit, line):
    if limit == "sse41":
        with open("/proc/cpuinfo") as info:
            if " sse4_1" not in info.read():
                pytest.skip("the processor has no SSE4.1")
    done = run_in(os.path.join(app_dir, "Modules"), """
        import _PyColorBridge as cb
        o = cb.new_PyColorManager(False)
        print(cb.PyColorManager_CreateBuiltInColorProfileContext(o, {b"nColorSpaceType": 2}))
        print(cb.PyColorManager_ApplyPixelColorTransform(o, 65535, 0, 0, 0, 0) is not None)
        cb.delete_PyColorManager(o)
        """, {"VX_CPU_LIMIT": limit, "QEL_PyColorManager": "1"})
    assert line in done.stderr
    assert done.stdout.split() == ["0", "True"]


def test_missing_libraries_disable_every_transform(app_dir, tmp_path):
    modules = tmp_path / "Contents" / "Modules"
    modules.mkdir(parents=True)
    (tmp_path / "Contents" / "Kernel" / "Photo").mkdir(parents=True)
    for name in ("_PyColorBridge.so", "PyColorBridge.py"):
        shutil.copy(os.path.join(app_dir, "Modules", name), modules)
    done = run_in(modules, """
        import _PyColorBridge as cb
        o = cb.new_PyColorManager(True)
        a = cb.PyColorManager_CreateBuiltInColorProfileContext(o, {b"nColorSpaceType": 1})
        b = cb.PyColorManager_CreateBuiltInColorProfileContext(o, {b"nColorSpaceType": 2})
        buf = cb.new_CQELImageBuffer()
        buf.disown()
        assert cb.CQELImageBuffer_Allocate(buf, 2, 2, 8)
        print(a, b,
              cb.PyColorManager_ApplyPixelColorTransform(o, 1, 2, 3, a, b),
              cb.PyColorManager_ApplyColorTransformEx(o, buf, buf, b),
              cb.PyColorManager_ApplyColorTransformROI(o, buf, 0, 0, 1, 1, b),
              cb.PyColorManager_ConfigOpenCLCapability(o, True),
              cb.PyColorManager_Uninitialize(o))
        cb.delete_PyColorManager(o)
        cb.IImageBuffer_Release(buf)
        """)
    assert done.stdout.split() == ["0", "1", "None", "False", "None", "False", "True"]
