"""Embedded thumbnails, the thumbnail list, colour profiles and the choice of
codec inside the plug-in."""

import ctypes
import math
import os
import shutil
import subprocess

import pytest

from conftest import FILE_NOT_FOUND, JPEG_PHOTO, image_size, tool_env


def centred_crop(width, height, ratio):
    """The crop of a thumbnail to the picture's shape, as the module cuts it."""
    if (ratio > 1 and width < height) or (ratio < 1 and width > height):
        ratio = 1 / ratio
    if ratio > width / height:
        new_h = width / ratio
        return max(1, int(width)), max(1, int(new_h)), 0, max(0, math.ceil((height - new_h) / 2))
    new_w = ratio * height
    return max(1, int(new_w)), max(1, int(height)), max(0, math.ceil((width - new_w) / 2)), 0


@pytest.fixture
def with_thumbnail(cb, bridge, buffers, tmp_path):
    """A copy of the photo carrying a 160 x 120 JPEG thumbnail in its EXIF."""
    if not shutil.which("exiftool"):
        pytest.skip("exiftool is needed to embed a thumbnail")
    width, height = image_size(JPEG_PHOTO)
    info = cb.PyCodecBridge_Decode(bridge, JPEG_PHOTO, {"format": 1, "width": width,
                                                        "height": height, "bpp": 3})
    photo = cb.DecodeInfo_pImageBuffer_get(info)
    cb.DecodeInfo_Release(info)
    small = cb.PyCodecBridge_Stretch(bridge, photo, 160, 120)
    enc = cb.PyCodecBridge_EncodeToBuffer(bridge, small, 1, {"Quality": 90})
    thumb = tmp_path / "thumb.jpg"
    thumb.write_bytes(buffers.encoded_bytes(enc))
    cb.IEncodeBuffer_Release(enc)
    buffers.release(photo, small)
    path = tmp_path / "photo.jpg"
    shutil.copy(JPEG_PHOTO, path)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + str(thumb),
                    str(path)], check=True, env=tool_env())
    return str(path), (width, height)


def test_thumbnail_list_and_thumbnail(cb, bridge, buffers, with_thumbnail):
    path, (width, height) = with_thumbnail
    entries = cb.PyCodecBridge_GetThumbnailPropertyList(bridge, path)
    assert len(entries) == 1
    assert list(entries[0]) == ["nType", "nWidth", "nHeight", "nOrirntation"]
    assert (entries[0]["nType"], entries[0]["nWidth"], entries[0]["nHeight"]) == (1, 160, 120)
    # Format 4 is sent as "detect", like 0.
    assert cb.PyCodecBridge_GetThumbnailPropertyList(bridge, path, 4) == entries

    buf = cb.PyCodecBridge_GetThumbnail(bridge, "", path, 1, 0, 1, 160, 120)
    assert buf is not None, hex(cb.PyCodecBridge_GetLastErrorHr(bridge) & 0xFFFFFFFF)
    crop_w, crop_h, _, _ = centred_crop(160, 120, width / height)
    assert cb.IImageBuffer_GetWidth(buf) == crop_w
    assert cb.IImageBuffer_GetHeight(buf) == crop_h
    assert cb.IImageBuffer_GetBytesPerPixel(buf) == 4
    assert len(set(buffers.pixels(buf)[::7])) > 10
    buffers.release(buf)
    # No thumbnail of that size: the codec's refusal.
    assert cb.PyCodecBridge_GetThumbnail(bridge, "", path, 1, 0, 1, 100, 100) is None


def test_files_without_thumbnails(cb, bridge, tmp_path):
    cb.PyCodecBridge_Decode(bridge, str(tmp_path / "missing.jpg"), {})
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == FILE_NOT_FOUND
    assert cb.PyCodecBridge_GetThumbnailPropertyList(bridge, JPEG_PHOTO) == []
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == 0
    assert cb.PyCodecBridge_GetThumbnail(bridge, "", JPEG_PHOTO, 1, 0, 1, 160, 120) is None
    assert cb.PyCodecBridge_GetThumbnailPropertyList(bridge, None) is None


def read_doubles(ptr, count):
    return list((ctypes.c_double * count).from_address(int(ptr)))


def test_colour_profiles(cb, bridge, app_dir, tmp_path):
    plain = cb.PyCodecBridge_GetColorProfile(bridge, JPEG_PHOTO, 0)
    assert cb.ColorProfile_nSpaceType_get(plain) == cb.sRGB
    assert cb.ColorProfile_bGamma_get(plain) is True

    assert cb.PyCodecBridge_GetColorProfile(bridge, str(tmp_path / "none.jpg"), 1) is None
    assert cb.PyCodecBridge_GetLastErrorHr(bridge) == FILE_NOT_FOUND

    if not shutil.which("exiftool"):
        pytest.skip("exiftool is needed to embed a profile")
    tagged = tmp_path / "prophoto.jpg"
    shutil.copy(JPEG_PHOTO, tagged)
    icc = os.path.join(app_dir, "Kernel", "Photo", "ProPhotoRGB.icm")
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + icc, str(tagged)],
                   check=True, env=tool_env())
    profile = cb.PyCodecBridge_GetColorProfile(bridge, str(tagged), 1)
    assert cb.ColorProfile_nSpaceType_get(profile) == cb.ProPhotoRGB
    context = cb.ColorProfile_stColorContext_get(profile)
    white = [cb.ColorContext_dWhiteColorX_get(context), cb.ColorContext_dWhiteColorY_get(context),
             cb.ColorContext_dWhiteColorZ_get(context)]
    assert white[1] == pytest.approx(1.0, abs=0.01)
    matrix = read_doubles(cb.ColorContext_pColorMatrix_get(context), 9)
    assert matrix[0] == pytest.approx(0.7977, abs=0.01)

    # The views write through; the lists come out as copies.
    cb.ColorContext_pColorMatrix_set(context, cb.cvar.Bradford_MA)
    assert read_doubles(cb.ColorContext_pColorMatrix_get(context), 3) == [0.8951, 0.2664, -0.1614]
    gamma = cb.ColorProfile_dGamma_get(profile)
    ctypes.memmove(int(gamma), (ctypes.c_double * 3)(1.8, 2.2, 2.4), 24)
    cb.ColorProfile_dGamma_set(plain, gamma)
    assert read_doubles(cb.ColorProfile_dGamma_get(plain), 3) == [1.8, 2.2, 2.4]
    curve = cb.ColorProfile_vecGammaR_get(profile)
    assert curve.own()
    cb.ColorProfile_vecGammaB_set(profile, curve)
    with pytest.raises(ValueError, match="invalid null reference"):
        cb.ColorProfile_vecGammaR_set(profile, None)
    cb.delete_DoubleArray(curve)  # the proxy's finaliser would
    assert not curve.own()
    cb.ColorProfile_stColorContext_set(plain, context)
    assert cb.ColorContext_dWhiteColorY_get(cb.ColorProfile_stColorContext_get(plain)) == white[1]
    cb.ColorProfile_stColorContext_set(profile, None)  # leaves it as it is
    cb.delete_ColorProfile(profile)
    cb.delete_ColorProfile(plain)


def test_codec_library_choice(cb, bridge):
    assert cb.PyCodecBridge_GetCodecLibrary(bridge, 6, 2) == 2
    assert cb.PyCodecBridge_GetCodecLibrary(bridge, 9, 2) == 0  # refused: PY_CODEC_NONE
    assert cb.PyCodecBridge_SetCodecLibrary(bridge, 9, 2, 1) < 0
    assert cb.PyCodecBridge_SetCodecLibrary(bridge, 1, 2, 6) == 0
    assert cb.PyCodecBridge_GetCodecLibrary(bridge, 1, 2) == 6
