"""The desktop services a front end asks now and then: the free space of
a disk, a colour in another profile, a lens profile's correction.

    services.py [OUTPUT_FOLDER]
"""

import os

import where
import PyColorBridge
import PyLensBridge
import PySystemProbe


def main():
    folder = where.output_folder()
    probe = PySystemProbe.PySystemProbe()
    print("free space: %s MB in %s" % (probe.GetAvailableDiskSpaceMB(folder), folder))
    del probe

    # Colour: built-in profile contexts by colour space (1 sRGB, 2 ProPhoto
    # RGB, 3 Adobe RGB), then a pixel of 16 bits a channel from one to the
    # other. The keys of the profile dictionary are bytes.
    colour = PyColorBridge.PyColorManager(False)
    srgb = colour.CreateBuiltInColorProfileContext({b"nColorSpaceType": 1})
    prophoto = colour.CreateBuiltInColorProfileContext({b"nColorSpaceType": 2})
    red = colour.ApplyPixelColorTransform(65535, 0, 0, srgb, prophoto)
    print("sRGB red in ProPhoto RGB: (%d, %d, %d)" % (red["R"], red["G"], red["B"]))
    colour.Uninitialize()

    # A lens profile file (XML rows by focal length, f-number and focus
    # distance): the two nearest rows and their weights for a shot. A file
    # that is not there gives the neutral rows.
    lens = PyLensBridge.PyLensBridge()
    path = os.path.join(folder, "zoom.xml")
    with open(path, "w") as f:
        f.write("<lens><body>" + "".join(
            "<profile><flength>%d</flength><fnumber>4</fnumber><fdistance>1</fdistance><dt_k1>%d</dt_k1>"
            "</profile>" % (focal, k) for focal, k in ((18, 1), (55, 3))) + "</body></lens>")
    rows = lens.QueryLensProfile(path, 35.0, 4.0, 1000.0)      # focal mm, f-number, distance mm
    print("lens at 35 mm: distortion %.1f and %.1f, weights %.3f and %.3f"
          % (rows["lensprofile1"][0], rows["lensprofile2"][0], rows["lensprofile1"][12], rows["lensprofile2"][12]))
    del lens


if __name__ == "__main__":
    main()
