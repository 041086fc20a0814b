"""Convert a photo from sRGB into ProPhoto RGB and back, through buffers.

    colour_convert.py [OUTPUT_FOLDER]

A buffer carries the colour profile it is in: a decoded photo is sRGB, and
a buffer the colour module converted carries the stored profile it was
converted to, so converting it again goes from that profile. The module
opens no ICC file: its profiles are the built-in spaces, a dictionary of
matrix and gammas, or the display's.
"""

import ctypes
import os

import where
import PyCodecBridge
import PyColorBridge
import PyQelBufferUtility

PHOTO = os.path.join(where.OPENCV, "examples", "data", "licenseplate_motion.jpg")


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    photo = where.load(codec, PHOTO)
    w, h = photo.GetWidth(), photo.GetHeight()

    colour = PyColorBridge.PyColorManager(False)
    # Stored profiles answer their index (0, 1, ...); a dictionary the
    # module refuses answers -1.
    srgb = colour.CreateBuiltInColorProfileContext({b"nColorSpaceType": 1})
    prophoto = colour.CreateBuiltInColorProfileContext({b"nColorSpaceType": 2})
    refused = colour.CreateBuiltInColorProfileContext({b"lstColorSpaceMAT": [1.0] * 8})
    print("profiles: sRGB %d, ProPhoto RGB %d, refused %d" % (srgb, prophoto, refused))

    # Into a buffer of the same size and pixel size: the destination takes
    # the converted colours, the source's alpha and the stored profile.
    wide = tools.GetEmptyBuffer(w, h, 4)
    back = tools.GetEmptyBuffer(w, h, 4)
    assert colour.ApplyColorTransformEx(photo, wide, prophoto)
    assert colour.ApplyColorTransformEx(wide, back, srgb)     # from ProPhoto, as `wide` carries it
    # A region comes back as a new buffer of its own, converted.
    corner = colour.ApplyColorTransformROI(photo, 0, 0, w // 2, h // 2, prophoto)
    colour.Uninitialize()

    original, there, again = (ctypes.string_at(int(b.GetData()), w * h * 4) for b in (photo, wide, back))
    changed = sum(1 for i in range(0, w * h * 4, 4) if original[i:i + 3] != there[i:i + 3])
    worst = max(abs(a - b) for a, b in zip(original, again))
    print("into ProPhoto RGB: %.0f %% of the pixels changed, alpha kept: %s"
          % (100.0 * changed / (w * h), there[3::4] == original[3::4]))
    print("back into sRGB: at most %d levels from the photo" % worst)
    print("region: %dx%d" % (corner.GetWidth(), corner.GetHeight()))
    encoded = codec.EncodeToBuffer(back, 5, {})
    path = os.path.join(folder, "round_trip.png")
    with open(path, "wb") as f:
        f.write(ctypes.string_at(int(encoded.GetBuffer()), encoded.GetSize()))
    encoded.Release()
    for buf in (photo, wide, back, corner):
        buf.Release()
    codec.Uninitialize()
    print("saved: %s %dx%d" % (path, w, h))


if __name__ == "__main__":
    main()
