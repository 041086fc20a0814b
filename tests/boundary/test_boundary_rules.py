"""The boundary's own rules where the modules' calls cannot be placed at
will, on the probe's own object (its Wait calls wait until the probe opens
them, its Call calls back on the calling thread, its CallOnThread from a
native thread of its own, its Flagged converts a bool, its Uninitialize is
an end):
  - an end made from within its own object's work (a callable a call on it
    runs, an argument's conversion, a callable its own native thread runs)
    answers None at once, however many other threads have calls running on
    the object; the object is closed from then on (calls refused as on a
    deleted object) until the end has run, after the last call on it has
    left and the callable has returned, on the boundary's reaper: neither
    the thread that asked it nor the object's own;
  - a call that waits behind an end while a delete of the same object goes
    by is refused as on a deleted object: the object is gone;
  - so is a call made while the object's destructor runs, through any of
    its classes (one whose destructor has begun names itself alone);
  - a counted object's Release answers its count less the calls' holds
    without reading the object once its reference is given back (native
    code may give the last one back meanwhile);
  - a view into another object's record (a record member's getter, a
    pointer an object hands out) cannot be made to own it, and its delete
    is refused."""

import subprocess
import sys

import pytest

PROBE = """
import os, sys, threading, time
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyCallsProbe as p
"""

WITHIN = PROBE + """
obj = p.new_CallsProbeObject()
others = [threading.Thread(target=p.CallsProbeObject_Wait, args=(obj,)) for _ in range({others})]
for t in others:
    t.start()
assert p.CallsProbe_AwaitWaiting({others}, 30), "the other calls did not start"
print("=>", p.CallsProbeObject_Call(obj, lambda: p.CallsProbeObject_Uninitialize(obj)))
p.CallsProbe_Open()
for t in others:
    t.join()
while p.CallsProbe_Ending():  # the end runs once the other calls have left
    time.sleep(0.001)
print("=>", p.CallsProbeObject_Wait(obj))
"""

# An end from within its object's own work; each line printed is one
# finding. `deleted` is the refusal of a call on a deleted object.
FROM_WITHIN = PROBE + """
import time
deleted = "in method 'CallsProbeObject_Value', argument 1 of type 'CallsProbeObject const *'"
def value():
    try:
        return p.CallsProbeObject_Value(obj)
    except TypeError as e:
        return "deleted" if str(e) == deleted else repr(e)
asked = {{}}
def ask(end):
    asked["thread"] = threading.get_native_id()
    asked["answer"] = end(obj)
    asked["closed"] = p.CallsProbe_Ending() > 0
    asked["after"] = value()
class Flag:
    def __bool__(self):
        ask(END)
        return True
END = {end}
obj = p.new_CallsProbeObject()
print("=> call", {call})
while p.CallsProbe_Ending():
    time.sleep(0.001)
print("=> asked", asked["answer"], asked["closed"], asked["after"])
print("=> then", value())
if END is p.delete_CallsProbeObject:
    print("=> destroyed", p.CallsProbe_DestroyedOn() not in (asked["thread"], threading.get_native_id()),
          p.CallsProbe_RunningAtDestroy())
"""

WITHIN_CASES = {
    # a callable a call on the object runs, on the caller's thread
    "delete-in-call": ("p.delete_CallsProbeObject", "p.CallsProbeObject_Call(obj, lambda: ask(END) or 5)",
                       ["=> call 5", "=> asked None True deleted", "=> then deleted", "=> destroyed True 1"]),
    "end-in-call": ("p.CallsProbeObject_Uninitialize", "p.CallsProbeObject_Call(obj, lambda: ask(END) or 5)",
                    ["=> call 5", "=> asked None True 7", "=> then 7"]),
    # an argument's conversion, after the object's
    "delete-in-conversion": ("p.delete_CallsProbeObject", "p.CallsProbeObject_Flagged(obj, Flag())",
                             ["=> call 7", "=> asked None True deleted", "=> then deleted", "=> destroyed True 1"]),
    # a callable the object's own native thread runs (joined by its destructor)
    "delete-on-own-thread": ("p.delete_CallsProbeObject",
                             "p.CallsProbeObject_CallOnThread(obj, lambda: ask(END)) or wait_asked()",
                             ["=> call None", "=> asked None True deleted", "=> then deleted",
                              "=> destroyed True 1"]),
    "end-on-own-thread": ("p.CallsProbeObject_Uninitialize",
                          "p.CallsProbeObject_CallOnThread(obj, lambda: ask(END)) or wait_asked()",
                          ["=> call None", "=> asked None True deleted", "=> then 7"]),
}

WAIT_ASKED = """
def wait_asked():
    while "after" not in asked:
        time.sleep(0.001)
"""

# Each round: an end held in its call, then a call and a delete waiting
# behind it; whichever of the two goes first, the call finds its answer or
# the deleted object.
BEHIND = PROBE + """
import time
deleted = "in method 'CallsProbeObject_Value', argument 1 of type 'CallsProbeObject const *'"
answers = set()
def attempt(f, *args):
    try:
        answers.add(repr(f(*args)))
    except TypeError as e:
        answers.add("deleted" if str(e) == deleted else repr(e))
for _ in range(20):
    obj = p.new_CallsProbeObject()
    p.CallsProbe_Hold("CallsProbeObject_Uninitialize")
    end = threading.Thread(target=p.CallsProbeObject_Uninitialize, args=(obj,))
    end.start()
    assert p.CallsProbe_AwaitHeld(30), "the end was not held"
    behind = [threading.Thread(target=attempt, args=(p.CallsProbeObject_Value, obj)),
              threading.Thread(target=attempt, args=(p.delete_CallsProbeObject, obj))]
    for t in behind:
        t.start()
    while p.CallsProbe_Waiting() < 2:  # both behind the end
        time.sleep(0.001)
    p.CallsProbe_Let()
    for t in behind + [end]:
        t.join()
print("=>", sorted(answers))
"""


def run(script):
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stdout + child.stderr
    return [line for line in child.stdout.splitlines() if line.startswith("=> ")]


@pytest.mark.parametrize("others", [1, 4, 6])
def test_an_end_from_within_its_own_call_goes_on(others):
    assert run(WITHIN.format(others=others)) == ["=> None", "=> 1"]


@pytest.mark.parametrize("case", sorted(WITHIN_CASES))
def test_an_end_from_within_its_objects_work_runs_later_on_the_reaper(case):
    end, call, expected = WITHIN_CASES[case]
    script = FROM_WITHIN.format(end=end, call=call).replace("obj = p.new", WAIT_ASKED + "obj = p.new", 1)
    assert run(script) == expected


def test_a_call_behind_an_end_finds_a_delete_gone_by():
    [line] = run(BEHIND)
    assert set(eval(line[3:])) <= {"7", "None", "deleted"}, line


# A delete waits in the destructor of the object's second class, at an
# offset in the object; a call through that class comes meanwhile.
HALF_DESTROYED = PROBE + """
obj = p.new_CallsProbeBoth()
delete = threading.Thread(target=p.delete_CallsProbeBoth, args=(obj,))
delete.start()
assert p.CallsProbe_AwaitWaiting(1, 30), "the destructor did not start"
try:
    print("=>", p.CallsProbeSecond_Second(obj))
except TypeError as e:
    print("=>", "deleted" if "argument 1 of type 'CallsProbeSecond *'" in str(e) else repr(e))
p.CallsProbe_Open()
delete.join()
print("=> reached", p.CallsProbe_ReachedDying())
"""


def test_a_call_on_a_base_of_an_object_being_destroyed_is_refused():
    assert run(HALF_DESTROYED) == ["=> deleted", "=> reached 0"]


def test_a_release_never_reads_the_object_it_gave_back():
    # The native thread gives the last reference back before the script's
    # Release returns: read afterwards, the object is freed memory.
    assert run(PROBE + """
print("=>", p.CallsProbeCounted_Release(p.CallsProbe_NewCounted()))
""") == ["=> 1"]


VIEW = """
import os, sys
sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))
import _PyQelBufferUtility as u
import {module} as m
maker = u.new_PyQelBufferUtility()
b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 8, 8, 4)
{setup}
view = {view}
this = view if type(view).__name__ == "SwigPyObject" else view.this
def attempt(f):
    try:
        f()
        return "taken"
    except Exception as e:
        return "%s: %s" % (type(e).__name__, e)
print("=>", this.own(), attempt(lambda: this.own(True)), attempt(this.acquire), this.own())
print("=>", attempt(lambda: m.delete_{record}(view)).split(",")[0])
this.disown()
u.IImageBuffer_Release(b)
u.delete_PyQelBufferUtility(maker)
"""

# The module, what the view is read from, the view, its record's class, and
# what its delete answers: refused, or (the shared records' rule for an
# object that owns nothing) nothing done.
VIEWS = {
    # a record an object hands out
    "raw-source-info": ("_PyQelBufferUtility", "", "u.CQELImageBuffer_GetRawSrcInfo(b)", "RawSrcInfo",
                        "TypeError: in method 'delete_RawSrcInfo'"),
    # a record member's getter: a part of the record itself
    "record-member": ("_PySharedTypes", "record = m.new_Eye()", "m.Eye_center_get(record)", "PointD", "taken"),
}


@pytest.mark.parametrize("case", sorted(VIEWS))
def test_a_view_cannot_be_made_to_own_its_record(case):
    module, setup, view, record, deleted = VIEWS[case]
    refused = "ValueError: a view into another object's record cannot own it"
    assert run(VIEW.format(module=module, setup=setup, view=view, record=record)) == [
        f"=> False {refused} {refused} False", f"=> {deleted}"]


# What the script holds of a buffer is counted at the boundary, apart from
# the references modules keep: its last Release closes every object the
# answers made over the buffer, and a Release beyond the count is refused.
HOLDS = """
import os, sys
sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))
import _PyQelBufferUtility as u
import {module} as m
maker = u.new_PyQelBufferUtility()
b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, {bpp})
def attempt(f, *args):
    try:
        return f(*args)
    except TypeError as e:
        return str(e).split(",")[0]
{setup}
print("=>", u.IImageBuffer_Release(b) > 0, attempt(u.IImageBuffer_GetWidth, b), attempt(u.IImageBuffer_Release, b))
{end}
print("=>", attempt(u.IImageBuffer_GetWidth, b), attempt(u.IImageBuffer_Release, b))
u.delete_PyQelBufferUtility(maker)
"""

REFUSED = "in method 'IImageBuffer_GetWidth'", "in method 'IImageBuffer_Release'"

# The module, the buffer's bytes per pixel, what makes the module keep it,
# what makes the module give its own back.
KEEPERS = {
    "retouch": ("_PyRetouchBridge", 4, "o = m.new_PyRetouchBridge()\nm.PyRetouchBridge_SetImage(o, 1, b)",
                "m.PyRetouchBridge_ReleaseAllImage(o)\nm.PyRetouchBridge_Close(o)\nm.delete_PyRetouchBridge(o)"),
    "magic-wand": ("_PySelectionKit", 4, "o = m.new_PySelectionKit()\nm.PySelectionKit_MagicWand_Initialize(o, b, [])",
                   "m.PySelectionKit_MagicWand_Uninitialize(o)\nm.delete_PySelectionKit(o)"),
}


@pytest.mark.parametrize("case", sorted(KEEPERS))
def test_a_buffer_a_module_keeps_is_not_re_made(case):
    # Its pixels stay what the module reads: Allocate and ClearData answer
    # False and leave the buffer as it was.
    module, bpp, setup, end = KEEPERS[case]
    setup += """
print("=>", u.CQELImageBuffer_Allocate(b, 8, 8, 4), u.CQELImageBuffer_ClearData(b), u.IImageBuffer_GetWidth(b),
      u.CQELImageBuffer_GetData(b) is not None)
"""
    assert run(HOLDS.format(module=module, bpp=bpp, setup=setup, end=end))[0] == "=> False False 64 True"


def test_a_buffer_a_module_comes_to_keep_while_a_re_make_waits_is_not_re_made():
    # The re-make waits for the SetImage that holds the buffer, which then
    # keeps it: the re-make answers False, and a detection reads the pixels
    # the module was given.
    assert run(HOLDS.format(module="_PyRetouchBridge", bpp=4, end="", setup="""
import threading, time
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import _PyCallsProbe as p
o = m.new_PyRetouchBridge()
reg = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
for buffer in (reg, b):
    u.PyQelBufferUtility_SetBufferColor(maker, buffer, 255, 128, 128, 128)
answers = {}
def set_image():
    answers["set"] = m.PyRetouchBridge_SetImage(o, 1, b)
def allocate():
    answers["allocate"] = u.CQELImageBuffer_Allocate(b, 1, 1, 4)
p.CallsProbe_Hold("PyRetouchBridge_SetImage")
threads = [threading.Thread(target=set_image)]
threads[0].start()
assert p.CallsProbe_AwaitHeld(60)
threads.append(threading.Thread(target=allocate))
threads[1].start()
deadline = time.monotonic() + 60
while p.CallsProbe_Waiting() < 1 and time.monotonic() < deadline:
    time.sleep(0.001)
p.CallsProbe_Let()
for t in threads:
    t.join()
assert m.PyRetouchBridge_RegisterImageRatio(o, 1, 2, {"ImageScale": 1.0}, reg) == 0
print("=>", answers, u.IImageBuffer_GetWidth(b), sorted(m.PyRetouchBridge_Detect_AutoWB(o, 1, 2, 5000, 0)))
m.PyRetouchBridge_ReleaseAllImage(o)
m.delete_PyRetouchBridge(o)
u.IImageBuffer_Release(reg)
u.IImageBuffer_AddRef(b)
"""))[0] == "=> {'set': 0, 'allocate': False} 64 ['Tmp', 'Tnt']"


@pytest.mark.parametrize("case", sorted(KEEPERS))
def test_a_buffer_given_back_while_a_module_keeps_it_is_refused(case):
    module, bpp, setup, end = KEEPERS[case]
    assert run(HOLDS.format(module=module, bpp=bpp, setup=setup, end=end)) == [
        "=> True %s %s" % REFUSED, "=> %s %s" % REFUSED]


ONE_BUFFER = """
import os, sys
sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
b = u.PyQelBufferUtility_GetEmptyBuffer(maker, 64, 48, 4)
def attempt(f, *args):
    try:
        return f(*args)
    except TypeError as e:
        return str(e).split(",")[0]
"""


def test_each_answer_and_addref_is_a_reference_of_the_scripts_own():
    # An answer that is its argument, and an AddRef: three references, so
    # two Releases leave the buffer and every object over it usable, and the
    # third closes them all.
    assert run(ONE_BUFFER + """
import _PyRetouchBridge as m
o = m.new_PyRetouchBridge()
same = m.PyRetouchBridge_GetOverUnderExposureImage(o, b, (65535, 0, 0), (0, 0, 65535), (5, 250))
m.delete_PyRetouchBridge(o)
u.IImageBuffer_AddRef(b)
print("=>", u.IImageBuffer_Release(same), u.IImageBuffer_Release(b), u.IImageBuffer_GetWidth(same))
print("=>", u.IImageBuffer_Release(same), attempt(u.IImageBuffer_GetWidth, b), attempt(u.IImageBuffer_Release, same))
""") == ["=> 2 1 64", "=> 0 %s %s" % REFUSED]


def test_a_this_that_changes_is_read_once():
    # Each read of `this` answers the other buffer: the Release and the
    # delete give back and clear the object they read, never the other.
    assert run(ONE_BUFFER + """
other = u.PyQelBufferUtility_GetEmptyBuffer(maker, 8, 8, 4)
class Flip:
    __slots__ = ("n",)
    def __init__(self):
        self.n = 0
    @property
    def this(self):
        self.n += 1
        return (b, other)[self.n % 2 == 0]
u.IImageBuffer_AddRef(b)
print("=>", u.IImageBuffer_Release(Flip()), u.IImageBuffer_GetWidth(other), u.IImageBuffer_GetWidth(b))
u.delete_IImageBuffer(Flip())
print("=>", attempt(u.IImageBuffer_GetWidth, b), u.IImageBuffer_GetWidth(other), u.IImageBuffer_Release(other))
""") == ["=> 1 8 64", "=> in method 'IImageBuffer_GetWidth' 8 0"]


def test_a_module_gives_back_only_what_the_script_holds():
    # A module's give-back (the title text's ReleaseBuffer) is one of the
    # script's references: the script's last closes its objects (given back
    # again, a closed object is a null buffer, which the module ignores).
    assert run(ONE_BUFFER + """
import _PyJexTitleText as m
o = m.new_JexTitleText()
u.IImageBuffer_AddRef(b)
print("=>", m.JexTitleText_ReleaseBuffer(o, b), u.IImageBuffer_GetWidth(b))
print("=>", m.JexTitleText_ReleaseBuffer(o, b), attempt(u.IImageBuffer_GetWidth, b),
      attempt(m.JexTitleText_ReleaseBuffer, o, b))
m.delete_JexTitleText(o)
""") == ["=> None 64", "=> None in method 'IImageBuffer_GetWidth' None"]


# Reads of a record member's buffer, many times over: the objects the
# script lets go are freed (the interpreter's blocks stay where they were),
# while those it still holds close with the buffer's last Release.
MEMBER_READS = """
import gc, os, sys, tempfile
sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))
sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
def blocks_a_read(read, n=50000):
    for _ in range(1000):
        read()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(n):
        read()
    gc.collect()
    return (sys.getallocatedblocks() - before) / n
{body}
"""


def test_a_member_buffer_read_again_and_again_keeps_nothing():
    # A thumbnail record's buffer, which its manager owns and frees.
    assert run(MEMBER_READS.format(body="""
import _PyCatalogStore as cs, _PyCodecBridge as cb
store = cs.new_PyCatalogStore(1)
assert cs.PyCatalogStore_CreateDB(store, os.path.join(tempfile.mkdtemp(), "Thumbs.db"), 1) == 1
enc = cb.CreateEncodeBuffer(16)
assert cs.PyCatalogStore_UpdateThumbnailEx(store, {3: ("c", 1, 2, "q", enc)}) == 1
mgr = cs.PyCatalogStore_GetThumbnail(store, [3])
info = cs.PyThumbnailInfoMgr_GetThumbnailInfo(mgr, 3)
print("=>", blocks_a_read(lambda: cs.PyThumbnailInfo_pIEncodeBuffer_get(info)) < 0.01,
      cb.IEncodeBuffer_GetSize(cs.PyThumbnailInfo_pIEncodeBuffer_get(info)))
cs.PyCatalogStore_FreePyThumbnailInfoMgr(store, mgr)
cb.IEncodeBuffer_Release(enc)
cs.delete_PyCatalogStore(store)
""")) == ["=> True 16"]


def test_a_member_buffer_released_closes_the_reads_still_held():
    # The probe's record holds its object for the script: after many reads,
    # the script's Release closes each read it still holds.
    assert run(MEMBER_READS.format(body="""
import _PyCallsProbe as p
record = p.CallsProbe_NewRecord()
print("=>", blocks_a_read(lambda: p.CallsProbeRecord_pCounted_get(record)) < 0.01)
held = [p.CallsProbeRecord_pCounted_get(record) for _ in range(3)]
p.CallsProbeRecord_pCounted_get(record)
def attempt(obj):
    try:
        return p.CallsProbeCounted_AddRef(obj)
    except TypeError as e:
        return str(e).split(",")[0]
print("=>", p.CallsProbeCounted_Release(held[1]), [attempt(obj) for obj in held])
p.delete_CallsProbeRecord(record)
""")) == ["=> True", "=> 0 %s" % (["in method 'CallsProbeCounted_AddRef'"] * 3)]
