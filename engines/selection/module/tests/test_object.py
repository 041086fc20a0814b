"""The PySelectionKit object: plug-in loading, destruction, the per-thread
last error and the script table."""


import ctypes

import pytest



TABLE = (
    ["TLSErrorCode_hr_set", "TLSErrorCode_hr_get", "new_TLSErrorCode", "delete_TLSErrorCode",
     "TLSErrorCode_swigregister", "TLSErrorCode_swiginit", "new_PySelectionKit", "delete_PySelectionKit"]
    + ["PySelectionKit_" + n for n in (
        "Uninitialize Open Close GetLastErrorHr Selection_MaskToPoint Selection_PointToMask "
        "Selection_MaskCorrection Selection_Initialize Selection_Uninitialize Selection_MagicSelect "
        "Selection_ClearStrokeHistory Selection_Undo Selection_Redo MagicWand_Initialize "
        "MagicWand_Uninitialize MagicWand_Apply MagLasso_Initialize MagLasso_Uninitialize "
        "MagLasso_StartSelection MagLasso_EndSelection MagLasso_MouseMove MagLasso_AddEndControlPoint "
        "MagLasso_DeleteEndControlPoint MagLasso_ClearSelection MagLasso_CloseBoundary "
        "MagLasso_GetEditPointFromCursor MagLasso_InsertControlPointToBoundary MagLasso_DeleteControlPoint "
        "MagLasso_StartMoveControl MagLasso_SetMoveDestination MagLasso_EndMoveControl MagLasso_GetLassoPoints "
        "BasicLasso_Initialize BasicLasso_Uninitialize BasicLasso_StartSelection BasicLasso_EndSelection "
        "BasicLasso_ClearSelection BasicLasso_GetLassoPoints AlphaMat_Initialize AlphaMat_Uninitialize "
        "AlphaMat_StartStroke AlphaMat_UpdateStroke AlphaMat_EndStroke AlphaMat_Undo AlphaMat_Redo "
        "AlphaMat_UpdateViewROIImages AlphaMat_Commit AlphaMat_Confirm AlphaMat_GetConfirmedResult "
        "AlphaMat_GetConfirmedMask AlphaMat_GetForeBufferROI AlphaMat_SetForeBufferROI AlphaMat_UpdateFastBG "
        "Manual_Initialize Manual_Uninitialize Manual_UpdateStroke CompressMask DeCompressMask").split()]
    + ["PySelectionKit_swigregister", "PySelectionKit_swiginit"])

DESTRUCTION = "".join(
    f"[Assert]FUNCTION : file:  , Null Pointer : m_p{obj}\n"
    f"[Assert] m_{tool}.Uninitialize(&m_KeltoLoader) , Error! hr=80004003\n"
    for tool, obj in (("MagneticLasso", "MagneticLasso"), ("MagicSelection", "MagicSelection"),
                      ("AlphaMatting", "AlphaMatting"), ("MagicWand", "MagicWand")))


def test_table_lists_the_functions_in_order(sk):
    assert len(TABLE) == 68
    assert [n for n in vars(sk) if n in set(TABLE)] == TABLE


def test_object_with_both_plugins_round_trips_last_error(tree):
    out = tree()("""
        obj = sk.new_PySelectionKit()
        assert sk.PySelectionKit_Open(obj) == 0
        assert sk.PySelectionKit_GetLastErrorHr(obj) == 0
        assert sk.PySelectionKit_Close(obj) == 0
        buf = sk.PySelectionKit_DeCompressMask(obj, b"", 5, 4, 1, 1)
        assert buf is not None  # the allocator is there
        import _PyCodecBridge as cb
        assert (cb.IImageBuffer_GetWidth(buf), cb.IImageBuffer_GetHeight(buf)) == (5, 4)
        cb.IImageBuffer_Release(buf)
        print("uninit", sk.PySelectionKit_Uninitialize(obj))
        print("after", sk.PySelectionKit_DeCompressMask(obj, b"", 5, 4, 1, 1))
        sk.PySelectionKit_Uninitialize(obj)
        sk.delete_PySelectionKit(obj)
    """)
    # The first Uninitialize gives the tools' (unused) objects back; the
    # second and the destructor free nothing twice.
    assert out == DESTRUCTION + "uninit 0\nafter None\n" + DESTRUCTION * 2


@pytest.mark.parametrize("allocator, kelto, printed", [
    (None, "Kelto.so", ""),
    ("VxBufferAllocator.so", None,
     "[Assert]FUNCTION : file:  , Null Pointer : m_hKeltoLibrary\n[Assert] m_fnLoadKelto() , Error! hr=80004003\n"),
    ("VxBufferAllocator.so", "fake_kelto_no_release.so",
     "[Assert]FUNCTION : file:  , Null Pointer : m_pKeltoReleaseKeltoObject\n"
     "[Assert] m_fnLoadKelto() , Error! hr=80004003\n"),
])
def test_missing_plugin_leaves_a_usable_object(tree, allocator, kelto, printed):
    out = tree(allocator=allocator, kelto=kelto)("""
        obj = sk.new_PySelectionKit()
        print("made")
        buf = sk.PySelectionKit_DeCompressMask(obj, b"", 2, 2, 1, 1)
        print("buffer", buf is not None)
        if buf is not None:
            import _PyCodecBridge as cb
            cb.IImageBuffer_Release(buf)
        print("compress", sk.PySelectionKit_CompressMask(obj, None, 0))
        sk.delete_PySelectionKit(obj)
    """)
    has_allocator = allocator is not None
    assert out == printed + f"made\nbuffer {has_allocator}\ncompress None\n" + DESTRUCTION


def test_failing_allocator_sets_the_thread_last_error(tree):
    out = tree(allocator="failing_allocator.so")("""
        import os, threading, time
        tasks = len(os.listdir("/proc/self/task"))
        obj = sk.new_PySelectionKit()
        seen = {}
        def fail():
            seen["fresh"] = sk.PySelectionKit_GetLastErrorHr(obj)
            seen["result"] = sk.PySelectionKit_DeCompressMask(obj, b"", 4, 4, 1, 0)
            seen["code"] = sk.PySelectionKit_GetLastErrorHr(obj)
            sk.PySelectionKit_Close(obj)
            seen["closed"] = sk.PySelectionKit_GetLastErrorHr(obj)
        t = threading.Thread(target=fail)
        t.start(); t.join()
        print(seen["fresh"], seen["result"], hex(seen["code"] & 0xFFFFFFFF), seen["closed"])
        print("main", sk.PySelectionKit_GetLastErrorHr(obj))
        # Threads that store a code and end without Close leave nothing behind.
        def store():
            sk.PySelectionKit_DeCompressMask(obj, b"", 1, 1, 1, 0)
        for _ in range(1000):
            t = threading.Thread(target=store)
            t.start(); t.join()
        sk.delete_PySelectionKit(obj)
        # join() returns before a thread's own exit frees its cell; the leak
        # check at exit must not meet a thread still on its way out.
        deadline = time.monotonic() + 60
        while len(os.listdir("/proc/self/task")) > tasks and time.monotonic() < deadline:
            time.sleep(0.01)
    """)
    assert out.startswith("0 None 0x82000002 0\nmain 0\n")


def test_argument_errors(sk, kit, cb, buffers):
    with pytest.raises(TypeError) as err:
        sk.PySelectionKit_Uninitialize(None)
    assert str(err.value) == "in method 'PySelectionKit_Uninitialize', argument 1 of type 'PySelectionKit *'"
    with pytest.raises(OverflowError) as err:
        sk.PySelectionKit_Selection_Undo(kit, 2147483648)
    assert str(err.value) == "in method 'PySelectionKit_Selection_Undo', argument 2 of type 'int'"
    with pytest.raises(TypeError):
        sk.PySelectionKit_Selection_Undo(kit, "a")
    with pytest.raises(TypeError) as err:
        sk.PySelectionKit_CompressMask(kit, kit, 0)
    assert str(err.value) == "in method 'PySelectionKit_CompressMask', argument 2 of type 'CQELImageBuffer *'"
    buf = cb.new_CQELImageBuffer()  # the codec module's own buffer
    buf.disown()
    assert cb.CQELImageBuffer_Allocate(buf, 2, 1, 1)
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), b"\x00\xff", 2)
    with pytest.raises(NotImplementedError) as err:
        sk.PySelectionKit_Selection_MaskToPoint(kit, buf, False, 1)
    assert str(err.value) == (
        "Wrong number of arguments for overloaded function 'PySelectionKit_Selection_MaskToPoint'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    Selection_MaskToPoint(CQELImageBuffer *,bool)\n"
        "    Selection_MaskToPoint(CQELImageBuffer *)\n")
    # The defaulted form is the one with False; a buffer of the codec
    # module is this module's buffer type.
    assert sk.PySelectionKit_Selection_MaskToPoint(kit, buf) == sk.PySelectionKit_Selection_MaskToPoint(kit, buf, False)
    assert sk.PySelectionKit_Selection_MaskToPoint(kit, buf)["lstLine"] == [(1, 0, 1)]
    assert sk.PySelectionKit_Selection_MaskToPoint(kit, None) is None
    buffers.release(buf)


def test_a_deleted_object_is_refused(sk):
    """Deletion ends the handle: a later call and a second deletion are
    refused as a null object is (TypeError), never reaching freed memory."""
    obj = sk.new_PySelectionKit()
    sk.delete_PySelectionKit(obj)
    for call in (lambda: sk.PySelectionKit_MagicWand_Uninitialize(obj),
                 lambda: sk.PySelectionKit_MagicWand_Apply(obj, 1, 1, 0.2, True, False, 0, True),
                 lambda: sk.PySelectionKit_DeCompressMask(obj, b"", 2, 2, 1, 1),
                 lambda: sk.delete_PySelectionKit(obj)):
        with pytest.raises(TypeError):
            call()
