"""Clipboard text and layer data under an Xvfb server of the test's own:
each sequence's answers in a fresh interpreter (the clipboard is the
process's X connection), another process as the other running copy of the
editor, hostile owners and no display."""

import os
import subprocess
import sys
import textwrap

import pytest

PRELUDE = "import PyShellAction, _PyShellAction as m\n"


def run(app_dir, body, display, check=True):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    out = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(body)], env=env, capture_output=True,
                         text=True, cwd=os.path.join(app_dir, "Modules"), timeout=120)
    if check:
        assert out.returncode == 0, out.stderr
    return out


def answers(app_dir, display, body):
    return eval(run(app_dir, body, display).stdout.strip().splitlines()[-1])


def test_text_and_layer_data(app_dir, xvfb):
    got = answers(app_dir, xvfb, """
        r = []
        r.append((m.SetClipBoardString(None, "héllo"), m.HasQELClipboardFormat(), m.GetClipBoardString(None)))
        r.append((m.SetClipBoardCustomData(None, "QEL_LayerData", b'{"a":1}'), m.HasQELClipboardFormat(),
                  m.GetClipBoardString(None), m.GetClipBoardCustomData(None, "QEL_LayerData"),
                  m.GetClipBoardCustomData(None, "qel_layerdata")))
        r.append((m.SetClipBoardCustomData(None, "QEL_LayerAttributedText", b"x", "plain"),
                  m.HasQELClipboardFormat(), m.GetClipBoardString(None),
                  m.GetClipBoardCustomData(None, "QEL_LayerAttributedText")))
        r.append((m.SetClipBoardCustomData(None, "Other", "str content \\U0001F600"), m.HasQELClipboardFormat(),
                  m.GetClipBoardCustomData(None, "QEL_LayerData"), m.GetClipBoardCustomData(None, "Other")))
        m.SetClipBoardString(None, "kept")
        r.append((m.SetClipBoardCustomData(None, "QEL_LayerData", None), m.SetClipBoardCustomData(None, "QEL_LayerData", b"\\xff\\xfe"),
                  m.SetClipBoardCustomData(None, "QEL_LayerData", 5), m.SetClipBoardString(None, None),
                  m.GetClipBoardString(None), m.HasQELClipboardFormat()))
        r.append((m.ClearClipboard(None), m.HasQELClipboardFormat(), m.GetClipBoardString(None),
                  m.GetClipBoardCustomData(None, "QEL_LayerData")))
        r.append((m.QEL_CF_NONE, m.QEL_CF_BUFFER, m.QEL_CF_DATA, m.QEL_CF_PLAIN_TEXT, m.QEL_CF_ATTRIBUTED_TEXT))
        print(r)
    """)
    assert got == [
        (1, 3, "héllo"),
        (1, 2, None, '{"a":1}', None),
        (1, 4, "plain", "x"),
        (1, 0, None, "str content \U0001F600"),
        (0, 0, 0, 0, "kept", 3),
        (1, 0, None, None),
        (0, 1, 2, 3, 4),
    ]


def test_picture_counts_as_image(app_dir, xvfb):
    # A PNG offered by the buffer module's copy, through the same layer.
    got = answers(app_dir, xvfb, """
        import PyQelBufferUtility as P
        u = P.PyQelBufferUtility()
        b = u.CreateBufferFromRawData(bytes(16), 2, 2, 4)
        print((u.CopyToClipboard(None, b), m.HasQELClipboardFormat(), m.GetClipBoardString(None)))
        b.Release()
    """)
    assert got == (1, 1, None)


def test_between_processes(app_dir, xvfb):
    # The writer keeps its ownership while the other process reads.
    writer = subprocess.Popen(
        [sys.executable, "-c", PRELUDE + textwrap.dedent("""
            import sys
            print(m.SetClipBoardCustomData(None, "QEL_LayerData", '{"from":"writer"}', "w"), flush=True)
            sys.stdin.readline()
            print(m.GetClipBoardCustomData(None, "QEL_LayerAttributedText"), flush=True)
        """)],
        env=dict(os.environ, DISPLAY=xvfb), cwd=os.path.join(app_dir, "Modules"),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert writer.stdout.readline().strip() == "1"
        got = answers(app_dir, xvfb, """
            print((m.HasQELClipboardFormat(), m.GetClipBoardCustomData(None, "QEL_LayerData"), m.GetClipBoardString(None),
                   m.SetClipBoardCustomData(None, "QEL_LayerAttributedText", b"back")))
        """)
        assert got == (2, '{"from":"writer"}', "w", 1)
        writer.stdin.write("\n")
        writer.stdin.flush()
        # The reader has ended: its ownership went with it, so nothing is left.
        assert writer.stdout.readline().strip() in ("back", "None")
    finally:
        writer.stdin.close()
        writer.wait(60)


def test_without_display(app_dir):
    got = answers(app_dir, None, """
        print((m.SetClipBoardString(None, "x"), m.SetClipBoardCustomData(None, "QEL_LayerData", b"x"),
               m.GetClipBoardString(None), m.GetClipBoardCustomData(None, "QEL_LayerData"),
               m.HasQELClipboardFormat(), m.ClearClipboard(None)))
    """)
    assert got == (0, 0, None, None, 0, 1)


def test_argument_counts(app_dir):
    out = run(app_dir, """
        for call in (lambda: m.SetClipBoardString(None), lambda: m.GetClipBoardCustomData(None),
                     lambda: m.SetClipBoardCustomData(None, "t"), lambda: m.HasQELClipboardFormat(1)):
            try:
                call()
            except Exception as e:
                print(type(e).__name__, str(e).splitlines()[0])
    """, None).stdout.splitlines()
    assert out == [
        "NotImplementedError Wrong number of arguments for overloaded function 'SetClipBoardString'.",
        "TypeError GetClipBoardCustomData expected 2 arguments, got 1",
        "NotImplementedError Wrong number of arguments for overloaded function 'SetClipBoardCustomData'.",
        "TypeError _PyShellAction.HasQELClipboardFormat() takes no arguments (1 given)",
    ]


def offer(xvfb, target, data, tmp_path, incr=None, extra=()):
    """The test owner offering `data` under `target` (and each (target, bytes)
    of `extra`); with `incr`, items above that many bytes go incrementally."""
    args = [os.environ["VX_CLIPBOARD_OFFER"]] + (["--incr", str(incr)] if incr else [])
    for i, (name, payload) in enumerate([(target, data)] + list(extra)):
        path = tmp_path / f"offered{i}"
        path.write_bytes(payload)
        args += [name, str(path)]
    proc = subprocess.Popen(args, env=dict(os.environ, DISPLAY=xvfb), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    assert proc.stdout.readline().strip() == "ready"
    return proc


TYPE = "org.vxphoto.clipboard.layerdata"


def bplist(objects_root_class="QEL_CustomData", content=b"\x51c"):
    """A keyed archive written by hand: $objects = [$null, root, "QEL_LayerData",
    content, class record]; content is the marker and bytes of one string."""
    objs = []

    def ascii_(s):
        size = bytes([0x50 | len(s)]) if len(s) < 15 else bytes([0x5F, 0x10, len(s)])
        return size + s.encode()

    # 0 top dict, 1 objects array, then strings and records.
    table = {}
    keys = ["$version", "$archiver", "$top", "$objects", "root", "$class", "type", "content", "$classes",
            "$classname", "$null", "QEL_LayerData", "NSKeyedArchiver", objects_root_class, "NSObject"]
    order = ["top", "objects", "topdict", "rootobj", "classrec", "classes", "version", "uid1", "uidclass",
             "uidtype", "uidcontent", "contentobj"] + keys
    index = {name: i for i, name in enumerate(order)}

    def ref(name):
        return bytes([index[name]])

    body = {
        "top": bytes([0xD4]) + ref("$version") + ref("$archiver") + ref("$top") + ref("$objects")
        + ref("version") + ref("NSKeyedArchiver") + ref("topdict") + ref("objects"),
        "objects": bytes([0xA5]) + ref("$null") + ref("rootobj") + ref("QEL_LayerData") + ref("contentobj") + ref("classrec"),
        "topdict": bytes([0xD1]) + ref("root") + ref("uid1"),
        "rootobj": bytes([0xD3]) + ref("$class") + ref("type") + ref("content") + ref("uidclass") + ref("uidtype")
        + ref("uidcontent"),
        "classrec": bytes([0xD2]) + ref("$classes") + ref("$classname") + ref("classes") + ref(objects_root_class),
        "classes": bytes([0xA2]) + ref(objects_root_class) + ref("NSObject"),
        "version": bytes([0x12]) + (100000).to_bytes(4, "big"),
        "uid1": bytes([0x80, 1]), "uidclass": bytes([0x80, 4]), "uidtype": bytes([0x80, 2]),
        "uidcontent": bytes([0x80, 3]), "contentobj": content,
    }
    for k in keys:
        body[k] = ascii_(k)
    out = bytearray(b"bplist00")
    offsets = []
    for name in order:
        offsets.append(len(out))
        out += body[name]
    table_at = len(out)
    width = 2 if table_at < 1 << 16 else 4
    for off in offsets:
        out += off.to_bytes(width, "big")
    out += bytes(6) + bytes([width, 1]) + len(order).to_bytes(8, "big") + (0).to_bytes(8, "big") + table_at.to_bytes(8, "big")
    return bytes(out)


@pytest.mark.parametrize("data, content", [
    (bplist(), "c"),
    (bplist(content=b"\x52\xc3\xa9"), None),                   # an ASCII string with bytes above 127
    (bplist(content=b"\x61\xd8\x00"), None),                   # a lone surrogate
    (bplist(objects_root_class="NSString"), None),             # another root class
    (bplist()[:-8] + (10 ** 6).to_bytes(8, "big"), None),      # offset table beyond the data
    (b"bplist00" + bytes(40), None),
])
def test_hostile_owner(app_dir, xvfb, tmp_path, data, content):
    proc = offer(xvfb, TYPE, data, tmp_path)
    try:
        got = answers(app_dir, xvfb, """
            print((m.GetClipBoardCustomData(None, "QEL_LayerData"), m.HasQELClipboardFormat()))
        """)
    finally:
        proc.stdin.close()
        proc.wait(60)
    assert got == (content, 2 if content else 0)


def long_ascii(n):
    """An ASCII string object of n bytes ("c" repeated) for the archive."""
    return b"\x5f\x13" + n.to_bytes(8, "big") + b"c" * n


@pytest.mark.parametrize("size, piece, readable", [
    (3000, 7, True),             # hundreds of small pieces, read whole
    (3 << 20, 1 << 20, True),
    (200 << 20, 1 << 20, False),  # far beyond what a paste reads
])
def test_incremental_owner(app_dir, xvfb, tmp_path, size, piece, readable):
    # Another program sends the layer data in pieces beside a text of its
    # own. An archive past the reader's limit reads as no layer data without
    # being taken in whole; the text offered with it is still there.
    proc = offer(xvfb, TYPE, bplist(content=long_ascii(size)), tmp_path, incr=piece,
                 extra=[("UTF8_STRING", "earlier".encode())])
    try:
        got = answers(app_dir, xvfb, """
            import resource
            before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
            data = m.GetClipBoardCustomData(None, "QEL_LayerData")
            grown = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) << 10
            print((None if data is None else len(data), m.HasQELClipboardFormat(), m.GetClipBoardString(None),
                   grown))
        """)
    finally:
        proc.stdin.close()
        proc.wait(60)
    assert got[:3] == ((size, 2, "earlier") if readable else (None, 3, "earlier"))
    if not readable:
        # The reader stops at 64 MiB: its peak stays well below the archive.
        assert got[3] < 150 << 20
