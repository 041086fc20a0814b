"""scikit-image's astronaut (one face; the build downloads it with the test
data) as the editor holds a photo for the skin engine: 16-bit linear
ProPhoto (ROMM) RGB in B, G, R, A order, opaque, rows packed."""

import os
import subprocess
import sys
import time

PORTRAIT = os.path.join(os.environ.get("VX_BINARY_DIR", ""), "test-data", "skimage", "usr", "lib", "python3",
                        "dist-packages", "skimage", "data", "astronaut.png")

# 8-bit sRGB to the engine's form, written raw; prints the width and height.
CONVERT = """
import sys
import time
import numpy as np
from PIL import Image
rgb = np.asarray(Image.open(sys.argv[1]).convert("RGB"), np.float64) / 255
linear = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)
to_prophoto = np.array([[0.5293, 0.3300, 0.1407], [0.0984, 0.8734, 0.0282], [0.0169, 0.1177, 0.8654]])
romm = np.clip(linear @ to_prophoto.T, 0, 1)
out = np.empty(rgb.shape[:2] + (4,), np.uint16)
out[..., :3] = np.round(romm[..., ::-1] * 65535)
out[..., 3] = 65535
out.tofile(sys.argv[2])
print(out.shape[1], out.shape[0])
"""


def engine_pixels(folder):
    """(width, height, bytes) of the portrait in the engine's form, 8 bytes
    a pixel. Decoded and converted by the imaging libraries in an
    interpreter of their own, outside the sanitizer runtime and its leak
    checker: what they keep until exit is not the project's."""
    assert os.path.exists(PORTRAIT), PORTRAIT
    path = os.path.join(folder, "portrait.bgra16")
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    # The tests' interpreter: in a program that embeds one, sys.executable
    # is whichever python3 comes first on the path.
    python = "/usr/bin/python3"
    done = subprocess.run([python, "-c", CONVERT, PORTRAIT, path], env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    width, height = map(int, done.stdout.split())
    with open(path, "rb") as f:
        return width, height, f.read()


def faces_once_loaded(et, kit, buffer, seconds=300):
    """The faces the skin tool of `kit` (module `et`, the engine made) finds
    in `buffer`, once the engine's models are in. Until then the query
    answers None at once without reaching the engine, and the module has no
    wait to block on: the query is made again until it answers. None when
    it did not within `seconds`, however loaded the machine (a load that
    failed never ends that way)."""
    end = time.monotonic() + seconds
    faces = et.SkinBeautifyWrapper_GetFaceData(kit, buffer, None, True)
    while faces is None and time.monotonic() < end:
        time.sleep(0.01)
        faces = et.SkinBeautifyWrapper_GetFaceData(kit, buffer, None, True)
    return faces
