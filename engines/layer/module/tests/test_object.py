"""The layer module's object: its two plug-ins, GetEmptyLayer, the missing
engine's answers, the lifecycle and the forwarding rule's lock, in private
trees."""

import pytest

from conftest import ASSERT_ENGINE, E_FAIL, E_POINTER

EMPTY_LAYER = """
o = cs.new_PyCanvasStack()
b = cs.PyCanvasStack_GetEmptyLayer(o, {args})
if b is None:
    print("layer None")
else:
    w, h, bpp = cb.IImageBuffer_GetWidth(b), cb.IImageBuffer_GetHeight(b), cb.IImageBuffer_GetBytesPerPixel(b)
    data = ctypes.string_at(int(cb.CQELImageBuffer_GetData(b)), w * h * bpp)
    print("layer", w, h, bpp, len(data), set(data), b.own())
    cb.IImageBuffer_Release(b)
cs.delete_PyCanvasStack(o)
"""


def test_missing_engine_prints_once_and_answers_e_fail(tree):
    t = tree(engine=None)
    out, _ = t.run("""
        o = cs.new_PyCanvasStack()
        print()
        print("merge", cs.PyCanvasStack_Merge(o, None, None, None))
        print("selection", cs.PyCanvasStack_Selection(o, None, None))
        cs.delete_PyCanvasStack(o)
    """)
    assert out.count(ASSERT_ENGINE) == 1
    assert ASSERT_ENGINE + "\n" in out  # left open: the script's print ended the line
    assert f"merge {E_FAIL}" in out and f"selection {E_FAIL}" in out


def test_engine_without_text_editor_prints_nothing(tree):
    out, _ = tree(engine="fake_dorvik.so").run("""
        o = cs.new_PyCanvasStack()
        print("merge", cs.PyCanvasStack_Merge(o, None, None, None))
        cs.delete_PyCanvasStack(o)
    """, VX_FAKE_DORVIK_NO_EDITOR="1")
    assert out == "merge 0\n"


@pytest.mark.parametrize("args, call", [
    ("4, 3, 4", "allocateImageBuffer 4 3 4"),
    ("4, 3, 4, True", "allocateImageBuffer 4 3 4"),
    ("4, 3, 4, 1", "allocateImageBuffer 4 3 4"),
    ("4, 3, 4, False", "allocateFileMappingBuffer 4 3 4"),
])
def test_empty_layer_through_either_allocator_call(tree, args, call):
    t = tree(engine="fake_dorvik.so", allocator="fake_layer_allocator.so")
    out, _ = t.run(EMPTY_LAYER.format(args=args))
    assert out.splitlines() == ["layer 4 3 4 48 {0} False"]
    assert t.life_lines() == [call, "allocator deleted", "engine deleted"]


def test_empty_layer_from_the_staged_allocator(tree):
    out, _ = tree().run("import ctypes\n" + EMPTY_LAYER.format(args="5, 2, 1, False"))
    assert out.splitlines() == ["layer 5 2 1 10 {0} False"]


@pytest.mark.parametrize("allocator, expected", [
    (None, ""),
    ("failing_allocator.so",
     "[Assert] m_pBufferAllocator->allocateImageBuffer(pBuffer, (uint)nWidth, (uint)nHeight, (uint)nBPP, 0) , "
     "Error! hr=82000002\n"),
    ("fake_layer_allocator_no_factory.so", ""),
])
def test_empty_layer_without_a_buffer_is_none(tree, allocator, expected):
    out, _ = tree(allocator=allocator).run("import ctypes\n" + EMPTY_LAYER.format(args="4, 3, 4"))
    assert out == expected + "layer None\n"


def test_empty_layer_failing_second_call_line(tree):
    out, _ = tree(allocator="failing_allocator.so").run("import ctypes\n" + EMPTY_LAYER.format(args="4, 3, 4, 0"))
    assert out == ("[Assert] m_pBufferAllocator->allocateFileMappingBuffer(pBuffer, (uint)nWidth, (uint)nHeight, "
                   "(uint)nBPP, 0) , Error! hr=82000002\nlayer None\n")


@pytest.mark.parametrize("args, error", [
    ((4, 3), "NotImplementedError: Wrong number of arguments for overloaded function 'PyCanvasStack_GetEmptyLayer'.\n"
             "  Possible C/C++ prototypes are:\n    GetEmptyLayer(int,int,int,bool)\n    GetEmptyLayer(int,int,int)\n"),
    ((4, 3, 4, True, 1), "NotImplementedError: Wrong number of arguments for overloaded function"),
    ((4, 3, 2.5), "TypeError: in method 'PyCanvasStack_GetEmptyLayer', argument 4 of type 'int'"),
    ((2147483648, 3, 4), "OverflowError: in method 'PyCanvasStack_GetEmptyLayer', argument 2 of type 'int'"),
    ((4, 3, 4, "x"), "TypeError: in method 'PyCanvasStack_GetEmptyLayer', argument 5 of type 'bool'"),
])
def test_empty_layer_argument_errors(cs, args, error):
    o = cs.new_PyCanvasStack()
    try:
        with pytest.raises(Exception) as caught:
            cs.PyCanvasStack_GetEmptyLayer(o, *args)
        assert f"{caught.type.__name__}: {caught.value}".startswith(error)
    finally:
        cs.delete_PyCanvasStack(o)


def test_constructor_takes_no_arguments(cs):
    with pytest.raises(TypeError, match="new_PyCanvasStack"):
        cs.new_PyCanvasStack(1)


def test_delete_leaves_nothing_owned_and_frees_allocator_before_engine(tree):
    t = tree(engine="fake_dorvik.so", allocator="fake_layer_allocator.so")
    out, err = t.run("""
        o = cs.new_PyCanvasStack()
        print(o.own())
        cs.delete_PyCanvasStack(o)
        print(o.own())
        del o
        print("after")
    """, QEL_DumpMsg="1")
    assert out.splitlines() == ["True", "False", "after"]
    assert t.life_lines() == ["allocator deleted", "engine deleted"]
    lines = [line for line in err.splitlines() if "FUNCTION : " in line or "BufferAllocator" in line]
    assert [line[line.index("FUNCTION") if "FUNCTION" in line else line.index("free"):] for line in lines] == [
        "FUNCTION : PyCanvasStack::PyCanvasStack()() entry",
        "FUNCTION : PyCanvasStack::PyCanvasStack()() end",
        "FUNCTION : virtual PyCanvasStack::~PyCanvasStack()() entry",
        "free BufferAllocator",
        "FUNCTION : virtual PyCanvasStack::~PyCanvasStack()() end",
    ]


def test_debug_lines_stay_off_by_default(tree):
    _, err = tree().run("cs.delete_PyCanvasStack(cs.new_PyCanvasStack())", QEL_DumpMsg="0")
    assert "FUNCTION : " not in err


@pytest.mark.parametrize("allocator, line", [
    ("fake_layer_allocator_no_factory.so", "get CREATEVXBUFFERALLOCATOR fail"),
    ("fake_layer_allocator_null.so", "Create Buffer Allocator instance fail"),
    (None, "load Buffer Allocator dll fail"),
])
def test_allocator_failure_lines(tree, allocator, line):
    _, err = tree(allocator=allocator).run("o = cs.new_PyCanvasStack()\ncs.delete_PyCanvasStack(o)",
                                           QEL_DumpMsg="1")
    assert sum(text.endswith(line) for text in err.splitlines()) == 1


def test_forwarding_lock_and_answer(tree):
    out, _ = tree(engine="fake_dorvik.so").run("""
        FAKE.FakeDorvik_SetAnswer(0, 4, ctypes.c_longlong(-2147024809))
        o = cs.new_PyCanvasStack()
        print(cs.PyCanvasStack_Merge(o, None, None, None))
        print(cs.PyCanvasStack_Selection(o, None, None))
        cs.delete_PyCanvasStack(o)
        for line in fake_log():
            print(line)
    """)
    assert out.splitlines() == [
        "-2147024809",
        "0",
        "engine 4 Merge gil=0 args=null|null|null",
        "engine 0 Selection gil=1 args=null|null",
    ]


def test_staged_engine_refuses_null_records(tree):
    out, _ = tree().run("""
        o = cs.new_PyCanvasStack()
        print()
        print("result", cs.PyCanvasStack_Selection(o, None, None), cs.PyCanvasStack_Merge(o, None, None, None))
        cs.delete_PyCanvasStack(o)
    """)
    # The engine writes its own debug lines to standard output.
    assert out.rstrip().endswith(f"result {E_POINTER} {E_POINTER}")
