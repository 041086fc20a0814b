"""Each module's calls that take an object, held at their start (after the
boundary has counted them and taken their arguments) while another thread
deletes or ends the object, releases a buffer the call was given, or calls
the object too. The answer of the held call is its answer alone; a delete
or an end waits for it and then refuses later calls as on a deleted object
(a delete) or lets them run (an end); a release answers the script's own
count; a second caller gets its answer alone or the module's busy or
failure answer. Each case runs in an interpreter of its own, so a crash or a
hang fails that case only."""

import json
import os
import subprocess
import sys
import textwrap
from dataclasses import dataclass


@dataclass
class Calls:
    """One module's calls. `setup` defines make() (a fresh object), image()
    (a fresh buffer the calls take) and release(b) (the script's release of
    one), may define `summary`, and hands what else it or make() makes to
    keep(), which gives it back once the case is over; each call is the text
    of an expression of obj and b."""
    module: str
    cls: str
    setup: str
    calls: dict
    end: str = ""          # the function that ends what the object holds, if any
    busy: tuple = ()       # answers a second caller may get besides its own
    owners: dict = None    # a call's wrapper class where it is not cls (a base class's method)
    released: int = 0      # the script's count a release during a call answers: 1 where the calls give
                           # back the reference they are handed (image() then gives two)
    keeps: dict = None     # calls (of obj and b) after which the module keeps b and reads it by address; the
                           # random driver re-makes b beside them while the table's calls read what obj keeps

    def wrapper(self, name):
        """The class whose wrapper a call is, as its name and refusals give it."""
        return (self.owners or {}).get(name, self.cls)


# A fresh 64 x 48 buffer of one colour, made by the buffer utility; the
# buffers kept are given back at the end of the case.
BUFFER = """
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
release = u.IImageBuffer_Release
kept = []
def keep(b):
    kept.append(b)
    return b
def image():
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
    u.PyQelBufferUtility_SetBufferColor(maker, b, 255, 10, 20, 30)
    return b
"""

# Buffers for calls that give back the reference they are handed (a
# ReleaseBuffer): each has one besides the script's own.
GIVEN_BACK = """
def image():
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
    u.IImageBuffer_AddRef(b)
    return b
"""

# A folder of the child's own, and no sound device: the media modules run on
# their own clocks.
NO_SOUND = """
import tempfile
folder = tempfile.mkdtemp()
with open(folder + "/none.conf", "w") as f:
    f.write("pcm.!default { type hw card 99 }\\n")
os.environ["ALSA_CONFIG_PATH"] = folder + "/none.conf"
"""

TABLES = [
    Calls("_PyQelBufferUtility", "PyQelBufferUtility", BUFFER + """
def make():
    return m.new_PyQelBufferUtility()
""", {
        "ConvertImageBufferColorDepth": "m.PyQelBufferUtility_ConvertImageBufferColorDepth(obj, b, 64, 48, 4, 3)",
        "Rotate": "m.PyQelBufferUtility_Rotate(obj, b, 48, 64, 90.0)",
        "Mirror": "m.PyQelBufferUtility_Mirror(obj, b, 1)",
        "GetROI": "m.PyQelBufferUtility_GetROI(obj, b, 2, 2, 16, 16)",
        "ConvertBufferFromBGRtoBGRA_FromPyObject":
            "m.PyQelBufferUtility_ConvertBufferFromBGRtoBGRA_FromPyObject(obj, bytes(64 * 48 * 3), 64, 48, 192)",
        "GetPixelInfo": "m.PyQelBufferUtility_GetPixelInfo(obj, b, 3, 3)",
    }, end="Uninitialize"),
    Calls("_PyCodecBridge", "PyCodecBridge", BUFFER + """
import tempfile
folder = tempfile.mkdtemp()
def make():
    return m.new_PyCodecBridge()
def encoded(e):
    if e is None:
        return None
    size = m.IEncodeBuffer_GetSize(e)
    m.IEncodeBuffer_Release(e)
    return size > 0
""", {
        "EncodeToBuffer": "encoded(m.PyCodecBridge_EncodeToBuffer(obj, b, 5, {}))",
        "EncodeToFile": "(m.PyCodecBridge_EncodeToFile(obj, b, folder + '/a.jpg'), os.path.getsize(folder + '/a.jpg') > 0)",
        "Stretch": "m.PyCodecBridge_Stretch(obj, b, 32, 24)",
    }, end="Uninitialize"),
    Calls("_PyColorBridge", "PyColorManager", BUFFER + """
import ctypes, struct
def make():
    global prophoto
    o = m.new_PyColorManager(False)
    prophoto = m.PyColorManager_CreateBuiltInColorProfileContext(o, {b"nColorSpaceType": 2})
    return o
def image():  # 16-bit channels
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 8)
    ctypes.memmove(int(u.CQELImageBuffer_GetData(b)), struct.pack("<4H", 0, 0, 65535, 65535) * 64 * 48, 64 * 48 * 8)
    return b
def words(b):
    return struct.unpack("<4H", ctypes.string_at(int(u.CQELImageBuffer_GetData(b)), 8))
def transform(obj, b):
    d = image()
    try:
        return m.PyColorManager_ApplyColorTransformEx(obj, b, d, prophoto), words(d)
    finally:
        u.IImageBuffer_Release(d)
""", {
        "ApplyColorTransformROI": "m.PyColorManager_ApplyColorTransformROI(obj, b, 0, 0, 16, 16, 0)",
        "ApplyColorTransformEx": "transform(obj, b)",
    }, end="Uninitialize"),
    Calls("_PySelectionKit", "PySelectionKit", BUFFER + """
import ctypes
def make():
    return m.new_PySelectionKit()
def image():  # a mask of eight whole rows
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 1)
    ctypes.memset(int(u.CQELImageBuffer_GetData(b)) + 64 * 10, 255, 64 * 8)
    return b
packer = make()
packed = m.PySelectionKit_CompressMask(packer, keep(image()), 0)["maskData"]
m.delete_PySelectionKit(packer)
""", {
        "CompressMask": "m.PySelectionKit_CompressMask(obj, b, 0)",
        "DeCompressMask": "m.PySelectionKit_DeCompressMask(obj, *packed)",
        "Selection_MaskToPoint": "m.PySelectionKit_Selection_MaskToPoint(obj, b, True)",
    }, busy=("None",)),
    Calls("_PyDrawBridge", "PyDrawBridge", BUFFER + """
def make():
    o = m.new_PyDrawBridge()
    m.PyDrawBridge_InitBuffer(o, 64, 48, True)
    m.PyDrawBridge_SetIrregularLineStyle(o, True, (255, 0, 0, 0), True)
    return o
def image():
    return u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 1)
region = (0, 0, 64, 48, 0.0)
""", {
        "UpdateSelectionMask": "m.PyDrawBridge_UpdateSelectionMask(obj, b, 1.0, region, region, 0, 0, 64, 48, False)",
    }),
    Calls("_PyEditToolkit", "PyEditToolkit", BUFFER + """
import ctypes, zlib
def make():
    return m.new_PyEditToolkit()
def filled(bpp, data):
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, bpp)
    ctypes.memmove(int(u.CQELImageBuffer_GetData(b)), data, len(data))
    return b
def image():  # the clone's source
    return filled(4, bytes((x * 3 + y * 7 + c * 50) % 256 for y in range(48) for x in range(64) for c in range(4)))
source_mask = keep(filled(1, bytes(255 if 8 <= x < 24 and 6 <= y < 22 else 0 for y in range(48) for x in range(64))))
target_mask = keep(filled(1, b""))
def clone(obj, source):
    target = filled(4, b"")
    try:
        hr = m.CloneWrapper_Clone(obj, 64, 48, (8, 6, 24, 22), source, source_mask, (40, 20, 56, 36), target,
                                  target_mask, 0)
        return hr, zlib.crc32(ctypes.string_at(int(u.CQELImageBuffer_GetData(target)), 64 * 48 * 4))
    finally:
        u.IImageBuffer_Release(target)
""", {
        "Clone": "clone(obj, b)",
    }, owners={"Clone": "CloneWrapper"}, busy=("-2147483640",)),
    # The staged skin engine on a portrait: each object's models are in, and
    # the portrait's face found, before the case starts, so the held call
    # runs the whole analysis on its buffer.
    Calls("_PyEditToolkit", "PyEditToolkit", BUFFER + """
import ctypes, sys, tempfile
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
import skin_portrait
width, height, pixels = skin_portrait.engine_pixels(tempfile.mkdtemp())
def image():
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, width, height, 8)
    ctypes.memmove(int(u.CQELImageBuffer_GetData(b)), pixels, len(pixels))
    return b
def make():
    o = m.new_PyEditToolkit()
    assert m.SkinBeautifyWrapper_InitialSkinBeautify(o) == 0
    b = image()
    faces = skin_portrait.faces_once_loaded(m, o, b, 90)  # within the case's time
    u.IImageBuffer_Release(b)
    if faces is None or len(faces) != 1:
        raise SystemExit(f"the portrait's face was not found: {faces!r}")
    return o
""", {
        "GetFaceData": "m.SkinBeautifyWrapper_GetFaceData(obj, b, None, True)",
    }, owners={"GetFaceData": "SkinBeautifyWrapper"}),
    Calls("_PyIngestBridge", "PyIngestBridge", BUFFER + """
def make():
    return m.new_PyIngestBridge(b"none.so")  # the allocator alone: no device is looked for
""", {
        "CropImageBufferToThumb": "m.PyIngestBridge_CropImageBufferToThumb(obj, b, 1, 1, 16, 16)",
        "SetPyCallback": "m.PyIngestBridge_SetPyCallback(obj, print)",
    }),
    Calls("_PyOrlin", "OrlinAgent", BUFFER + """
import tempfile
def make():
    o = m.new_OrlinAgent()
    m.OrlinAgent_Init(o, tempfile.mkdtemp())
    m.OrlinAgent_AddPerson(o, "Ann")
    return o
""", {
        "QueryPersonIDs": "m.OrlinAgent_QueryPersonIDs(obj)",
    }),
    Calls("_PyJexTitleText", "JexTitleText", BUFFER + """
def make():
    o = m.new_JexTitleText()
    m.JexTitleText_AddNewString(o, "Ab")
    return o
""", {
        "GetOutputSize": "m.JexTitleText_GetOutputSize(obj)",
    }),
    Calls("_PyJexTitleText", "JexTitleText", BUFFER + GIVEN_BACK + """
def make():
    return m.new_JexTitleText()
""", {
        "ReleaseBuffer": "m.JexTitleText_ReleaseBuffer(obj, b)",
    }, released=1),
    Calls("_PyJexTemplate", "Qel_JexTemplate", BUFFER + """
def make():
    o = m.new_Qel_JexTemplate()
    m.Qel_JexTemplate_AddNewString(o, "Ab")
    return o
""", {
        "OutputBuffer": "m.Qel_JexTemplate_OutputBuffer(obj, b, 1.0)",
        "GetBufferSize": "m.Qel_JexTemplate_GetBufferSize(obj, b)",
    }),
    Calls("_PyJexTemplate", "Qel_JexTemplate", BUFFER + GIVEN_BACK + """
def make():
    return m.new_Qel_JexTemplate()
""", {
        "ReleaseBuffer": "m.Qel_JexTemplate_ReleaseBuffer(obj, b)",
        "ReleaseCharBuffer": "m.Qel_JexTemplate_ReleaseCharBuffer(obj, b)",
    }, released=1),
    Calls("_PyCatalogStore", "PyCatalogStore", BUFFER + """
import tempfile
import _PyCodecBridge as cb
def make():
    o = m.new_PyCatalogStore(4)
    m.PyCatalogStore_CreateDB(o, tempfile.mkdtemp() + "/Thumbs.db", 1)
    return o
def image():  # an encoded one
    bridge, picture = cb.new_PyCodecBridge(), u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 3)
    b = cb.PyCodecBridge_EncodeToBuffer(bridge, picture, 1, {"Quality": 90})
    u.IImageBuffer_Release(picture)
    cb.delete_PyCodecBridge(bridge)
    return b
release = cb.IEncodeBuffer_Release
""", {
        "UpdateThumbnail": "m.PyCatalogStore_UpdateThumbnail(obj, 7, 'c', 64, 48, 'q', b)",
    }, end="Destroy"),
    Calls("_PyRetouchBridge", "PyRetouchBridge", BUFFER + """
def make():
    global reg
    o = m.new_PyRetouchBridge()
    reg = keep(image())
    m.PyRetouchBridge_SetImage(o, 1, keep(image()))
    m.PyRetouchBridge_RegisterImageRatio(o, 1, 2, {"ImageScale": 1.0}, reg)
    return o
""", {
        "Image_RunAllTask": "m.PyRetouchBridge_Image_RunAllTask(obj, 1, b, 2, reg, None, 1, 64, 48, 4)",
        "Detect_AutoWB": "m.PyRetouchBridge_Detect_AutoWB(obj, 1, 2, 5000, 0)",
    }, keeps={
        "SetImage": "m.PyRetouchBridge_SetImage(obj, 1, b)",
        "RegisterImageRatio": "m.PyRetouchBridge_RegisterImageRatio(obj, 1, 2, {'ImageScale': 1.0}, b)",
    }),
    Calls("_PyCanvasStack", "PyCanvasStack", BUFFER + """
import PyCanvasStack  # the proxy classes, so the records are given back
def make():
    global glyph
    o = m.new_PyCanvasStack()
    glyph = m.new_GlyphAttributes()
    m.GlyphAttributes_name_set(glyph, "Arial")
    m.PyCanvasStack_CreateContext(o)
    return o
""", {
        "SelectAll": "m.PyCanvasStack_SelectAll(obj)",
        "Insert": "m.PyCanvasStack_Insert(obj, glyph, 'ab')",
        "QueryShadowInfo": "m.PyCanvasStack_QueryShadowInfo(obj, m.new_DropShadowParam())",
    }),
    Calls("_PySoundBox", "AudioBox", BUFFER + NO_SOUND + """
import struct, wave
with wave.open(folder + "/a.wav", "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(struct.pack("<800h", *[1000] * 800))
def make():
    return m.new_AudioBox()
""", {
        "Open": "m.AudioBox_Open(obj, folder + '/a.wav')",
    }),
    Calls("_PyClipMaker", "PyClipMaker", BUFFER + NO_SOUND + """
import subprocess
subprocess.run(["/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=0.4",
                "-c:v", "mjpeg", folder + "/a.mov"], check=True,
               env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})  # outside the sanitizer runtime
def make():
    return m.new_PyClipMaker()
""", {
        "OpenFile": "m.PyClipMaker_OpenFile(obj, folder + '/a.mov', False, False, 0)",
    }),
    Calls("_PySystemProbe", "PySystemProbe", BUFFER + """
import tempfile
root = tempfile.mkdtemp()
os.makedirs(root + "/A/B")
def make():
    o = m.new_PySystemProbe()
    m.PySystemProbe_SetSystemProbeCallback(o, lambda *event: None)
    return o
""", {
        "ParseFolderList": "m.PySystemProbe_ParseFolderList(obj, root)",
    }, busy=("0",)),
]

# A child's wait for a test to hold, at most 30 s.
WAIT_FOR = """\
def wait_for(test):
    deadline = time.monotonic() + 30
    while not test():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)
    return True
"""

CHILD = """
import json, os, sys, threading, time
sys.path.insert(0, {modules!r})
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyCallsProbe as probe
import {module} as m
{setup}
def summary(a):
    if a is None or isinstance(a, (bool, int, float, str, bytes)):
        return repr(a)
    if isinstance(a, (tuple, list)):
        return [summary(x) for x in a]
    if isinstance(a, dict):
        return sorted((repr(k), summary(v)) for k, v in a.items())
    try:
        shape = (u.IImageBuffer_GetWidth(a), u.IImageBuffer_GetHeight(a), u.IImageBuffer_GetBytesPerPixel(a))
        u.IImageBuffer_Release(a)
        return "buffer %dx%dx%d" % shape
    except Exception:
        return type(a).__name__

def answer(text, obj, b, **names):
    try:
        return summary(eval(text, globals(), dict(obj=obj, b=b, **names)))
    except Exception as error:
        return "%s: %s" % (type(error).__name__, error)

{wait_for}
def held(text, obj, b):
    got = []
    probe.CallsProbe_Hold({name!r})
    thread = threading.Thread(target=lambda: got.append(answer(text, obj, b)))
    thread.start()
    if not probe.CallsProbe_AwaitHeld(30):
        raise SystemExit("the call was never held")
    return thread, got

text, case = {text!r}, {case!r}
obj, b = make(), image()
out = {{}}
if case == "alone":
    out["answer"] = answer(text.replace("FLAG", "True"), obj, b)
elif case in ("delete", "end"):
    thread, got = held(text, obj, b)
    ender = threading.Thread(target=lambda: ({end_call}) if case == "end" else m.delete_{cls}(obj))
    ender.start()
    # Closed while the call is held (an end that never waited is over at once).
    out["closed"] = wait_for(lambda: probe.CallsProbe_Ending() > 0 or not ender.is_alive()) and \\
        probe.CallsProbe_Ending() > 0
    ender.join(0.2)
    out["waited"] = ender.is_alive()
    probe.CallsProbe_Let()
    thread.join()
    ender.join()
    out["answer"] = got[0]
    out["after"] = answer(text, obj, b)
elif case in ("within-delete", "within-end"):
    # Asked from within the call, on its own thread, as its native call
    # starts: the object closes at once; the end runs once the call has left.
    seen = {{}}
    def ender():
        ({end_call}) if case == "within-end" else m.delete_{cls}(obj)
        seen["closed"] = probe.CallsProbe_Ending() > 0
    probe.CallsProbe_AtStart({name!r}, ender)
    out["answer"] = answer(text, obj, b)
    out["closed"] = seen.get("closed", False)
    out["reaped"] = wait_for(lambda: probe.CallsProbe_Ending() == 0)
    out["after"] = answer(text, obj, b)
elif case in ("convert-delete", "convert-release"):
    # A later argument's conversion deletes the call's object or releases
    # the buffer it was given before.
    class Flag:
        def __bool__(self):  # once, in the call's own conversion (not an overload's test)
            if probe.CallsProbe_Running() == 0 or "done" in out:
                return True
            out["done"] = True
            if case == "convert-delete":
                m.delete_{cls}(obj)
            else:
                out["released"] = release(b)
            return True
    out["answer"] = answer(text.replace("FLAG", "flag"), obj, b, flag=Flag())
    out["reaped"] = wait_for(lambda: probe.CallsProbe_Ending() == 0)
    out["after"] = answer(text.replace("FLAG", "True"), obj, b) if case == "convert-delete" else None
elif case == "release":
    thread, got = held(text, obj, b)
    out["released"] = release(b)
    probe.CallsProbe_Let()
    thread.join()
    out["answer"] = got[0]
elif case == "remake":
    # The buffer's pixels re-made on another thread while the call holds
    # it: the re-make waits for the call (or is refused where the module
    # keeps the buffer), and the call answers as alone.
    thread, got = held(text, obj, b)
    remade = []
    remaker = threading.Thread(target=lambda: remade.append(answer("u.CQELImageBuffer_ClearData(b)", obj, b)))
    remaker.start()
    remaker.join(0.1)
    probe.CallsProbe_Let()
    thread.join()
    remaker.join()
    out["answer"], out["remade"] = got[0], remade[0]
elif case == "two":
    thread, got = held(text, obj, b)
    other = image()
    out["second"] = answer(text, obj, other)
    release(other)
    probe.CallsProbe_Let()
    thread.join()
    out["answer"] = got[0]
out.pop("done", None)
print("\\n=>", json.dumps(out), flush=True)  # on a line of its own: engines write to the output too

def quietly(call):
    try:
        call()
    except Exception:
        pass
# What the case made goes, so that a run in one process keeps nothing.
if case not in ("release", "convert-release"):
    quietly(lambda: release(b))
quietly(lambda: m.delete_{cls}(obj))
for made in kept:
    quietly(lambda: u.IImageBuffer_Release(made))
quietly(lambda: u.delete_PyQelBufferUtility(maker))
"""


def child_script(app_dir, table, name, case):
    """The script of one case of one call of `table`."""
    return CHILD.format(wait_for=WAIT_FOR, modules=os.path.join(app_dir, "Modules"), module=table.module,
                        setup=textwrap.dedent(table.setup), name=f"{table.wrapper(name)}_{name}",
                        text=table.calls[name], case=case, cls=table.cls,
                        end_call=f"m.{table.cls}_{table.end}(obj)" if table.end else "None")


def problem(table, name, case, alone, out):
    """What is wrong with a case's findings `out`, or None; `alone` is the
    call's answer alone."""
    if "stopped" in out:
        return out["stopped"]
    if case == "two":
        # The second caller runs while the first is held, so a module that
        # refuses a call while another's work goes on may refuse the first;
        # one of them gets through.
        if alone not in (out["answer"], out["second"]) or \
                not all(a == alone or a in table.busy for a in (out["answer"], out["second"])):
            return f"the callers got {out['answer']!r} and {out['second']!r}, alone {alone!r}"
        return None
    if out["answer"] != alone:
        return f"answered {out['answer']!r}, alone {alone!r}"
    owner = table.wrapper(name)
    deleted = f"TypeError: in method '{owner}_{name}', argument 1 of type '{owner} *'"
    if case in ("delete", "end") and not (out["closed"] and out["waited"]):
        return f"the {case} did not wait for the call"
    if case == "delete" and out["after"] != deleted:
        return f"a call after the delete answered {out['after']!r}"
    if case == "end" and out["after"] == deleted:
        return "a call after the end was refused as on a deleted object"
    if case == "remake" and not (out["remade"] in ("True", "False") or out["remade"].startswith("TypeError")):
        return f"the re-make answered {out['remade']!r}"
    if case == "release" and out["released"] != table.released:
        return f"the release answered {out['released']}"
    if case.startswith("within-") and not (out["closed"] and out["reaped"]):
        return f"the {case[7:]} from within did not close the object, or never ran"
    if case == "within-delete" and out["after"] != deleted:
        return f"a call after the delete from within answered {out['after']!r}"
    if case == "within-end" and out["after"] == deleted:
        return "a call after the end from within was refused as on a deleted object"
    if case == "convert-delete" and (out["after"] != deleted or not out["reaped"]):
        return f"a call after the delete in a conversion answered {out['after']!r}"
    if case == "convert-release" and out.get("released") != table.released:
        return f"the release in a conversion answered {out.get('released')}"
    return None


def run(app_dir, table, name, case):
    child = subprocess.run([sys.executable, "-c", child_script(app_dir, table, name, case)], capture_output=True,
                           text=True, timeout=120)
    lines = [line for line in child.stdout.splitlines() if line.startswith("=> ")]
    assert child.returncode == 0 and lines, f"exit {child.returncode}\n{child.stdout}\n{child.stderr}"
    return json.loads(lines[-1][3:])


# Calls with a bool argument (FLAG) converted after the object and a
# buffer: a conversion that deletes the object or releases the buffer.
CONVERTING = [
    Calls("_PySelectionKit", "PySelectionKit", TABLES[3].setup, {
        "Selection_MaskToPoint": "m.PySelectionKit_Selection_MaskToPoint(obj, b, FLAG)",
    }),
    Calls("_PyDrawBridge", "PyDrawBridge", TABLES[4].setup, {
        "UpdateSelectionMask": "m.PyDrawBridge_UpdateSelectionMask(obj, b, 1.0, region, region, 0, 0, 64, 48, FLAG)",
    }),
    Calls("_PyEditToolkit", "PyEditToolkit", TABLES[6].setup, {
        "GetFaceData": "m.SkinBeautifyWrapper_GetFaceData(obj, b, None, FLAG)",
    }, owners={"GetFaceData": "SkinBeautifyWrapper"}),
]

CASES = [(t, n, c) for t in TABLES for n in t.calls
         for c in ("delete", "release", "remake", "two", "within-delete") + (("end", "within-end") if t.end else ())] + \
        [(t, n, c) for t in CONVERTING for n in t.calls for c in ("convert-delete", "convert-release")]


# A callable that a module's object runs ends that object: on the thread of
# a call on it, or on a native thread of its own (a walk, a worker, a seek
# thread, which its destructor joins). The end answers None at once; the
# object is refused from then on as a deleted one until the end has run,
# once the callable has returned. Each case: the module, its set-up (obj,
# and trigger() that makes the object run the callable), the callable's
# setter, the events it acts on, the end, the trigger's answer, and a call
# after it with that call's answer ("deleted": refused as on a deleted
# object).
@dataclass
class CallableEnd:
    module: str
    setup: str
    setter: str
    end: str
    answer: str
    after: str
    after_answer: str = "deleted"
    acts: str = "True"


PROBE_WALK = """
root = tempfile.mkdtemp()
os.makedirs(root + "/A/B")
obj = m.new_PySystemProbe()
"""

CATALOGUE = """
folder = tempfile.mkdtemp()
obj = m.new_PyCatalogStore(2, True)
assert m.PyCatalogStore_CreateDB(obj, folder + "/Src.db") == 1
"""

CLIP = NO_SOUND + """
subprocess.run(["/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x48:r=25:d=2",
                "-c:v", "mjpeg", folder + "/a.mov"], check=True,
               env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})  # outside the sanitizer runtime
obj = m.new_PyClipMaker()
def trigger():
    opened = m.PyClipMaker_OpenFile(obj, folder + "/a.mov", False, False, 0)
    assert wait_for(lambda: "WM_CMK_STATUS_READYTOPLAY" in events)
    return opened, m.PyClipMaker_Seek(obj, 1000000)
"""

FACE = """
obj = m.new_OrlinAgent()
assert m.OrlinAgent_Init(obj, tempfile.mkdtemp()) == 1
photo = tempfile.mkdtemp() + "/a.png"
with open(photo, "wb") as f:
    f.write(b"no picture")  # the run fails to load it and completes
trigger = lambda: (m.OrlinAgent_AddToAnalyze(obj, photo, "2D"), m.OrlinAgent_StartAnalyze(obj))
"""

CALLABLE_ENDS = {
    "system-probe-walk-thread": CallableEnd(
        "_PySystemProbe", PROBE_WALK + "trigger = lambda: m.PySystemProbe_ParseFolderList(obj, root)",
        "m.PySystemProbe_SetSystemProbeCallback(obj, event)", "m.delete_PySystemProbe(obj)", "1",
        "m.PySystemProbe_ParseFolderList(obj, root)"),
    "system-probe-walk-on-caller": CallableEnd(
        "_PySystemProbe", PROBE_WALK + "trigger = lambda: m.PySystemProbe_ParseFolder(obj, root)",
        "m.PySystemProbe_SetSystemProbeCallback(obj, event)", "m.delete_PySystemProbe(obj)", "None",
        "m.PySystemProbe_ParseFolderList(obj, root)"),
    "catalogue-async-answer": CallableEnd(
        "_PyCatalogStore",
        CATALOGUE + "trigger = lambda: m.PyCatalogStore_AsyncGetMetadataEx(obj, 1, 2, [1], m.METADATA_IMAGE, "
        "[m.PY_IMAGE_RATING])",
        "m.PyCatalogStore_SetPyCallback(obj, event)", "m.delete_PyCatalogStore(obj)", "1",
        "m.PyCatalogStore_AsyncSync(obj)"),
    "catalogue-export-progress-delete": CallableEnd(
        "_PyCatalogStore",
        CATALOGUE + "trigger = lambda: m.PyCatalogStore_ExportNewDB(obj, folder, 'P.db', False, False, [], [], 1)",
        "m.PyCatalogStore_SetPyCallback(obj, event)", "m.delete_PyCatalogStore(obj)", "0",
        "m.PyCatalogStore_AsyncSync(obj)"),
    "catalogue-export-progress-destroy": CallableEnd(
        "_PyCatalogStore",
        CATALOGUE + "trigger = lambda: m.PyCatalogStore_ExportNewDB(obj, folder, 'P.db', False, False, [], [], 1)",
        "m.PyCatalogStore_SetPyCallback(obj, event)", "m.PyCatalogStore_Destroy(obj)", "0",
        "m.PyCatalogStore_AsyncSync(obj)", after_answer="0"),
    "clip-maker-seek-completed": CallableEnd(
        "_PyClipMaker", CLIP, "m.PyClipMaker_SetCallback(obj, event)", "m.delete_PyClipMaker(obj)",
        "(True, True)", "m.PyClipMaker_GetDuration(obj)", acts="args[0] == 'WM_CMK_SEEK_COMPLETED'"),
    "face-agent-complete": CallableEnd(
        "_PyOrlin", FACE, "m.OrlinAgent_SetCompleteCallback(obj, event)", "m.delete_OrlinAgent(obj)", "(1, 1)",
        "m.OrlinAgent_IsRunning(obj)"),
}

CALLABLE_END = """
import os, subprocess, sys, tempfile, threading, time
sys.path.insert(0, {modules!r})
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyCallsProbe as probe
import {module} as m
{wait_for}events, asked = [], []
def event(*args):
    events.append(args[0] if args else None)
    if not asked and ({acts}):
        asked.append({end})
{setup}
{setter}
print("=> call", trigger())
print("=> asked", wait_for(lambda: asked) and asked[0])
print("=> reaped", wait_for(lambda: probe.CallsProbe_Ending() == 0))
try:
    print("=> after", {after})
except TypeError as error:
    print("=> after", "deleted" if "argument 1 of type" in str(error) else error)
"""


def test_a_callable_its_object_runs_ends_it(app_dir, case):
    c = CALLABLE_ENDS[case]
    script = CALLABLE_END.format(wait_for=WAIT_FOR, modules=os.path.join(app_dir, "Modules"), module=c.module, acts=c.acts, end=c.end,
                                 setup=textwrap.dedent(c.setup), setter=c.setter, after=c.after)
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stdout + child.stderr
    lines = [line for line in child.stdout.splitlines() if line.startswith("=> ")]
    assert lines == [f"=> call {c.answer}", "=> asked None", "=> reaped True", f"=> after {c.after_answer}"], \
        child.stdout + child.stderr


# The cases are given through pytest's hook rather than its marks, so that
# the tables import without it: in_process.py runs them in programs that
# embed the interpreter, where under the address sanitizer importing pytest
# took 2.6 s of each program's 3.4.
def pytest_generate_tests(metafunc):
    if metafunc.function is test_a_held_call_meets:
        metafunc.parametrize("table,name,case", CASES, ids=lambda v: v.module if isinstance(v, Calls) else v)
    if metafunc.function is test_a_callable_its_object_runs_ends_it:
        metafunc.parametrize("case", sorted(CALLABLE_ENDS))


# A call's answer alone, run once for all of its cases (a child of its own,
# as each case is).
ALONE = {}


def alone_answer(app_dir, table, name):
    key = (app_dir, id(table), name)
    if key not in ALONE:
        ALONE[key] = run(app_dir, table, name, "alone")["answer"]
    return ALONE[key]


def test_a_held_call_meets(app_dir, table, name, case):
    alone = alone_answer(app_dir, table, name)

    assert problem(table, name, case, alone, run(app_dir, table, name, case)) is None
