"""Open a photo by its path, turn it upright, crop it, lift its exposure and
save it as JPEG and as PNG.

    open_adjust_save.py [OUTPUT_FOLDER]

Prints one line per step; the last two name the files written.
"""

import ctypes
import os

import where  # noqa: F401  (the modules' folder on the path)
import PyCodecBridge
import PyIngestBridge
import PyQelBufferUtility
import PyRetouchBridge
import PySharedTypes as types

PHOTO = os.path.join(where.OPENCV, "examples", "data", "licenseplate_motion.jpg")
FORMAT_JPEG, FORMAT_PNG = 1, 5
# The angle (counter-clockwise) that turns a photo of each EXIF orientation
# upright; the mirrored orientations are left out here.
UPRIGHT = {1: 0.0, 3: 180.0, 6: -90.0, 8: 90.0}


def main():
    folder = where.output_folder()
    # 1. The stored size and orientation, from the photo's metadata.
    ingest = PyIngestBridge.PyIngestBridge()
    code, info = ingest.GetMetadata(PHOTO, 0, 1)          # group 1: the file's facts
    ingest.Uninitialize()
    width, height = info["FileInfo"]["nWidth"], info["FileInfo"]["nHeight"]
    orientation = info["FileInfo"]["nOrientation"] or 1
    print("photo: %dx%d, orientation %d" % (width, height, orientation))

    codec = PyCodecBridge.PyCodecBridge()
    tools = PyQelBufferUtility.PyQelBufferUtility()
    # 2. Decode at that size, four bytes a pixel (B, G, R, A).
    decoded = codec.Decode(PHOTO, {"format": FORMAT_JPEG, "width": width, "height": height, "bpp": 4})
    if decoded is None:
        raise SystemExit("decode failed: 0x%08X" % (codec.GetLastErrorHr() & 0xFFFFFFFF))
    picture = decoded.pImageBuffer
    decoded.Release()                                    # the record; the buffer stays ours

    # 3. Upright: Rotate takes the size of the turned picture.
    angle = UPRIGHT.get(orientation, 0.0)
    if angle:
        turned_size = (height, width) if angle in (90.0, -90.0) else (width, height)
        turned = tools.Rotate(picture, turned_size[0], turned_size[1], angle)
        picture.Release()
        picture = turned
    w, h = picture.GetWidth(), picture.GetHeight()
    print("upright: %dx%d" % (w, h))

    # 4. Crop: GetROI takes (x, y, width, height) and answers a new buffer.
    cw, ch = w * 3 // 4, h * 3 // 4
    cropped = tools.GetROI(picture, (w - cw) // 2, (h - ch) // 2, cw, ch)
    picture.Release()
    if cropped is None:
        raise SystemExit("crop failed: 0x%08X" % (tools.GetLastErrorHr() & 0xFFFFFFFF))
    before = ctypes.string_at(int(cropped.GetData()), cw * ch * 4)
    print("cropped: %dx%d" % (cw, ch))

    # 5. Adjust: one tone task (+0.5 EV) rendered by the retouch core.
    bridge = PyRetouchBridge.PyRetouchBridge()
    image_id, buffer_id = 1, 2
    assert bridge.SetImage(image_id, cropped) == 0
    assert bridge.RegisterImageRatio(image_id, buffer_id, {"ImageScale": 1.0}, cropped) == 0
    hr = bridge.Image_PushTask(image_id, buffer_id, types.cvar.PY_SET_TONE, {types.STR_TONE_EXPOSURE: 0.5})
    result = bridge.Image_RunAllTask(image_id, cropped, buffer_id, cropped, (0, 0, cw, ch, 0.0),
                                     types.cvar.INFO_OUTPUT_BUFFER, cw, ch, 4)
    adjusted = bridge.GetOutputBuffer() if result["Output"] else None
    bridge.ReleaseAllImage()
    bridge.Close()
    cropped.Release()
    if hr != 0 or adjusted is None:
        raise SystemExit("render failed: task 0x%08X, EditHResult 0x%08X"
                         % (hr & 0xFFFFFFFF, result["EditHResult"] & 0xFFFFFFFF))
    after = ctypes.string_at(int(adjusted.GetData()), cw * ch * 4)
    mean = lambda data: sum(sum(data[k::4]) for k in range(3)) / (3 * cw * ch)  # noqa: E731
    print("exposure +0.5: colour mean %.1f -> %.1f" % (mean(before), mean(after)))

    # 6. Save: EncodeToBuffer with the format and the "Quality" key.
    for fmt, name in ((FORMAT_JPEG, "adjusted.jpg"), (FORMAT_PNG, "adjusted.png")):
        encoded = codec.EncodeToBuffer(adjusted, fmt, {"Quality": 90})
        if encoded is None:
            raise SystemExit("encode failed: 0x%08X" % (codec.GetLastErrorHr() & 0xFFFFFFFF))
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(ctypes.string_at(int(encoded.GetBuffer()), encoded.GetSize()))
        encoded.Release()
        print("saved: %s %dx%d" % (path, cw, ch))
    adjusted.Release()
    codec.Uninitialize()


if __name__ == "__main__":
    main()
