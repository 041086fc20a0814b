"""The clone tool: patches cloned through the staged photo engine, and the
records, refusals and engine object seen through the photo-engine stand-in."""

import pytest

from conftest import script, E_FAIL, E_INVALIDARG, E_POINTER, UNUSED_TOOL_LINES

# 64 x 48 source and target, a source patch masked whole, and the pixels a
# clone changed.
PICTURES = """
W, H = 64, 48

def full_mask(rect):
    l, t, r, b = rect
    return make(W, H, 1, bytes(255 if l <= x < r and t <= y < b else 0 for y in range(H) for x in range(W)))

def changed(before, after):
    return {(i // 4 % W, i // 4 // W) for i in range(len(after)) if after[i] != before[i]}

def inside(rect):
    l, t, r, b = rect
    return {(x, y) for y in range(t, b) for x in range(l, r)}

SOURCE, TARGET = (8, 6, 24, 22), (40, 20, 56, 36)
target_before = bytes((x * 3 + y) % 256 for y in range(H) for x in range(W) for _ in range(4))
"""


def test_clone_through_the_staged_engine(tree, photo_crop):
    out = tree.run(script(photo_crop, PICTURES, """
        obj = et.new_PyEditToolkit()
        source, source_pixels = make_photo(W, H)
        source_mask, target_mask = full_mask(SOURCE), make(W, H, 1)
        for mode in (0, 2):
            target = make(W, H, 4, target_before)
            print(et.CloneWrapper_Clone(obj, W, H, SOURCE, source, source_mask, TARGET, target, target_mask, mode))
            after = pixels(target)
            print(changed(target_before, after) <= inside(TARGET), len(changed(target_before, after)) > 128)
            if mode == 0:  # copied through the mask: the source patch itself
                patch = lambda data, rect: [data[(y * W + x) * 4:(y * W + x) * 4 + 3] for x, y in sorted(inside(rect))]
                print(patch(after, TARGET) == patch(source_pixels, SOURCE))
            release(target)

        # No usable source patch (a list, a 3-tuple) or no usable size: refused
        # and the target left as it was.
        for width, rect in ((W, list(SOURCE)), (W, SOURCE[:3]), (0, SOURCE)):
            target = make(W, H, 4, target_before)
            print(et.CloneWrapper_Clone(obj, width, H, rect, source, source_mask, TARGET, target, target_mask, 1),
                  pixels(target) == target_before)
            release(target)
        release(source, source_mask, target_mask)
        et.delete_PyEditToolkit(obj)
    """))
    assert out.splitlines() == ["0", "True True", "True", "0", "True True"] + \
        [f"{E_FAIL} True"] * 2 + [f"{E_INVALIDARG} True"] + UNUSED_TOOL_LINES.splitlines()


@pytest.mark.parametrize("args, result, calls", [
    # The target mask None: nothing is called, nothing changes.
    ("W, H, SOURCE, source, mask, TARGET, target, None, 1", 0, ""),
    ("W, H, SOURCE, source, mask, TARGET, target, mask, 7", 0,
     "SetImageSize(64,48) SetCloneImage(8,6,24,22|0,0,0,0|256|0|8,6,24,22|64|256) "
     "GetCloneImage(40,20,56,36|0,0,64,48|256|0|40,20,56,36|64|0|1)"),
    ("W, H, SOURCE, source, mask, TARGET, target, mask, 3", 0, "|3)"),
    ("W, H, SOURCE, source, mask, TARGET, target, mask, -1", 0, "|1)"),
    # A source rectangle that is no 4-tuple: the engine refuses the source,
    # and the paste is not asked for (it would clear the target patch).
    ("W, H, (8, 6, 24), source, mask, TARGET, target, mask, 2", E_FAIL, "SetCloneImage(0,0,0,0|"),
    ("W, H, list(SOURCE), source, mask, TARGET, target, mask, 2", E_FAIL, "SetCloneImage(0,0,0,0|"),
    # Geometry the engine would read or write past a buffer with.
    ("W, H, SOURCE, source, mask, (60, 40, 80, 60), target, mask, 1", E_INVALIDARG, ""),
    ("W, H, (-1, 0, 8, 8), source, mask, TARGET, target, mask, 1", E_INVALIDARG, ""),
    ("W + 1, H, SOURCE, source, mask, TARGET, target, mask, 1", E_INVALIDARG, ""),
    ("W, H, SOURCE, source, mask, TARGET, target, small_mask, 1", E_INVALIDARG, ""),
    ("W, H, SOURCE, source, mask, TARGET, deep, mask, 1", E_INVALIDARG, ""),
    # An empty rectangle inside the buffer is the engine's to refuse.
    ("W, H, SOURCE, source, mask, (56, 20, 40, 36), target, mask, 1", E_INVALIDARG, "GetCloneImage(56,20,40,36|"),
], ids=["no-target-mask", "mode-7", "mode-3", "mode-negative", "three-tuple", "list", "target-outside",
        "source-negative", "wider-than-target", "small-mask", "deep-target", "empty-target"])
def test_clone_records_and_refusals(tree, args, result, calls):
    tree.use_fake_ambrel()
    out = tree.run(script(PICTURES, f"""
        obj = et.new_PyEditToolkit()
        source, target = make(W, H, 4), make(W, H, 4, target_before)
        mask, small_mask, deep = full_mask(SOURCE), make(W, H // 2, 1), make(W, H, 8)
        fake.calls()
        print(et.CloneWrapper_Clone(obj, {args}))
        print(fake.calls())
        print(pixels(target) == target_before)
        release(source, target, mask, small_mask, deep)
        et.delete_PyEditToolkit(obj)
    """))
    code, seen, same = out.splitlines()[:3]
    assert int(code) == result
    assert calls in seen if calls else seen == ""
    assert result != E_FAIL or "GetCloneImage" not in seen
    assert same == "True"


def test_clone_engine_object(tree):
    # Made by the first clone and kept; deleted before the library closes.
    tree.use_fake_ambrel()
    out = tree.run(script(PICTURES, """
        obj = et.new_PyEditToolkit()
        source, mask = make(W, H, 4), full_mask(SOURCE)
        made = fake.Created()
        for _ in range(2):
            et.CloneWrapper_Clone(obj, W, H, SOURCE, source, mask, TARGET, source, mask, 1)
        print(fake.Created() - made, fake.Live())
        et.delete_PyEditToolkit(obj)
        print(fake.Live())

        alone = et.new_CloneWrapper()
        print(et.CloneWrapper_Clone(alone, W, H, SOURCE, source, mask, TARGET, source, mask, 1))
        print(et.AmbrelLoader_LoadAmbrel(alone), et.CloneWrapper_Clone(alone, W, H, SOURCE, source, mask, TARGET,
                                                                        source, mask, 1), fake.Live())
        et.delete_CloneWrapper(alone)
        print(fake.Live())
        release(source, mask)
    """), debug=True)
    assert out == f"1 2\n{UNUSED_TOOL_LINES}0\n{E_POINTER}\n0 0 2\n0\n"
    assert "[m_fnLoadClone] Ambrel not load yet" in tree.debug_lines
