"""The colour module through its script interface: constants, profiles from
dictionaries, buffer, region and pixel transforms."""
import ctypes
import struct

import pytest

import _PyColorBridge as cb


def make(width, height, bpp, data=None):
    buf = cb.new_CQELImageBuffer()
    buf.disown()  # ended with IImageBuffer_Release, like every other buffer
    assert cb.CQELImageBuffer_Allocate(buf, width, height, bpp)
    if data is not None:
        assert len(data) == width * height * bpp
        ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), data, len(data))
    return buf


def pixels(buf):
    size = cb.IImageBuffer_GetWidth(buf) * cb.IImageBuffer_GetHeight(buf) * cb.IImageBuffer_GetBytesPerPixel(buf)
    return ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), size)


@pytest.fixture
def mgr():
    o = cb.new_PyColorManager(False)
    yield o
    cb.delete_PyColorManager(o)


def test_constants():
    ints = {"MONITOR_PROFILE": 0, "PY_CHANNEL_ORDER_ARGB": 0, "PY_CHANNEL_ORDER_UNKNOWN": 1,
            "PY_BIT_RGB_8BIT": 4, "PY_BIT_RGB_16BIT": 8, "PY_COLOR_SPACE_Custom": 0, "PY_COLOR_SPACE_sRGB": 1,
            "PY_COLOR_SPACE_ProPhotoRGB": 2, "PY_COLOR_SPACE_AdobeRGB": 3, "PY_COLOR_SPACE_AppleRGB": 4,
            "PY_COLOR_SPACE_CIERGB": 5, "PY_COLOR_SPACE_SMPTERGB": 6, "PY_COLOR_SPACE_WideGamutRGB": 7,
            "PY_GAMMA_TYPE_FLOAT": 0, "PY_GAMMA_TYPE_ARRAY": 1, "PY_ICM_INTENT_GRAPHIC": 0,
            "PY_ICM_INTENT_PICTURE": 1, "PY_ICM_INTENT_PROOF": 2, "PY_ICM_INTENT_MATCH": 3}
    texts = {"ORDERTYPE": "nOrderType", "INTENT": "nIntent", "IS_GAMMA": "bGamma",
             "GAMMATYPE": "nGammaDataType", "DOUBLE_GAMMA_R": "fGammaR", "DOUBLE_GAMMA_G": "fGammaG",
             "DOUBLE_GAMMA_B": "fGammaB", "LIST_GAMMA_R": "lstGammaR", "LIST_GAMMA_G": "lstGammaG",
             "LIST_GAMMA_B": "lstGammaB", "COLOR_SPACE_TYPE": "nColorSpaceType",
             "COLOR_MATRIX": "lstColorSpaceMAT", "COLOR_WHITEPT": "lstWhitePoints"}
    assert {name: getattr(cb, name) for name in ints} == ints
    assert {name: getattr(cb, "PY_CONTEXT_FIELD_" + name) for name in texts} == texts


def test_pixel_transform_between_stored_profiles(mgr):
    srgb = cb.PyColorManager_CreateBuiltInColorProfileContext(mgr, {b"nColorSpaceType": 1})
    prophoto = cb.PyColorManager_CreateBuiltInColorProfileContext(mgr, {b"nColorSpaceType": 2})
    assert (srgb, prophoto) == (0, 1)
    out = cb.PyColorManager_ApplyPixelColorTransform(mgr, 65535, 0, 0, srgb, prophoto)
    assert set(out) == {"R", "G", "B"}
    for key, want in (("R", 46025), ("G", 18070), ("B", 6786)):
        assert abs(out[key] - want) <= 1
    assert cb.PyColorManager_ApplyPixelColorTransform(mgr, 65535, 0, 0, srgb, 2) is None
    assert cb.PyColorManager_EnumPrinterColorProfiles(mgr) == []
    assert cb.PyColorManager_EnumMonitorCustomColorProfileInfo(mgr) is None
    assert cb.PyColorManager_Uninitialize(mgr) is True
    assert cb.PyColorManager_ApplyPixelColorTransform(mgr, 65535, 0, 0, srgb, prophoto) is None


def test_dictionaries(mgr):
    add = lambda d: cb.PyColorManager_CreateBuiltInColorProfileContext(mgr, d)
    srgb = add({b"nColorSpaceType": 1})
    # A gamma given as an integer is not read (gammas come from floats): the
    # custom space then has no curve for its gamma 2.0, against 2.0 as a
    # float (generated curve), so the two transforms differ.
    matrix = [0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786, 0.0606169,
              0.0139322, 0.0971045, 0.7141733]
    as_int = add({b"nColorSpaceType": 0, b"lstColorSpaceMAT": matrix, b"fGammaR": 2, b"fGammaG": 2.0,
                  b"fGammaB": 2.0})
    as_float = add({b"nColorSpaceType": 0, b"lstColorSpaceMAT": matrix, b"fGammaR": 2.0, b"fGammaG": 2.0,
                    b"fGammaB": 2.0})
    assert cb.PyColorManager_ApplyPixelColorTransform(mgr, 30000, 30000, 30000, as_int, srgb) != \
        cb.PyColorManager_ApplyPixelColorTransform(mgr, 30000, 30000, 30000, as_float, srgb)
    count = as_float + 1
    # A refusal answers -1, never an index a stored record has.
    assert add({b"lstColorSpaceMAT": [1.0] * 8}) == -1
    assert add({b"lstWhitePoints": [1.0] * 4}) == -1
    assert add(None) == -1
    assert add({b"nColorSpaceType": 1}) == count  # nothing was stored by the refusals
    assert add({"nColorSpaceType": 2, b"bGamma": True}) == count + 1  # a str key is skipped


def make16(words):
    return make(len(words) // 4, 1, 8, struct.pack("<%dH" % len(words), *words))


def test_buffer_transform(mgr):
    prophoto = cb.PyColorManager_CreateBuiltInColorProfileContext(mgr, {b"nColorSpaceType": 2})
    src = make16([0, 0, 65535, 65535])
    dst = make16([1, 2, 3, 4])
    assert cb.PyColorManager_ApplyColorTransformEx(mgr, src, dst, prophoto) is True
    assert struct.unpack("<4H", pixels(dst))[:3] == (6786, 18070, 46025)
    assert cb.CQELImageBuffer_GetColorSpace(dst) == 2
    # Sizes or pixel sizes that differ: refused, the destination unchanged.
    for other in (make(2, 2, 8, bytes(32)), make(2, 3, 8, bytes(48)), make(1, 1, 4, b"\x05" * 4)):
        before = pixels(other)
        assert cb.PyColorManager_ApplyColorTransformEx(mgr, src, other, prophoto) is False
        assert pixels(other) == before
        cb.IImageBuffer_Release(other)
    assert cb.PyColorManager_ApplyColorTransformEx(mgr, src, dst, prophoto + 1) is False
    for buf in (src, dst):
        cb.IImageBuffer_Release(buf)


@pytest.mark.parametrize("bpp", [4, 8])
def test_buffer_transform_into_a_new_buffer_keeps_alpha_and_equal_spaces(mgr, bpp):
    # A destination of its own takes the source's alpha, and between equal
    # spaces the source's pixels; and it carries the stored record, so it
    # converts back through the same call.
    srgb = cb.PyColorManager_CreateBuiltInColorProfileContext(mgr, {b"nColorSpaceType": 1})
    prophoto = cb.PyColorManager_CreateBuiltInColorProfileContext(mgr, {b"nColorSpaceType": 2})
    if bpp == 4:
        src = make(2, 1, 4, bytes([0, 0, 255, 200, 10, 200, 30, 77]))
    else:
        src = make16([0, 0, 65535, 51400, 2570, 51400, 7710, 19789])
    for index in (srgb, prophoto):
        dst = make(2, 1, bpp, bytes(2 * bpp))
        assert cb.PyColorManager_ApplyColorTransformEx(mgr, src, dst, index) is True
        got = pixels(dst)
        if index == srgb:
            assert got == pixels(src)
        else:
            alpha = slice(3 * bpp // 4, bpp)
            assert [got[k * bpp:][alpha] for k in (0, 1)] == [pixels(src)[k * bpp:][alpha] for k in (0, 1)]
            back = make(2, 1, bpp, bytes(2 * bpp))
            assert cb.PyColorManager_ApplyColorTransformEx(mgr, dst, back, srgb) is True
            # Back within the rounding of an 8-bit wide-gamut step.
            words = (lambda b: b) if bpp == 4 else (lambda b: struct.unpack("<8H", b))
            assert max(abs(a - b) for a, b in zip(words(pixels(back)), words(pixels(src)))) <= 6 * (bpp // 4) ** 8
            cb.IImageBuffer_Release(back)
        cb.IImageBuffer_Release(dst)
    cb.IImageBuffer_Release(src)


def test_region_transform(mgr):
    prophoto = cb.PyColorManager_CreateBuiltInColorProfileContext(mgr, {b"nColorSpaceType": 2})
    src = make(4, 2, 8, struct.pack("<32H", *([0, 0, 65535, 65535] * 8)))
    roi = cb.PyColorManager_ApplyColorTransformROI(mgr, src, 1, 0, 3, 2, prophoto)
    assert roi is not None
    assert (cb.IImageBuffer_GetWidth(roi), cb.IImageBuffer_GetHeight(roi)) == (3, 2)
    words = struct.unpack("<24H", pixels(roi))
    assert [words[i * 4:i * 4 + 3] for i in range(6)] == [(6786, 18070, 46025)] * 6
    assert cb.CQELImageBuffer_GetColorSpace(roi) == 2
    assert cb.IImageBuffer_Release(roi) == 0
    assert cb.PyColorManager_ApplyColorTransformROI(mgr, src, 1, 0, 4, 2, prophoto) is None
    assert cb.PyColorManager_ApplyColorTransformROI(mgr, src, 0, 1, 4, 2, prophoto) is None
    with pytest.raises(TypeError, match="in method 'PyColorManager_ApplyColorTransformROI', argument 3 of type 'UINT'"):
        cb.PyColorManager_ApplyColorTransformROI(mgr, src, "x", 0, 3, 2, prophoto)
    cb.IImageBuffer_Release(src)


def test_opencl_switch_without_a_gpu(mgr):
    assert cb.PyColorManager_ConfigOpenCLCapability(mgr, False) is True
    assert cb.PyColorManager_ConfigOpenCLCapability(mgr, True) is False


def test_map_object():
    import PyColorBridge as proxy
    m = proxy.mapObj()
    floats = proxy.mapStringFloat()
    floats["g"] = 2.5
    m.mapFloat = floats
    copy = m.mapFloat
    assert dict(copy) == {"g": 2.5}
    copy["h"] = 1.0
    assert dict(m.mapFloat) == {"g": 2.5}  # a copy
    member = m.mapString
    member["k"] = "v"
    assert dict(m.mapString) == {"k": "v"}  # the member itself


@pytest.mark.parametrize("field", ["mapString", "mapWString", "mapInt", "mapFloat", "mapLstDouble"])
def test_map_setters_refuse_no_map(field):
    """Every map setter copies the map it is given: None, or a map already
    deleted, is refused with the null-reference error and the member keeps
    what it held."""
    import PyColorBridge as proxy
    m = proxy.mapObj()
    kind = {"mapString": ("mapStringString", "v"), "mapWString": ("mapStringWString", "w"),
            "mapInt": ("mapStringInt", 3), "mapFloat": ("mapStringFloat", 0.5),
            "mapLstDouble": ("mapStringLstDouble", (1.0,))}[field]
    held = getattr(proxy, kind[0])()
    held["k"] = kind[1]
    setattr(m, field, held)
    deleted = getattr(proxy, kind[0])()
    getattr(cb, "delete_" + kind[0])(deleted)
    setter = getattr(cb, "mapObj_%s_set" % field)
    for value in (None, deleted):
        with pytest.raises(ValueError, match="invalid null reference in method 'mapObj_%s_set', argument 2 of "
                                             "type 'std::map< std::string," % field):
            setter(m, value)
    assert dict(getattr(m, field)) == {"k": kind[1]}
