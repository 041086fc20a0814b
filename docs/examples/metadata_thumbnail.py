"""Read a photo's camera, capture date and orientation; write a keyword into
a copy (keeping the capture date); make a thumbnail.

    metadata_thumbnail.py [OUTPUT_FOLDER]
"""

import ctypes
import os

import where  # noqa: F401
import PyCodecBridge
import PyIngestBridge

PHOTO = os.path.join(where.OPENCV, "examples", "data", "licenseplate_motion.jpg")
FORMAT_JPEG, FORMAT_PNG = 1, 5
# GetMetadata's groups: file facts 1, EXIF 2 and its sub-directory 4, GPS 8,
# IPTC 16, the summary 32, XMP 64, the maker note 128; 255 all.
ALL_GROUPS = 255
# ExportFile's flags: 1 no EXIF, 2 write the keywords, 4 write the
# copyright, 8 no IPTC or XMP.
WRITE_KEYWORDS = 2


def main():
    folder = where.output_folder()
    ingest = PyIngestBridge.PyIngestBridge()
    codec = PyCodecBridge.PyCodecBridge()
    try:
        code, info = ingest.GetMetadata(PHOTO, 0, ALL_GROUPS)
        exif, facts = info["ExifInfo"], info["FileInfo"]
        camera = (exif["pszMake"] + b" " + exif["pszModel"]).decode().strip()
        taken = exif["pszDateTimeOriginal"]                  # bytes, "YYYY:MM:DD hh:mm:ss"
        print("camera: %s" % camera)
        print("taken: %s" % taken.decode())
        print("orientation: %d, size %dx%d" % (facts["nOrientation"], facts["nWidth"], facts["nHeight"]))

        decoded = codec.Decode(PHOTO, {"format": FORMAT_JPEG, "width": facts["nWidth"],
                                       "height": facts["nHeight"], "bpp": 4})
        picture = decoded.pImageBuffer
        decoded.Release()

        # A copy with a keyword: the keys are bytes; the capture date goes
        # along only when it is passed.
        copy = os.path.join(folder, "keyword.jpg")
        written = ingest.ExportFile(picture, None, FORMAT_JPEG, 0, 90, copy, 0, 4, WRITE_KEYWORDS,
                                    {b"Iptc": {b"Keywords": ["plate", "street"]},
                                     b"ImageMetadata": {b"CaptureTime": taken}}, PHOTO)
        if written != 0:
            raise SystemExit("export failed: 0x%08X" % written)
        code, back = ingest.GetMetadata(copy, 0, ALL_GROUPS)
        print("keywords: %s" % back["IPTCInfo"]["pszKeywords"].split("\n")[:-1])
        print("copy taken: %s" % back["ExifInfo"]["pszDateTimeOriginal"].decode())

        # A thumbnail 160 pixels wide, the aspect kept, saved as PNG.
        tw = 160
        th = max(1, round(tw * facts["nHeight"] / facts["nWidth"]))
        small = codec.Stretch(picture, tw, th)
        picture.Release()
        encoded = codec.EncodeToBuffer(small, FORMAT_PNG, {})
        small.Release()
        path = os.path.join(folder, "thumbnail.png")
        with open(path, "wb") as f:
            f.write(ctypes.string_at(int(encoded.GetBuffer()), encoded.GetSize()))
        encoded.Release()
        print("thumbnail: %s %dx%d" % (path, tw, th))
    finally:
        codec.Uninitialize()
        ingest.Uninitialize()


if __name__ == "__main__":
    main()
