"""Where the examples find the modules and the photos: the staged tree
(VX_APP_DIR, else build/app/Contents of this checkout), whose Modules/ goes
first on the path; the build's test data beside it (test-data/, the photos
of opencv-doc and scikit-image the tests use) and Debian's background
collection (mate-backgrounds)."""

import os
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.environ.get("VX_APP_DIR") or os.path.join(HERE, "..", "..", "build", "app", "Contents")
sys.path.insert(0, os.path.join(APP, "Modules"))
TEST_DATA = os.path.normpath(os.path.join(APP, "..", "..", "test-data"))
OPENCV = os.path.join(TEST_DATA, "opencv-doc")
SKIMAGE = os.path.join(TEST_DATA, "skimage", "usr", "lib", "python3", "dist-packages", "skimage", "data")
BACKGROUNDS = "/usr/share/backgrounds/mate/nature"


def output_folder():
    """The folder named on the command line (made if missing), else a new
    temporary one."""
    if len(sys.argv) > 1:
        os.makedirs(sys.argv[1], exist_ok=True)
        return sys.argv[1]
    import tempfile
    return tempfile.mkdtemp(prefix="vx-example-")


def load(codec, path, width=None):
    """A photo decoded at its stored size (from its metadata) as a BGRA
    buffer, stretched `width` wide when given: the first steps of
    open_adjust_save.py. The buffer is the caller's to Release."""
    import PyIngestBridge
    ingest = PyIngestBridge.PyIngestBridge()
    code, info = ingest.GetMetadata(path, 0, 1)
    ingest.Uninitialize()
    w, h = info["FileInfo"]["nWidth"], info["FileInfo"]["nHeight"]
    fmt = 5 if path.lower().endswith(".png") else 1
    decoded = codec.Decode(path, {"format": fmt, "width": w, "height": h, "bpp": 4})
    if decoded is None:
        raise SystemExit("decode of %s failed: 0x%08X" % (path, codec.GetLastErrorHr() & 0xFFFFFFFF))
    picture = decoded.pImageBuffer
    decoded.Release()
    if width is None:
        return picture
    small = codec.Stretch(picture, width, max(1, round(width * h / w)))
    picture.Release()
    return small


def save_png(codec, buf, path):
    """The buffer written as a PNG file."""
    import ctypes
    encoded = codec.EncodeToBuffer(buf, 5, {})
    if encoded is None:
        raise SystemExit("encode failed: 0x%08X" % (codec.GetLastErrorHr() & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(ctypes.string_at(int(encoded.GetBuffer()), encoded.GetSize()))
    encoded.Release()


class Stages:
    """A tool's notification callable (called on the tool's thread with a
    stage's name as each stage ends): keeps the names; wait(n) answers the
    n-th once it came."""

    def __init__(self, seconds=120):
        self.names, self.came, self.seconds = [], threading.Condition(), seconds

    def __call__(self, name):
        with self.came:
            self.names.append(name)
            self.came.notify_all()

    def wait(self, count):
        with self.came:
            if not self.came.wait_for(lambda: len(self.names) >= count, self.seconds):
                raise SystemExit("no stage's end within %d s (%r)" % (self.seconds, self.names))
            return self.names[count - 1]
