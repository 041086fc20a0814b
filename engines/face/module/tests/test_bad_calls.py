"""Bad calls on an agent, each row in its own interpreter
(tests/harness/bad_calls.py). Against the engine stand-in, two threads on
one agent: while a call that gives the interpreter lock up runs in the
engine (the stand-in holds it until unblocked), a second call that would
overlap it is refused with its failure answer, and deleting the agent waits
for the running call to end, never freeing the agent under it. Against the
staged engine, with photos analysed and a person named: a drawn rectangle
whose sides have no int width or height, and a long list of faces tagged at
once."""

import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

from conftest import plugin_dir  # noqa: E402

# `running(op, call)`: `call` (a text) started on a thread of its own, back
# once the stand-in has logged `op`, the engine operation it blocks in; the
# stand-in is unblocked half a second later, whatever the main thread does.
SETUP = """
import ctypes, threading, time
a = m.new_OrlinAgent()
m.OrlinAgent_Init(a, "/tmp/db")
fake = ctypes.CDLL(os.path.join(os.path.dirname(m.__file__), "..", "Kernel", "Orlin", "Selvan.so"))
fake.FakeSelvan_Log.restype = ctypes.c_char_p
answers = []
def running(op, call):
    fake.FakeSelvan_Reset()
    fake.FakeSelvan_Block(op.encode())
    first = threading.Thread(target=lambda: answers.append(eval(call)))
    first.start()
    while not any(c.split(" ")[0] == op for c in fake.FakeSelvan_Log().decode().splitlines()):
        time.sleep(0.005)
    threading.Timer(0.5, fake.FakeSelvan_Unblock).start()
    return first
"""

ROWS = [
    BadCall("delete-while-BatchGuess-runs", SETUP + "first = running('BatchGuess', 'm.OrlinAgent_BatchGuess(a)')",
            "(m.delete_OrlinAgent(a), first.join(), answers)", "returned (None, None, [1])"),
    BadCall("BatchGuess-while-BatchGuessPersonGroups-runs",
            SETUP + "first = running('StartFindPersonGroups', 'm.OrlinAgent_BatchGuessPersonGroups(a, 6, 3, 1)')",
            "(m.OrlinAgent_BatchGuess(a), first.join(), answers)", "returned (0, None, [1])"),
    BadCall("Init-while-RenamePerson-runs",
            SETUP + "first = running('RenamePerson', 'm.OrlinAgent_RenamePerson(a, 4, \"Bo\")')",
            "(m.OrlinAgent_Init(a, '/tmp/db'), first.join(), answers)", "returned (0, None, [1])"),
]


@pytest.fixture(scope="module")
def fake_tree(tmp_path_factory, app_dir):
    """A private tree: the module, and the engine stand-in as its engine."""
    root = tmp_path_factory.mktemp("orlin") / "Contents"
    (root / "Modules").mkdir(parents=True)
    (root / "Kernel" / "Orlin").mkdir(parents=True)
    for name in ("_PyOrlin.so", "PyOrlin.py"):
        shutil.copy(os.path.join(app_dir, "Modules", name), root / "Modules" / name)
    shutil.copy(os.path.join(plugin_dir(app_dir), "fake_selvan.so"), root / "Kernel" / "Orlin" / "Selvan.so")
    return str(root)


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, fake_tree):
    row.check(fake_tree, "_PyOrlin")


# The staged engine over a copy of the analysed database: `a` initialised,
# the photo's pixels handed over on request, `PHOTO` an analysed photo,
# `FACE` one of its faces, `PERSON` a named person.
ENGINE_SETUP = """
import json, shutil, tempfile
DB = {db!r}
copy = tempfile.mkdtemp()
shutil.copytree(DB, copy + "/db")
with open(DB + ".json") as f:
    known = json.load(f)
PHOTO, FACE, PERSON = known["photo"], known["face"], known["person"]
a = m.new_OrlinAgent()
assert m.OrlinAgent_Init(a, copy + "/db")
assert m.OrlinAgent_SetEmbedDataAccessMode(a, 0, 0)
"""

ENGINE_ROWS = [
    # The width or height of a drawn face is taken as right - left and
    # bottom - top: sides that far apart are refused, no face is stored.
    BadCall("AddNewFaceToPerson-width-beyond-int", ENGINE_SETUP,
            "(m.OrlinAgent_AddNewFaceToPerson(a, PHOTO, PERSON, 5, 5, -2**31, 9), m.OrlinAgent_GetStatus(a)[0])",
            "returned (-1, 3)"),
    BadCall("AddNewFaceToPerson-height-beyond-int", ENGINE_SETUP,
            "(m.OrlinAgent_AddNewFaceToPerson(a, PHOTO, PERSON, 5, -2**31, 9, 9), m.OrlinAgent_GetStatus(a)[0])",
            "returned (-1, 3)"),
    # Choosing the representatives of a long list of faces reads one face's
    # histogram at a time, not the whole list's at once (36 KB a face).
    BadCall("AddFacesToOthers-30000-faces", ENGINE_SETUP,
            "m.OrlinAgent_AddFacesToOthers(a, [FACE] * 30000)", "returned 1"),
]

# The session of the prepared database: three copies of the portrait
# analysed from pixels the script hands over, and a person named.
PREPARE = """
import ctypes, json, os, sys, threading, time
sys.path.insert(0, os.path.join({app!r}, "Modules"))
import PyOrlin, _PyOrlin as po
import PyCodecBridge, _PyCodecBridge as cb
W, H, DB, PATHS = {width}, {height}, {db!r}, {paths!r}
pixels = cb.new_CQELImageBuffer()
assert cb.CQELImageBuffer_Allocate(pixels, W, H, 4)
with open({bgra!r}, "rb") as f:
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(pixels)), f.read(), W * H * 4)
a = po.new_OrlinAgent()
assert po.OrlinAgent_Init(a, DB)
assert po.OrlinAgent_SetEmbedDataAccessMode(a, 0, 0)
ended = threading.Event()
po.OrlinAgent_SetCompleteCallback(a, lambda kind, state: ended.set())
po.OrlinAgent_SetGetImgSizeCallback(a, lambda path: (W, H))
po.OrlinAgent_SetGetImgBufCallback(a, lambda path, w, h, stride:
                                   po.OrlinAgent_FillSelvanBuffer(a, pixels, W, H, stride, 1, path) == 1)
assert all(po.OrlinAgent_AddToAnalyze(a, path, "2D") for path in PATHS)
assert po.OrlinAgent_StartAnalyze(a)
assert ended.wait(600)
while po.OrlinAgent_IsRunning(a):
    time.sleep(0.01)
faces = po.OrlinAgent_QueryFaces(a, PATHS[0])
person = po.OrlinAgent_AddPerson(a, "Ann")
assert faces and person > 0 and po.OrlinAgent_GetStatus(a)[0] == 3, po.OrlinAgent_GetStatus(a)
po.delete_OrlinAgent(a)
with open(DB + ".json", "w") as f:
    json.dump({{"photo": PATHS[0], "face": faces[0]["id"], "person": person}}, f)
"""


@pytest.fixture(scope="module")
def analysed_db(tmp_path_factory, app_dir):
    """A face database of three analysed photos of the portrait."""
    if not os.path.exists(os.path.join(app_dir, "Kernel", "Orlin", "Selvan.so")):
        pytest.skip("the engine is not staged")
    from test_analysis import PORTRAIT, decoded_portrait
    if not os.path.exists(PORTRAIT):
        pytest.skip("no astronaut portrait in the test data")
    root = tmp_path_factory.mktemp("orlin-db")
    width, height, data = decoded_portrait()
    (root / "portrait.bgra").write_bytes(data)
    (root / "db").mkdir()
    paths = []
    for name in ("a.png", "b.png", "c.png"):
        (root / name).write_bytes(b"the script holds the pixels")
        paths.append(str(root / name))
    script = PREPARE.format(app=app_dir, width=width, height=height, db=str(root / "db"), paths=paths,
                            bgra=str(root / "portrait.bgra"))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    return str(root / "db")


@pytest.mark.parametrize("row", ENGINE_ROWS, ids=str)
def test_bad_call_on_the_engine(row, app_dir, analysed_db):
    BadCall(row.label, row.setup.format(db=analysed_db), row.call, row.expected).check(app_dir, "_PyOrlin")
