"""Two script threads on one selection object, and its deletion while a
mask conversion runs. The conversions, the compressed masks and the mask
correction give the interpreter lock up while they work; a call that
another thread makes meanwhile is refused with its failure answer (E_FAIL,
or None) and touches nothing, and a deletion waits for the running call.
Each case runs in an interpreter of its own, so that a crash or a hang
fails its own case only."""

import os
import sys
import textwrap

import pytest

from conftest import E_FAIL

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from script_threads import run_case  # noqa: E402

PRELUDE = """
import _PySelectionKit as sk
import _PyBufferScriptProbe as probe
E_FAIL = {E_FAIL}
W, H = {W}, {H}
kit = sk.new_PySelectionKit()
helper = sk.new_PySelectionKit()  # makes and reads buffers while `kit` is busy
_cleanups.append(lambda: sk.delete_PySelectionKit(helper))

def make(points):
    buffer = sk.PySelectionKit_Selection_PointToMask(helper, points or [(-1, -1, -1)], W, H, False)
    assert buffer is not None
    return buffer

def content(value):
    # A buffer's bytes; any other answer as it is.
    if value is None or isinstance(value, (dict, int)):
        return value
    size = (probe.IImageBuffer_GetWidth(value) * probe.IImageBuffer_GetHeight(value)
            * probe.IImageBuffer_GetBytesPerPixel(value))
    data = probe.peek(probe.CQELImageBuffer_GetData(value), size)
    probe.IImageBuffer_Release(value)
    return data

def busy():
    # Clearing a lasso that holds no points answers S_OK; E_FAIL only while
    # another call runs.
    return sk.PySelectionKit_BasicLasso_ClearSelection(kit) == E_FAIL
"""

RUNS = "[(x % 50, y, 7 + x % 5) for y in range(0, H, 2) for x in range(0, W - 12, 17)]"

# The calls that lock a buffer the script hands them, each with its
# arguments after the object.
LOCKING = {
    "mask to point": "Selection_MaskToPoint(kit, mask, True)",
    "compress": "CompressMask(kit, mask, 0)",
    "correction": "Selection_MaskCorrection(kit, mask, {'CrpRte': {'RtAgl': 0.0, 'CrpRct': (2, 2, W - 4, H - 4)}})",
}

# Calls of every kind on the object, each with its answer while another
# thread's call runs; the last-error calls are the calling thread's own and
# never refused.
CALLS = [
    ("Uninitialize(kit)", E_FAIL),
    ("Selection_MaskToPoint(kit, other)", None),
    ("Selection_PointToMask(kit, [(0, 0, 3)], W, H, False)", None),
    ("Selection_MaskCorrection(kit, other, {})", None),
    ("CompressMask(kit, other, 0)", None),
    ("DeCompressMask(kit, b'', 4, 4, 1, 1)", None),
    ("Selection_Initialize(kit, other, [])", E_FAIL),
    ("Selection_Undo(kit, 1)", E_FAIL),
    ("MagicWand_Initialize(kit, other, [])", E_FAIL),
    ("MagicWand_Apply(kit, 1, 1, 0.2, True, True, 0, True)", None),
    ("MagLasso_StartSelection(kit, 1, 1, True)", E_FAIL),
    ("BasicLasso_Initialize(kit, [], W, H)", E_FAIL),
    ("BasicLasso_EndSelection(kit, 0)", None),
    ("AlphaMat_Confirm(kit)", E_FAIL),
    ("AlphaMat_GetConfirmedMask(kit)", None),
    ("Manual_Initialize(kit, [], W, H)", E_FAIL),
    ("Manual_UpdateStroke(kit, [(1, 1)], 2, True, True, False)", None),
    ("GetLastErrorHr(kit)", 0),
    ("Close(kit)", 0),
]


def run(app_dir, code, width=96, height=64):
    return run_case(app_dir, PRELUDE.format(E_FAIL=E_FAIL, W=width, H=height) + textwrap.dedent(code))


@pytest.mark.parametrize("call", LOCKING.values(), ids=LOCKING.keys())
def test_calls_and_deletion_while_a_conversion_runs(app_dir, call):
    """The script holds the mask's own lock, so the conversion waits for it
    inside the object, without the interpreter lock, until it is let go."""
    calls = "[" + ", ".join(f"sk.PySelectionKit_{c}" for c, _ in CALLS) + "]"
    out = run(app_dir, f"""
        mask, other = make({RUNS}), make([(1, 1, 4)])
        alone = content(sk.PySelectionKit_{call})
        let_go = hold_lock(mask)
        answers = []
        def convert():
            # The busy probe is a call of its own: a conversion that came
            # while it ran was refused, and is asked again until it is inside.
            for _ in range(10000):
                answer = content(sk.PySelectionKit_{call})
                if answer is not None:
                    break
                time.sleep(0.001)
            answers.append(answer)
        worker = start(convert)
        inside = await_busy()
        refused = [content(answer) for answer in {calls}]
        deleter, waited = deletion(lambda: sk.delete_PySelectionKit(kit))
        let_go()
        worker.join(30)
        deleter.join(30)
        for buffer in (mask, other):
            probe.IImageBuffer_Release(buffer)
        result([inside, refused, waited, alone is not None and answers == [alone],
                worker.is_alive() or deleter.is_alive(), deleted(lambda: sk.PySelectionKit_Close(kit), "PySelectionKit *")])
    """)
    inside, refused, waited, same, hung, after = out
    assert inside
    assert refused == [answer for _, answer in CALLS]
    assert waited and same and not hung and after


def test_two_threads_and_a_deletion_on_new_masks(app_dir):
    """Masks drawn from runs and unpacked from blocks on two threads, each
    making its own buffer, then the object deleted while masks are drawn:
    every answer is the call's own or the busy one."""
    out = run(app_dir, f"""
        runs = {RUNS}
        alone = content(sk.PySelectionKit_Selection_PointToMask(kit, runs, W, H, False))
        source = make(runs)
        packed = sk.PySelectionKit_CompressMask(helper, source, 0)["maskData"]
        probe.IImageBuffer_Release(source)
        seen = set()
        def draws():
            for _ in range(60):
                seen.add(("draw", content(sk.PySelectionKit_Selection_PointToMask(kit, runs, W, H, False))
                          in (alone, None)))
        def unpacks():
            for _ in range(60):
                seen.add(("unpack", content(sk.PySelectionKit_DeCompressMask(kit, *packed)) in (alone, None)))
                source = make(runs)
                answer = sk.PySelectionKit_CompressMask(kit, source, 0)
                probe.IImageBuffer_Release(source)
                seen.add(("pack", answer is None or answer["maskData"] == packed))
        threads = [start(draws), start(unpacks)]
        for thread in threads:
            thread.join(30)
        hung = any(thread.is_alive() for thread in threads)
        again = content(sk.PySelectionKit_Selection_PointToMask(kit, runs, W, H, False)) == alone
        draw = lambda: content(sk.PySelectionKit_Selection_PointToMask(kit, runs, W, H, False))
        worker, ends = until_deleted(draw, lambda answer: answer in (alone, None))
        delete_during(lambda: sk.delete_PySelectionKit(kit))
        worker.join(30)
        result([sorted(seen), hung, again, worker.is_alive(), ends[-1:], all(ends[:-1])])
    """, width=2000, height=1500)
    seen, hung, again, alive, last, earlier = out
    assert seen == [("draw", True), ("pack", True), ("unpack", True)]
    assert not hung and again and not alive
    assert last == ["deleted"] and earlier
