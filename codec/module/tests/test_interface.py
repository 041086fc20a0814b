"""The module's constants, read-only variables, records and argument checks."""

import ctypes
import re

import pytest


def test_constants_and_read_only_variables(cb):
    assert (cb.BUFFER_ALLOCATE_TYPE_BYTE, cb.BUFFER_ALLOCATE_TYPE_PLANAR) == (0, 2)
    assert cb.GAMMA_MAX_CAPACITY == 65536
    assert [cb.Custom, cb.sRGB, cb.ProPhotoRGB, cb.AdobeRGB, cb.AppleRGB, cb.CIERGB,
            cb.SMPTERGB, cb.WideGamutRGB] == list(range(8))
    assert (cb.Vx_ICM_INTENT_MATCH, cb.Vx_GAMMA_TYPE_ARRAY, cb.Vx_BIT_RGB_16BIT,
            cb.Vx_CHANNEL_ORDER_UNKNOWN, cb.CMM_GAMMA_TABLE_SRGB) == (3, 1, 8, 1, 3)
    assert [getattr(cb.cvar, "Vx_PIXEL_%dBYTES" % n) for n in (1, 3, 4, 6, 8)] == [1, 3, 4, 6, 8]
    matrix = cb.cvar.CM_WideGamutRGB_XYZ2RGB_D50
    assert "double (*)[3]" in repr(matrix)
    assert list((ctypes.c_double * 9).from_address(int(matrix)))[-1] == 1.2884099
    with pytest.raises(AttributeError, match="Variable Bradford_MA is read-only."):
        cb.cvar.Bradford_MA = cb.cvar.Bradford_MA_INV
    assert cb.GetTickCount() > 0


def test_error_record(cb):
    record = cb.new_TLSErrorCode()
    assert cb.TLSErrorCode_hr_get(record) == 0
    cb.TLSErrorCode_hr_set(record, -2113929216)
    assert cb.TLSErrorCode_hr_get(record) == -2113929216
    cb.delete_TLSErrorCode(record)


def test_argument_checks(cb, bridge):
    cases = [
        (lambda: cb.PyCodecBridge_Decode(bridge, b"/tmp/x.jpg", {}),
         TypeError, "argument 2 of type 'WCHAR const *'"),
        (lambda: cb.PyCodecBridge_GetThumbnail(bridge, "", "x", 1, 0, "jpeg", 1, 1),
         TypeError, "argument 6 of type 'enum Vx_THUMBNAIL_TYPE'"),
        (lambda: cb.PyCodecBridge_DecodeFromBuffer(bridge, 1, 2, 3, 4),
         TypeError, "DecodeFromBuffer"),
        (lambda: cb.PyCodecBridge_DecodeFromBuffer(bridge, None, 1, 2, 3, 4, 5, 6, 7),
         TypeError, "expected at most 7 arguments, got 9"),
        (lambda: cb.PyCodecBridge_SetCodecLibrary(bridge, -1, 0, 0), OverflowError, "argument 2"),
        (lambda: cb.PyCodecBridge_Stretch(bridge, None), NotImplementedError,
         "Wrong number of arguments for overloaded function 'PyCodecBridge_Stretch'.\n"
         "  Possible C/C++ prototypes are:\n"
         "    Stretch(CQELImageBuffer *,int,int,int const,PyObject *,int const)\n"),
        (lambda: cb.PyCodecBridge_RotateBuffer(bridge, None, 1, 2), NotImplementedError,
         "    RotateBuffer(CQELImageBuffer *,Vx_IMAGE_ORIENTATION)\n"
         "    RotateBuffer(CQELImageBuffer *,int,int,float)\n"),
        (lambda: cb.PyCodecBridge_GetThumbnailPropertyList(bridge), NotImplementedError,
         "    GetThumbnailPropertyList(wchar_t *,int const)\n"
         "    GetThumbnailPropertyList(wchar_t *)\n"),
        (lambda: cb.PyCodecBridge_DecodeFromBuffer(bridge, None, 1, 2), NotImplementedError,
         "    DecodeFromBuffer(IEncodeBuffer *,uint,uint,uint)\n"),
        (lambda: cb.PyCodecBridge_Stretch(bridge, None, 1, 2, 3, None, 4, 5), TypeError,
         "PyCodecBridge_Stretch expected at most 7 arguments, got 8"),
        (lambda: cb.PyCodecBridge_GetLastErrorHr(None), ValueError, "invalid null reference"),
    ]
    for call, error, text in cases:
        with pytest.raises(error, match=re.escape(text)):
            call()


def test_without_plugins_every_call_is_inert(cb, app_copy):
    """A module whose plug-ins are missing loads nothing and fails softly."""
    import subprocess
    import sys
    import textwrap
    import shutil
    shutil.rmtree(app_copy / "Kernel" / "Photo")
    script = textwrap.dedent("""
        import sys
        sys.path.insert(0, sys.argv[1])
        import _PyCodecBridge as cb
        b = cb.new_PyCodecBridge()
        assert cb.PyCodecBridge_Decode(b, "/x.jpg", {"width": 4, "height": 4}) is None
        assert cb.PyCodecBridge_CancelRAWDecode(b) == 1
        assert cb.PyCodecBridge_GetThumbnailPropertyList(b, "/x.jpg") is None
        assert cb.PyCodecBridge_GetColorProfile(b, "/x.jpg", 0) is None
        assert cb.PyCodecBridge_SetCodecLibrary(b, 1, 2, 3) == -2147467261
        assert cb.PyCodecBridge_GetCodecLibrary(b, 1, 2) == 0
        assert cb.PyCodecBridge_GetLastErrorHr(b) == 0
        cb.PyCodecBridge_ConfigCodecProperty(b, 1)
        assert cb.PyCodecBridge_Uninitialize(b) == 0
        cb.delete_PyCodecBridge(b)
        print("inert")
    """)
    out = subprocess.run([sys.executable, "-c", script, str(app_copy / "Modules")],
                         capture_output=True, text=True, cwd=str(app_copy))
    assert out.returncode == 0, out.stderr
    assert "inert" in out.stdout
    # Both codec-library calls say on standard output that the codec is missing.
    assert out.stdout.count("[Assert]FUNCTION : file:  , Null Pointer : m_pImageCodec\n") == 2
