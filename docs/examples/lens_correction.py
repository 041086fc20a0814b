"""Correct a photo's lens distortion from a lens profile file: find the
profile rows for the shot, hand them to the retouch core as a lens
correction, and check what moved.

    lens_correction.py [OUTPUT_FOLDER]

A lens profile file is XML, one <profile> row a measured combination of
focal length (mm), f-number and focus distance (m), with the coefficients
of distortion (dt_k1..3), red and blue fringes (ca_r_k1.., ca_b_k1..) and
vignetting (vn_k1..). The module reads the file it is given; keeping and
finding the files (one a lens) is the front end's.
"""

import ctypes
import os

import where
import PyCodecBridge
import PyLensBridge
import PyRetouchBridge
import PySharedTypes as types

PHOTO = os.path.join(where.OPENCV, "examples", "data", "licenseplate_motion.jpg")


def write_profile(path):
    rows = ((18, 4, 1, 0.08), (55, 4, 1, 0.02))       # focal, f-number, distance, dt_k1
    with open(path, "w") as f:
        f.write("<lens><body>")
        for focal, fnumber, distance, k1 in rows:
            f.write("<profile><flength>%d</flength><fnumber>%d</fnumber><fdistance>%d</fdistance>"
                    "<dt_k1>%g</dt_k1></profile>" % (focal, fnumber, distance, k1))
        f.write("</body></lens>")


def rows_for(lens, path, focal, fnumber, distance_mm):
    """The two rows QueryLensProfile answers, as the correction takes them:
    tuples of 16 numbers (3 distortion, 3 red, 3 blue, 3 vignette
    coefficients, then the four weights). Between two measured focal lengths
    the weights share the correction; at a measured one, or beyond the
    measured range, only the first row is written and the second stays all
    zero, both at weight 0.5, so the first row is given the whole weight."""
    found = lens.QueryLensProfile(path, focal, fnumber, distance_mm)
    first, second = found["lensprofile1"], found["lensprofile2"]
    if not any(second[:12]):
        first = first[:12] + (1.0,) * 4
    return first, second


def main():
    folder = where.output_folder()
    profile = os.path.join(folder, "zoom.xml")
    write_profile(profile)
    lens = PyLensBridge.PyLensBridge()
    between = rows_for(lens, profile, 35.0, 4.0, 1000.0)
    at_18 = rows_for(lens, profile, 18.0, 4.0, 1000.0)
    del lens
    print("at 35 mm: k1 %.2f x %.3f + %.2f x %.3f" % (between[0][0], between[0][12], between[1][0], between[1][12]))
    print("at 18 mm: k1 %.2f x %.3f" % (at_18[0][0], at_18[0][12]))

    codec = PyCodecBridge.PyCodecBridge()
    photo = where.load(codec, PHOTO)
    w, h = photo.GetWidth(), photo.GetHeight()
    before = ctypes.string_at(int(photo.GetData()), w * h * 4)
    bridge = PyRetouchBridge.PyRetouchBridge()
    assert bridge.SetImage(1, photo) == 0
    assert bridge.RegisterImageRatio(1, 2, {"ImageScale": 1.0}, photo) == 0
    # Each row is 16 numbers, a tuple or a list; a row of another length is
    # refused with the push.
    hr = bridge.Image_PushTask(1, 2, types.cvar.PY_SET_LENS_CORRECTION,
                               {types.STR_LENS_CORRECTION_PROFILE1: at_18[0],
                                types.STR_LENS_CORRECTION_PROFILE2: at_18[1]})
    result = bridge.Image_RunAllTask(1, photo, 2, photo, (0, 0, w, h, 0.0), types.cvar.INFO_OUTPUT_BUFFER, w, h, 4)
    corrected = bridge.GetOutputBuffer() if result["Output"] else None
    bridge.ReleaseAllImage()
    bridge.Close()
    photo.Release()
    if hr != 0 or corrected is None:
        raise SystemExit("render failed: task 0x%08X, EditHResult 0x%08X"
                         % (hr & 0xFFFFFFFF, result["EditHResult"] & 0xFFFFFFFF))
    after = ctypes.string_at(int(corrected.GetData()), w * h * 4)

    def pixel(data, x, y):
        return tuple(data[(y * w + x) * 4:(y * w + x) * 4 + 3])

    moved = sum(1 for i in range(0, w * h * 4, 4) if before[i:i + 3] != after[i:i + 3])
    centre = max(abs(a - b) for a, b in zip(pixel(before, w // 2, h // 2), pixel(after, w // 2, h // 2)))
    print("corrected at 18 mm: %.0f %% of the pixels moved, the centre by %d" % (100.0 * moved / (w * h), centre))
    encoded = codec.EncodeToBuffer(corrected, 1, {"Quality": 90})
    path = os.path.join(folder, "corrected.jpg")
    with open(path, "wb") as f:
        f.write(ctypes.string_at(int(encoded.GetBuffer()), encoded.GetSize()))
    encoded.Release()
    corrected.Release()
    codec.Uninitialize()
    print("saved: %s %dx%d" % (path, w, h))


if __name__ == "__main__":
    main()
