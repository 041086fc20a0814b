"""The tool steps of the start script: one short step per tool a script
reaches (the edit tools, the face analysis, the layers, the titles), each on photos of
Debian packages (the background collection; for faces, opencv-doc's and
scikit-image's photos unpacked into the build tree), each printing one
line (what it did, the engine's answer, a figure showing it worked) and
giving back the pictures of its input and its result for the tools'
contact sheet. A step that fails prints its line and the next one runs.

    run(codec, tools, width, thumb_size) -> (failed, cells)

`codec` and `tools` are the codec and buffer utility objects; the edit
tools work on photos `width` pixels wide; cells are (label, BGRA bytes)
thumbnails of thumb_size (width, height), each picture fitted in.
"""

import array
import ctypes
import os
import shutil
import struct
import tempfile
import threading
import time

import _PyCodecBridge as cb
import _PyEditToolkit as et

PHOTOS = "/usr/share/backgrounds/mate/nature"
FORMAT_JPEG, FORMAT_PNG = 1, 5
# A worker that does not finish within this is a failure.
WAIT_SECONDS = 120


# The steps in the order they run, each a function of this module.
STEPS = ("fill", "clone", "hdr", "panorama", "burst", "cinemagraph", "skin", "faceswap", "faces", "layers", "title")
# The burst shot and the cinemagraph: frames of a cut-out moved across a photo.
BURST_FRAMES = 5


class StepFailed(Exception):
    pass


def jpeg_size(path):
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    pos = 2
    while pos + 9 <= len(data):
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[pos + 5:pos + 9])
            return width, height
        pos += 2 + length
    raise StepFailed("not a JPEG photo: %s" % path)


def make(width, height, bpp, data=b""):
    """A new buffer of the codec module holding `data`, given back with release()."""
    buf = cb.new_CQELImageBuffer()
    buf.disown()
    if not cb.CQELImageBuffer_Allocate(buf, width, height, bpp):
        raise StepFailed("no memory for a %dx%d buffer" % (width, height))
    ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), data, len(data))
    return buf


def pixels(buf):
    size = cb.IImageBuffer_GetWidth(buf) * cb.IImageBuffer_GetHeight(buf) * cb.IImageBuffer_GetBytesPerPixel(buf)
    return ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), size)


def release(*bufs):
    for buf in bufs:
        if buf is not None:
            cb.IImageBuffer_Release(buf)


def to_bgr(bgra):
    out = bytearray(len(bgra) // 4 * 3)
    for k in range(3):
        out[k::3] = bgra[k::4]
    return bytes(out)


def to_bgra(bgr):
    out = bytearray(b"\xff" * (len(bgr) // 3 * 4))
    for k in range(3):
        out[k::4] = bgr[k::3]
    return bytes(out)


# Byte maps for whole-picture masks: a byte test a pixel, worked through
# the bytes of a channel at once (bytes.translate, and the bit operations of
# a channel read as one integer) rather than a Python step a pixel, which
# took seconds on a photo.
_ANY = bytes([0] + [1] * 255)
_ALL_BITS = bytes([0] + [255] * 255)
_DARK = bytes(1 if v < 64 else 0 for v in range(256))


def _bits(data):
    return int.from_bytes(data, "little")


def _bytes(bits, n):
    return bits.to_bytes(n, "little")


def changed_pixels(a, b):
    """A byte a pixel: 1 where the colour samples of BGRA pictures `a` and
    `b` (of one size) differ, else 0."""
    n = len(a) // 4
    diff = 0
    for k in range(3):
        diff |= _bits(a[k::4]) ^ _bits(b[k::4])
    return _bytes(diff, n).translate(_ANY)


def grey_mean(bgra, keep=None):
    """The mean of the colour channels over the pixels `keep` (a bytes mask
    of 0/1 a pixel) selects, or all."""
    if keep is None:
        return sum(sum(bgra[k::4]) for k in range(3)) / (3 * (len(bgra) // 4))
    count = sum(keep)
    if not count:
        return 0.0
    total = 0
    for k in range(3):
        channel = bgra[k::4]
        n = min(len(channel), len(keep))
        total += sum(_bytes(_bits(channel[:n]) & _bits(bytes(keep[:n]).translate(_ALL_BITS)), n))
    return total / (3 * count)


def crop(bgra, width, left, top, w, h):
    return b"".join(bgra[4 * ((top + y) * width + left):4 * ((top + y) * width + left + w)] for y in range(h))


class Photos:
    """Photos of the collection decoded and stretched `width` wide, BGRA."""

    def __init__(self, codec, width):
        self.codec, self.width = codec, width

    def load(self, name, width=None):
        path = os.path.join(PHOTOS, name)
        if not os.path.isfile(path):
            raise StepFailed("no photo %s (package mate-backgrounds)" % path)
        pw, ph = jpeg_size(path)
        info = self.codec.Decode(path, {"format": FORMAT_JPEG, "width": pw, "height": ph, "bpp": 4})
        if info is None:
            raise StepFailed("decode of %s failed: %d" % (path, self.codec.GetLastErrorHr()))
        picture = info.pImageBuffer
        info.Release()
        w = width or self.width
        h = max(1, int(w * ph / pw + 0.5))
        small = self.codec.Stretch(picture, w, h)
        picture.Release()
        if small is None:
            raise StepFailed("stretch of %s failed" % path)
        data = ctypes.string_at(int(small.GetData()), w * h * 4)
        small.Release()
        return data, w, h


def wait(progress):
    """Polls a tool's (hr, percent, ...) progress until it is done."""
    end = time.monotonic() + WAIT_SECONDS
    while True:
        state = progress()
        if state[1] >= 100 or state[0] != 0:
            return state
        if time.monotonic() > end:
            raise StepFailed("no result within %d s" % WAIT_SECONDS)
        time.sleep(0.01)


def fill(kit, photos, tools, folder):
    """Content-aware fill: a rectangle over the middle of a meadow removed."""
    data, w, h = photos.load("GreenMeadow.jpg")
    left, top, mw, mh = w * 2 // 5, h * 2 // 5, w // 6, h // 6
    mask_bytes = bytearray(w * h)
    for y in range(top, top + mh):
        mask_bytes[y * w + left:y * w + left + mw] = b"\xff" * mw
    image, mask = make(w, h, 4, data), make(w, h, 1, bytes(mask_bytes))
    try:
        hr = et.CAFWrapper_StartFillProcess(kit, image, mask, 1)
        if hr != 0:
            raise StepFailed("StartFillProcess answered 0x%08X" % (hr & 0xFFFFFFFF))
        result = et.CAFWrapper_GetFillResult(kit)
        state = et.CAFWrapper_QueryFillProgress(kit)
        if result is None:
            raise StepFailed("no fill result, progress %r" % (state,))
        after = pixels(result)
        release(result)
    finally:
        release(image, mask)
    if len(after) != len(data) or len(data) != 4 * w * h:
        raise StepFailed("a fill result of %d bytes for a %dx%d photo of %d" % (len(after), w, h, len(data)))
    changed = changed_pixels(after, data)
    inside = _bytes(_bits(changed) & _bits(bytes(mask_bytes).translate(_ANY)), w * h).count(1)
    outside = changed.count(1) - inside
    shown = bytearray(data)
    for y in range(top, top + mh):  # the removed area shown in red
        shown[4 * (y * w + left):4 * (y * w + left + mw)] = b"\x00\x00\xff\xff" * mw
    line = ("fill: a %dx%d rectangle of a %dx%d meadow filled, answer 0x%08X; changed pixels inside %d of %d, "
            "outside %d" % (mw, mh, w, h, state[0] & 0xFFFFFFFF, inside, mw * mh, outside))
    return line, inside > 0 and outside == 0, [("fill input", bytes(shown), w, h), ("fill result", after, w, h)]


def clone(kit, photos, tools, folder):
    """Clone: a patch of the dune copied onto another place of it."""
    data, w, h = photos.load("Dune.jpg")
    pw, ph = w // 5, h // 5
    source_rect = (w // 10, h // 2, w // 10 + pw, h // 2 + ph)
    target_rect = (w * 6 // 10, h // 5, w * 6 // 10 + pw, h // 5 + ph)
    mask_bytes = bytearray(w * h)
    for y in range(source_rect[1], source_rect[3]):
        mask_bytes[y * w + source_rect[0]:y * w + source_rect[2]] = b"\xff" * pw
    source, source_mask = make(w, h, 4, data), make(w, h, 1, bytes(mask_bytes))
    target, target_mask = make(w, h, 4, data), make(w, h, 1)
    try:
        hr = et.CloneWrapper_Clone(kit, w, h, source_rect, source, source_mask, target_rect, target, target_mask, 0)
        after = pixels(target)
    finally:
        release(source, source_mask, target, target_mask)
    if hr != 0:
        raise StepFailed("Clone answered 0x%08X" % (hr & 0xFFFFFFFF))
    pasted, patch = crop(after, w, target_rect[0], target_rect[1], pw, ph), crop(data, w, source_rect[0],
                                                                                 source_rect[1], pw, ph)
    same = sum(pasted[i:i + 3] == patch[i:i + 3] for i in range(0, pw * ph * 4, 4))
    line = ("clone: a %dx%d patch at (%d, %d) cloned to (%d, %d), answer 0x%08X; %d of %d target pixels are the "
            "source's" % (pw, ph, source_rect[0], source_rect[1], target_rect[0], target_rect[1], hr, same, pw * ph))
    return line, same > pw * ph // 2, [("clone input", data, w, h), ("clone result", after, w, h)]


def hdr(kit, photos, tools, folder):
    """Multi-frame HDR: three exposures made from one photo in linear light,
    16 bits a channel, at half, once and twice its light, merged."""
    data, w, h = photos.load("Storm.jpg")
    # sRGB-ish 8 bits to linear 16 bits and back.
    linear = [((v / 255.0) ** 2.2) * 65535 for v in range(256)]
    bgr = to_bgr(data)
    exposures = (1 / 200, 1 / 100, 1 / 50)
    frames = []
    for scale in (0.5, 1.0, 2.0):
        table = [min(65535, int(linear[v] * scale + 0.5)) for v in range(256)]
        samples = bytearray(len(bgr) * 2)
        samples[0::2] = bgr.translate(bytes(t & 255 for t in table))
        samples[1::2] = bgr.translate(bytes(t >> 8 for t in table))
        frames.append(make(w, h, 6, bytes(samples)))
    answers = []

    def size(i):
        return (w, h)

    def buffer(i):
        answers.append(et.MHDR_SetMutiFrameHDRImageBuffer(kit, frames[i], i, exposures[i], 4.0, 100))
        return answers[-1] == 0

    def progress():
        return et.MHDR_QueryMutiFrameHDRProgress(kit)

    try:
        hr = et.MHDR_InitMutiFrameHDR(kit, size, buffer, folder)
        if hr == 0:
            hr = et.MHDR_StartMutiFrameHDR(kit, 3)
        if hr != 0:
            raise StepFailed("the merge's start answered 0x%08X" % (hr & 0xFFFFFFFF))
        state = wait(progress)
        et.MHDR_GetMutiFrameHDRProductionSize(kit)
        state = progress()
        if state[0] != 0 or any(answers):
            raise StepFailed("the merge answered 0x%08X" % (state[0] & 0xFFFFFFFF))
        suggested = et.MHDR_GetMutiFrameHDRSuggestedSetting(kit)
        hr = et.MHDR_StartMutiFrameHDRProductionImage(kit, suggested)
        if hr != 0:
            raise StepFailed("the production's start answered 0x%08X" % (hr & 0xFFFFFFFF))
        wait(progress)
        et.MHDR_GetMutiFrameHDRProductionSize(kit)
        state = progress()
        production = et.MHDR_GetMutiFrameHDRProductionImage(kit)
        if production is None:
            raise StepFailed("no production image, answer 0x%08X" % (state[0] & 0xFFFFFFFF))
        pw, ph = cb.IImageBuffer_GetWidth(production), cb.IImageBuffer_GetHeight(production)
        merged = array.array("H", pixels(production))
        release(production)
    finally:
        release(*frames)
    if (pw, ph) != (w, h):
        raise StepFailed("a %dx%d production of %dx%d frames" % (pw, ph, w, h))
    # Linear 16 bits, four channels, back to 8 bits of the photo's curve.
    gamma = bytes(min(255, int(255.0 * (v / 65535.0) ** (1 / 2.2) + 0.5)) for v in range(65536))
    after = bytearray(b"\xff" * (w * h * 4))
    for k in range(3):
        after[k::4] = bytes(map(gamma.__getitem__, merged[k::4]))
    after = bytes(after)
    # The shadows: the pixels darker than a quarter in the middle exposure.
    keep = _bytes(_bits(data[0::4].translate(_DARK)) & _bits(data[1::4].translate(_DARK)) &
                  _bits(data[2::4].translate(_DARK)), w * h)
    before_mean, after_mean = grey_mean(data, keep), grey_mean(after, keep)
    line = ("hdr: three exposures (x0.5, x1, x2) of a %dx%d storm merged, answer 0x%08X; shadow mean %.1f -> %.1f "
            "over %d pixels" % (w, h, state[0] & 0xFFFFFFFF, before_mean, after_mean, sum(keep)))
    return line, after_mean > before_mean, [("hdr input", data, w, h), ("hdr result", after, w, h)]


class Views:
    """The panorama's views, served to the tool by name as BGR buffers."""

    def __init__(self, views):
        self.views = views  # name -> (width, height, BGR bytes)

    def size(self, name):
        return self.views[name][:2]

    def buffer(self, name):
        w, h, bgr = self.views[name]
        buf = make(w, h, 3, bgr)
        return int(buf)


class Notes:
    """A notification callable that keeps what it was given; wait(n) answers
    the n-th once it came."""

    def __init__(self):
        self.items, self.came = [], threading.Condition()

    def __call__(self, *args):
        with self.came:
            self.items.append(args[0] if len(args) == 1 else args)
            self.came.notify_all()

    def wait(self, count):
        with self.came:
            if not self.came.wait_for(lambda: len(self.items) >= count, WAIT_SECONDS):
                raise StepFailed("no notification within %d s (%r)" % (WAIT_SECONDS, self.items))
            return self.items[count - 1]


def render(notes, count, start, result, what):
    """Starts a render, waits for the count-th notification and answers the
    buffer the tool hands out."""
    hr = start()
    if hr != 0:
        raise StepFailed("the %s answered 0x%08X" % (what, hr & 0xFFFFFFFF))
    notes.wait(count)
    buf = result()
    if buf is None:
        raise StepFailed("no result of the %s" % what)
    return buf


def panorama(kit, photos, tools, folder):
    """Panorama: three overlapping crops of a wide garden, the middle one
    turned a few degrees, stitched."""
    data, w, h = photos.load("Garden.jpg")
    cw = w // 2
    views = {}
    for n, left in enumerate((0, w // 4, w // 2)):
        view = crop(data, w, left, 0, cw, h)
        if n == 1:
            buf = tools.CreateBufferFromRawData(view, cw, h, 4)
            turned = tools.Rotate(buf, cw, h, 3.0) if buf is not None else None
            if buf is not None:
                buf.Release()
            if turned is None:
                raise StepFailed("the middle view could not be turned")
            tw, th = turned.GetWidth(), turned.GetHeight()
            view = crop(ctypes.string_at(int(turned.GetData()), tw * th * 4), tw, (tw - cw) // 2, (th - h) // 2, cw, h)
            turned.Release()
        views["view%d" % n] = (cw, h, to_bgr(view))
    server = Views(views)
    notes = Notes()

    try:
        hr = et.PanoramaWrapper_InitializePanorama(kit, server.size, server.buffer, notes)
        if hr == 0:
            hr = et.PanoramaWrapper_StartProdoctionStitch(kit, sorted(views))
        if hr != 0:
            raise StepFailed("the stitch's start answered 0x%08X" % (hr & 0xFFFFFFFF))
        stitched = notes.wait(1)
        count = et.PanoramaWrapper_GetNumberOfPanorama(kit)
        if count < 1:
            raise StepFailed("no panorama made (%s)" % (stitched,))
        rendered = render(notes, 2, lambda: et.PanoramaWrapper_RenderPanoramaImage(kit),
                          lambda: et.PanoramaWrapper_GetRenderedBuffer(kit), "panorama's render")
        pw, ph = cb.IImageBuffer_GetWidth(rendered), cb.IImageBuffer_GetHeight(rendered)
        result = pixels(rendered)
        release(rendered)
        et.PanoramaWrapper_EndProductionStitch(kit)
    finally:
        et.PanoramaWrapper_ReleasePanorama(kit)
    line = ("panorama: three %dx%d views of a %dx%d garden (the middle one turned 3 degrees) stitched, %s, "
            "%d panorama; %dx%d, %.2f views wide" % (cw, h, w, h, stitched, count, pw, ph, pw / cw))
    return line, pw > cw, [("panorama input", to_bgra(views["view1"][2]), cw, h), ("panorama result", result, pw, ph)]


def moving_cutout(photos):
    """A burst of BURST_FRAMES frames of the meadow, a disc cut from the
    ladybird photo drawn further right in each: answers the frames' BGR
    bytes, their size, the disc's radius and its centres."""
    data, w, h = photos.load("GreenMeadow.jpg", photos.width // 2)
    cut, cw, ch = photos.load("LadyBird.jpg", photos.width // 2)
    r = h // 8
    cx, cy = cw // 2, ch // 2
    disc = [(u, v) for v in range(-r, r + 1) for u in range(-r, r + 1) if u * u + v * v <= r * r]
    centres = [(r + 2 + k * (w - 2 * r - 4) // (BURST_FRAMES - 1), h // 2) for k in range(BURST_FRAMES)]
    frames = []
    for x, y in centres:
        frame = bytearray(to_bgr(data))
        for u, v in disc:
            at, src = 3 * ((y + v) * w + x + u), 4 * ((cy + v) * cw + cx + u)
            frame[at:at + 3] = cut[src:src + 3]
        frames.append(bytes(frame))
    return frames, w, h, r, centres, disc


def served_frames(frames, w, h):
    """The frames' names and the server of their buffers."""
    names = ["frame%d" % k for k in range(len(frames))]
    return names, Views({n: (w, h, f) for n, f in zip(names, frames)})


def disc_shown(picture, bpp, frame, w, centre, disc):
    """Whether the picture shows the frame's disc: its mean difference from
    the frame over the disc is small."""
    x, y = centre
    total = 0
    for u, v in disc[::7]:
        p, q = bpp * ((y + v) * w + x + u), 3 * ((y + v) * w + x + u)
        total += sum(abs(picture[p + k] - frame[q + k]) for k in range(3))
    return total / (3 * len(disc[::7])) < 12


def burst(kit, photos, tools, folder):
    """Burst shot: a still that keeps each position of a cut-out moved
    across a photo."""
    frames, w, h, r, centres, disc = moving_cutout(photos)
    names, served = served_frames(frames, w, h)
    notes, progress = Notes(), Notes()
    base = len(frames) // 2
    region = (centres[base][0] - r, centres[base][1] - r, 2 * r + 1, 2 * r + 1)
    hr = et.BurstShotWrapper_InitializeBurstShot(kit, served.buffer, served.size, notes, progress)
    try:
        if hr == 0:
            hr = et.BurstShotWrapper_BSStartProduction(kit)
        if hr == 0:
            hr = et.BurstShotWrapper_BSAnalyze(kit, names, region, base)
        if hr != 0:
            raise StepFailed("the analysis's start answered 0x%08X" % (hr & 0xFFFFFFFF))
        analysed = notes.wait(1)
        data = et.BurstShotWrapper_BSGetProcessData(kit)
        if not data:
            raise StepFailed("no frames analysed (%s)" % (analysed,))
        hr = et.BurstShotWrapper_BSSetProcessData(kit, [(f[0], 1) + tuple(f[2:]) for f in data])
        if hr == 0:
            hr = et.BurstShotWrapper_BSProcess(kit)
        if hr != 0:
            raise StepFailed("the process answered 0x%08X" % (hr & 0xFFFFFFFF))
        notes.wait(2)
        rendered = render(notes, 3, lambda: et.BurstShotWrapper_BSRender(kit, 0, 3),
                          lambda: et.BurstShotWrapper_BSGetRenderedBuffer(kit), "still's render")
        still = pixels(rendered)
        release(rendered)
        et.BurstShotWrapper_BSEndProduction(kit)
    finally:
        et.BurstShotWrapper_UnInitializeBurstShot(kit)
    if len(still) != w * h * 4:
        raise StepFailed("a still of another size")
    shown = sum(disc_shown(still, 4, f, w, c, disc) for f, c in zip(frames, centres))
    line = ("burst: %d frames of a %dx%d meadow with a moving cut-out composed, %d frames used; the still shows "
            "%d of %d positions" % (len(frames), w, h, len(data), shown, len(frames)))
    return line, shown > 1, [("burst input", to_bgra(frames[base]), w, h), ("burst result", still, w, h)]


def cinemagraph(kit, photos, tools, folder):
    """Cinemagraph: the same frames moving inside a band, the base frame
    kept outside it."""
    frames, w, h, r, centres, disc = moving_cutout(photos)
    names, served = served_frames(frames, w, h)
    notes, progress = Notes(), Notes()
    base = 0
    top, bottom = h // 2 - r - 4, h // 2 + r + 5
    band = make(w, h, 1, bytes(w * top) + b"\xff" * (w * (bottom - top)) + bytes(w * (h - bottom)))
    hr = et.CinemaGraphWrapper_InitializeCinemaGraph(kit, served.buffer, served.size, notes, progress)
    try:
        if hr == 0:
            hr = et.CinemaGraphWrapper_CGStartProduction(kit)
        if hr == 0:
            hr = et.CinemaGraphWrapper_CGAnalyze(kit, names, base, band, w, h)
        if hr != 0:
            raise StepFailed("the analysis's start answered 0x%08X" % (hr & 0xFFFFFFFF))
        notes.wait(1)
        hr = et.CinemaGraphWrapper_CGProcess(kit)
        if hr != 0:
            raise StepFailed("the process answered 0x%08X" % (hr & 0xFFFFFFFF))
        notes.wait(2)
        renders = []
        for index in (0, len(frames) - 1):
            rendered = render(notes, 3 + len(renders), lambda: et.CinemaGraphWrapper_CGRender(kit, index),
                              lambda: et.CinemaGraphWrapper_CGGetRenderedBuffer(kit), "render of frame %d" % index)
            renders.append(pixels(rendered))
            release(rendered)
        et.CinemaGraphWrapper_CGEndProduction(kit)
    finally:
        et.CinemaGraphWrapper_UnInitializeCinemaGraph(kit)
        release(band)
    base_bgra = to_bgra(frames[base])
    outside = sum(render[4 * w * y:4 * w * (y + 1)] != base_bgra[4 * w * y:4 * w * (y + 1)]
                  for render in renders for y in list(range(top)) + list(range(bottom, h)))
    moved = sum(disc_shown(render, 4, frames[index], w, centres[index], disc)
                for render, index in zip(renders, (0, len(frames) - 1)))
    line = ("cinemagraph: %d frames moving in a %d-row band of a %dx%d meadow, %d frames rendered; rows changed "
            "outside the band %d, frames showing their own cut-out %d of %d"
            % (len(frames), bottom - top, w, h, len(renders), outside, moved, len(renders)))
    return line, outside == 0 and moved == len(renders), [
        ("cinemagraph input", base_bgra, w, h), ("cinemagraph result", renders[-1], w, h)]


# The photos with faces of the face step: opencv-doc's and scikit-image's,
# unpacked into the build tree's test data when the build is configured:
# beside app/, the staged tree whose Contents/Modules holds the modules.
TEST_DATA = os.path.join(os.path.dirname(os.path.abspath(et.__file__)), "..", "..", "..", "test-data")
FACE_PHOTOS = (
    "opencv-doc/opencv4/html/227943776_1.jpg", "opencv-doc/opencv4/html/230501201_1.jpg",
    "opencv-doc/opencv4/html/face_swapped.jpg", "opencv-doc/opencv4/html/Template_Matching_Original_Image.jpg",
    "opencv-doc/opencv4/html/roi.jpg", "opencv-doc/examples/data/messi5.jpg",
    "opencv-doc/examples/data/basketball1.png",
    "skimage/usr/lib/python3/dist-packages/skimage/data/camera.png")
PORTRAIT = "skimage/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
PERSON = "Ann Lee"


def photo_size(path):
    """(format, width, height) of a JPEG or PNG file."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] == b"\x89PNG\r\n\x1a\n":
        return (FORMAT_PNG,) + struct.unpack(">II", head[16:24])
    return (FORMAT_JPEG,) + jpeg_size(path)


def decode(codec, path):
    fmt, w, h = photo_size(path)
    info = codec.Decode(path, {"format": fmt, "width": w, "height": h, "bpp": 4})
    if info is None:
        raise StepFailed("decode of %s failed: %d" % (path, codec.GetLastErrorHr()))
    picture = info.pImageBuffer
    info.Release()
    data = ctypes.string_at(int(picture.GetData()), w * h * 4)
    picture.Release()
    return data, w, h


def mirrored(bgra, w, h):
    out = bytearray(len(bgra))
    for y in range(h):
        row = bgra[4 * w * y:4 * w * (y + 1)][::-1]  # A, R, G, B from the right
        for k in range(4):
            out[4 * w * y + k:4 * w * (y + 1):4] = row[3 - k::4]
    return bytes(out)


def boxed(bgra, w, rects):
    """The picture with each face's (left, top, right, bottom) outlined in
    yellow."""
    out = bytearray(bgra)
    h = len(bgra) // (4 * w)
    for left, top, right, bottom in rects:
        x0, y0, x1, y1 = max(0, left), max(0, top), min(w - 1, right), min(h - 1, bottom)
        for t in range(max(2, w // 150)):
            for yy in (y0 + t, y1 - t):
                if 0 <= yy < h and x1 > x0:
                    out[4 * (yy * w + x0):4 * (yy * w + x1)] = b"\x00\xff\xff\xff" * (x1 - x0)
            for xx in (x0 + t, x1 - t):
                for yy in range(y0, y1):
                    out[4 * (yy * w + xx):4 * (yy * w + xx) + 4] = b"\x00\xff\xff\xff"
    return bytes(out)


def xmp_person(path):
    """The person names of the face regions in a JPEG's XMP packet."""
    import re
    with open(path, "rb") as f:
        data = f.read()
    start = data.find(b"<x:xmpmeta")
    end = data.find(b"</x:xmpmeta>", start)
    if start < 0 or end < 0:
        return []
    packet = data[start:end].decode("utf-8", "replace")
    # The name as an attribute or as an element's text.
    return [a or b for a, b in re.findall(r'PersonDisplayName(?:="([^"]*)"|>([^<]*)<)', packet)]


def faces(kit, photos, tools, folder):
    """Face analysis: a dozen photos with faces (four of them versions of one
    portrait) analysed into a face database in a temporary folder, the faces
    grouped, the largest group named and the name written into the photos'
    metadata, then read back from one copy."""
    import _PyOrlin as po
    root = TEST_DATA
    portrait_path = os.path.join(root, PORTRAIT)
    paths = [os.path.join(root, name) for name in FACE_PHOTOS]
    for path in paths + [portrait_path]:
        if not os.path.isfile(path):
            raise StepFailed("no photo %s (opencv-doc and python3-skimage, unpacked when the build is configured)"
                             % os.path.normpath(path))
    codec = photos.codec
    folder_photos = os.path.join(folder, "faces")
    os.makedirs(folder_photos)
    portrait, pw, ph = decode(codec, portrait_path)
    versions = [(portrait, pw, ph), (mirrored(portrait, pw, ph), pw, ph),
                (portrait.translate(bytes(min(255, v * 5 // 4) for v in range(256))), pw, ph)]
    small = tools.CreateBufferFromRawData(portrait, pw, ph, 4)
    shrunk = codec.Stretch(small, pw * 3 // 4, ph * 3 // 4) if small is not None else None
    if small is not None:
        small.Release()
    if shrunk is None:
        raise StepFailed("the portrait could not be made smaller")
    versions.append((ctypes.string_at(int(shrunk.GetData()), (pw * 3 // 4) * (ph * 3 // 4) * 4), pw * 3 // 4,
                     ph * 3 // 4))
    shrunk.Release()
    pictures = {}
    copies = []
    for n, (data, w, h) in enumerate([decode(codec, path) for path in paths] + versions):
        copy = os.path.join(folder_photos, "photo%02d.jpg" % n)
        buf = tools.CreateBufferFromRawData(data, w, h, 4)
        if buf is None:
            raise StepFailed("no buffer for %s" % copy)
        codec.EncodeToFile(buf, copy)
        buf.Release()
        if codec.GetLastErrorHr() != 0 or not os.path.isfile(copy):
            raise StepFailed("the copy %s could not be written" % copy)
        pictures[copy] = (data, w, h)
        copies.append(copy)
    database = os.path.join(folder, "db")
    os.makedirs(database)
    agent = po.new_OrlinAgent()
    try:
        if not po.OrlinAgent_Init(agent, database):
            raise StepFailed("the face database could not be opened in %s" % database)
        po.OrlinAgent_SetEmbedDataAccessMode(agent, 1, 1)
        ended = threading.Event()
        po.OrlinAgent_SetCompleteCallback(agent, lambda kind, state: ended.set())
        added = [po.OrlinAgent_AddToAnalyze(agent, path, "2D") for path in copies]
        if not all(added) or not po.OrlinAgent_StartAnalyze(agent):
            raise StepFailed("the analysis was refused (%r)" % (added,))
        if not ended.wait(WAIT_SECONDS):
            raise StepFailed("no end of the analysis within %d s" % WAIT_SECONDS)
        end = time.monotonic() + WAIT_SECONDS
        while po.OrlinAgent_IsRunning(agent) and time.monotonic() < end:
            time.sleep(0.005)
        found, _, group_count, _, _ = po.OrlinAgent_GetStatus(agent)
        groups = po.OrlinAgent_QueryGroups(agent, po.FR_GroupAll)
        members = {g["id"]: sorted(po.OrlinAgent_QueryGroupFaceIDs(agent, po.FR_GroupAll, g["id"])) for g in groups}
        group_of = {face: n + 1 for n, g in enumerate(groups) for face in members[g["id"]]}
        boxes = {path: [(f["id"], f["org_rect"]) for f in po.OrlinAgent_QueryFaces(agent, path)] for path in copies}
        if not groups:
            raise StepFailed("%d faces found, no group made" % found)
        largest = max(groups, key=lambda g: len(members[g["id"]]))
        named = members[largest["id"]]
        person = po.OrlinAgent_AddFacesToNewPerson(agent, named, PERSON)
        if person <= 0:
            raise StepFailed("the group could not be named")
        written = 0
        while po.OrlinAgent_QuerySyncQueueSize(agent) > 0 and written < 100:
            po.OrlinAgent_PopUpSyncQueue(agent)
            written += 1
        face_path = {face: path for path, fs in boxes.items() for face, _ in fs}
        tagged = sorted({face_path[face] for face in named if face in face_path})
    finally:
        po.delete_OrlinAgent(agent)
    read_back = xmp_person(tagged[0]) if tagged else []
    line = ("faces: %d photos analysed into a face database in a temporary folder, %d faces found, %d groups made "
            "(the largest of %d faces); %d faces named %r, written into %d copies; read back from %s: %r"
            % (len(copies), found, group_count, len(named), len(named), PERSON, len(tagged),
               os.path.basename(tagged[0]) if tagged else "none", ", ".join(read_back)))
    cells = []
    for path in copies:
        data, w, h = pictures[path]
        shown = boxed(data, w, [rect for _, rect in boxes[path]])
        numbers = sorted({group_of.get(face, 0) for face, _ in boxes[path]})
        label = "group %s" % " ".join(str(g) for g in numbers if g) if any(numbers) else (
            "%d faces" % len(boxes[path]) if boxes[path] else "no face")
        cells.append((label, shown, w, h))
    return line, len(named) >= 2 and PERSON in read_back, cells


class EngineTrace:
    """Keeps what the C library writes on the standard output (the layer
    engine traces each call there) out of the step lines, for the time of a
    `with`."""

    def __enter__(self):
        import sys
        sys.stdout.flush()
        self.libc = ctypes.CDLL(None)
        self.libc.fflush(None)
        self.saved = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)
        return self

    def __exit__(self, *exc):
        self.libc.fflush(None)
        os.dup2(self.saved, 1)
        os.close(self.saved)
        return False


# sRGB's linear light to the 16-bit wide-gamut space the skin engine works
# in (rows: the R, G, B of the wide space from linear R, G, B).
TO_WIDE = ((0.5293, 0.3300, 0.1407), (0.0984, 0.8734, 0.0282), (0.0169, 0.1177, 0.8654))


def inverse3(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return ((( e * i - f * h) / det, -(b * i - c * h) / det, (b * f - c * e) / det),
            (-(d * i - f * g) / det, (a * i - c * g) / det, -(a * f - c * d) / det),
            (( d * h - e * g) / det, -(a * h - b * g) / det, (a * e - b * d) / det))


def wide_from_bgra(bgra):
    """BGRA of 8 bits to B, G, R, A of 16 bits in the wide space, linear."""
    linear = [v / 255.0 / 12.92 if v <= 10 else ((v / 255.0 + 0.055) / 1.055) ** 2.4 for v in range(256)]
    out = array.array("H", bytes(len(bgra) * 2))
    for i in range(0, len(bgra), 4):
        b, g, r = linear[bgra[i]], linear[bgra[i + 1]], linear[bgra[i + 2]]
        for k, row in enumerate(TO_WIDE):
            out[i + 2 - k] = min(65535, int((row[0] * r + row[1] * g + row[2] * b) * 65535 + 0.5))
        out[i + 3] = 65535
    return out


def bgra_from_wide(wide):
    back = inverse3(TO_WIDE)
    out = bytearray(len(wide))
    for i in range(0, len(wide), 4):
        b, g, r = wide[i] / 65535.0, wide[i + 1] / 65535.0, wide[i + 2] / 65535.0
        for k, row in enumerate(back):
            v = max(0.0, min(1.0, row[0] * r + row[1] * g + row[2] * b))
            out[i + 2 - k] = int(255 * (v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055) + 0.5)
        out[i + 3] = 255
    return bytes(out)


def skin(kit, photos, tools, folder):
    """Skin anti-shine: the shine taken off the face the engine finds on a
    portrait."""
    path = os.path.join(TEST_DATA, PORTRAIT)
    if not os.path.isfile(path):
        raise StepFailed("no photo %s (python3-skimage, unpacked when the build is configured)"
                         % os.path.normpath(path))
    data, w, h = decode(photos.codec, path)
    wide = wide_from_bgra(data)
    src, dst = make(w, h, 8, wide.tobytes()), make(w, h, 8, wide.tobytes())
    try:
        hr = et.SkinBeautifyWrapper_InitialSkinBeautify(kit)
        if hr != 0:
            raise StepFailed("the engine's start answered 0x%08X" % (hr & 0xFFFFFFFF))
        end = time.monotonic() + WAIT_SECONDS
        found = et.SkinBeautifyWrapper_GetFaceData(kit, src, None, True)
        while found is None and time.monotonic() < end:
            time.sleep(0.05)
            found = et.SkinBeautifyWrapper_GetFaceData(kit, src, None, True)
        if not found:
            raise StepFailed("no face found (%r)" % (found,))
        face, points = found[0]
        hr = et.SkinBeautifyWrapper_InitBeautify(kit, src, face, points)
        if hr != 0:
            raise StepFailed("the face's set-up answered 0x%08X" % (hr & 0xFFFFFFFF))
        modified = et.SkinBeautifyWrapper_AntiShine(kit, dst, src)
        after = array.array("H", pixels(dst))
        et.SkinBeautifyWrapper_UnInitBeautify(kit)
    finally:
        release(src, dst)
    left, top, right, bottom = modified
    changed = [i for i in range(0, len(wide), 4) if wide[i:i + 3] != after[i:i + 3]]
    outside = sum(1 for i in changed if not (left <= (i // 4) % w < right and top <= (i // 4) // w < bottom))
    # The shine: the brightest fiftieth of the face's pixels.
    fl, ft, fr, fb = face
    in_face = [4 * (y * w + x) for y in range(ft, fb) for x in range(fl, fr)]
    light = sorted(in_face, key=lambda i: -sum(wide[i:i + 3]))[:max(1, len(in_face) // 50)]
    before_mean = sum(sum(wide[i:i + 3]) for i in light) / (3 * len(light)) / 257
    after_mean = sum(sum(after[i:i + 3]) for i in light) / (3 * len(light)) / 257
    line = ("skin: anti-shine on the face found at %s of a %dx%d portrait (%d landmarks), modified %s; %d pixels "
            "changed, %d outside that rectangle; the shine's linear mean %.1f -> %.1f"
            % (tuple(face), w, h, len(points), tuple(modified), len(changed), outside, before_mean, after_mean))
    result = bgra_from_wide(after)
    return line, bool(changed) and outside == 0 and after_mean < before_mean, [
        ("skin input", boxed(data, w, [tuple(face)]), w, h), ("skin result", result, w, h)]


# The face swap's portraits (of TEST_DATA): the base, and the one whose
# face goes into it.
SWAP_PORTRAITS = ("opencv-doc/opencv4/html/227943776_1.jpg", "opencv-doc/opencv4/html/230501201_1.jpg")


def faceswap(kit, photos, tools, folder):
    """Face swap: the face of a second portrait put into the first."""
    pictures = {}
    for name in SWAP_PORTRAITS:
        path = os.path.join(TEST_DATA, name)
        if not os.path.isfile(path):
            raise StepFailed("no photo %s (opencv-doc, unpacked when the build is configured)" % os.path.normpath(path))
        pictures[name] = decode(photos.codec, path)
    states = Notes()

    def size(name):
        return pictures[name][1:]

    def buffer(name, stride):
        data, w, h = pictures[name]
        buf = make(w, h, 3, to_bgr(data))
        hr = et.FaceSwapWrapper_SetFaceSwapImageBuffer(kit, buf, name, stride)
        release(buf)
        return hr == 0

    base_data, w, h = pictures[SWAP_PORTRAITS[0]]
    image = None
    try:
        hr = et.FaceSwapWrapper_InitialFaceSwap(kit, size, buffer, states)
        if hr != 0:
            raise StepFailed("the engine's start answered 0x%08X" % (hr & 0xFFFFFFFF))
        ids = et.FaceSwapWrapper_AddFaceSwapImage(kit, list(SWAP_PORTRAITS), 2, 512)
        hr = et.FaceSwapWrapper_StartFaceSwapAnalyze(kit)
        if hr != 0 or states.wait(1) != 0:
            raise StepFailed("the analysis answered 0x%08X, states %r" % (hr & 0xFFFFFFFF, states.items))
        base, donor = ids[SWAP_PORTRAITS[0]], ids[SWAP_PORTRAITS[1]]
        faces = et.FaceSwapWrapper_GetBaseFaceInfo(kit, base)
        if not faces:
            raise StepFailed("no face in the base portrait")
        face, _, (fx, fy, fw, fh) = faces[0]
        candidates = et.FaceSwapWrapper_GetCandidateFaceInfo(kit, face) or []
        image = make(w, h, 3, to_bgr(base_data))
        swapped = et.FaceSwapWrapper_SwapFace(kit, image, base, face, donor, faces)
        if swapped is None:
            raise StepFailed("the swap gave no picture")
        result = pixels(swapped)
        release(swapped)
    finally:
        release(image)
        et.FaceSwapWrapper_ReleaseFaceSwap(kit)
    changed = [i // 4 for i in range(0, len(result), 4) if result[i:i + 3] != base_data[i:i + 3]]
    # The face's box doubled about its centre: the swap and its blend.
    cx, cy = fx + fw / 2, fy + fh / 2
    near = sum(1 for p in changed if abs(p % w - cx) <= fw and abs(p // w - cy) <= fh)
    line = ("faceswap: the face at (%d, %d) %dx%d of a %dx%d portrait taken from a second one (%d candidate faces); "
            "%d pixels changed, %d of them within the face's box doubled" % (fx, fy, fw, fh, w, h, len(candidates),
                                                                          len(changed), near))
    donor_data, dw, dh = pictures[SWAP_PORTRAITS[1]]
    return line, bool(changed) and near == len(changed), [
        ("swap base", base_data, w, h), ("swap donor", donor_data, dw, dh), ("swap result", result, w, h)]


# The blend modes of the layer step, by the layer engine's numbers, each
# with how its result's mean stands to the two layers' means.
BLEND_MODES = (("multiply", 2, "darker"), ("screen", 5, "lighter"), ("overlay", 7, None),
               ("difference", 9, None))


def layers(kit, photos, tools, folder):
    """Layers: a flower over a ladybird blended in a few modes, then a
    cut-out of the flower given a drop shadow and a white border as its
    layer style and laid over the ladybird."""
    with EngineTrace():
        return blended_layers(photos)


def blended_layers(photos):
    import PyCanvasStack  # noqa: F401  (the proxy classes' destroy functions)
    import _PyCanvasStack as cs
    bottom_data, w, h = photos.load("LadyBird.jpg")
    top_data, tw, th = photos.load("YellowFlower.jpg")
    h = min(h, th)
    bottom_data, top_data = bottom_data[:4 * w * h], top_data[:4 * w * h]
    buffers = []

    def layer(data):
        buf = make(w, h, 4, data)
        buffers.append(buf)
        record = cs.new_BufferData()
        cs.BufferData_pBuffer_set(record, cb.CQELImageBuffer_GetData(buf))
        cs.BufferData_nWidth_set(record, w)
        cs.BufferData_nHeight_set(record, h)
        cs.BufferData_nStride_set(record, 4 * w)
        cs.BufferData_rectROI_set(record, cs.new_Rect(0, 0, w, h))
        return buf, record

    canvas = cs.new_PyCanvasStack()
    try:
        _, top = layer(top_data)
        means = (grey_mean(bottom_data), grey_mean(top_data))
        figures, cells, worked = [], [("layer bottom", bottom_data, w, h), ("layer top", top_data, w, h)], True
        for name, mode, side in BLEND_MODES:
            out, record = layer(bottom_data)
            param = cs.new_BlendParam()
            cs.BlendParam_enBlendMode_set(param, mode)
            hr = cs.PyCanvasStack_Blend(canvas, top, record, param)
            if hr != 0:
                raise StepFailed("the %s blend answered 0x%08X" % (name, hr & 0xFFFFFFFF))
            result = pixels(out)
            mean = grey_mean(result)
            figures.append("%s %.1f" % (name, mean))
            if side == "darker":
                worked = worked and mean < min(means)
            elif side == "lighter":
                worked = worked and mean > max(means)
            else:
                worked = worked and result != bottom_data and result != top_data
            cells.append((name, result, w, h))
        # The cut-out: the flower inside an ellipse, clear around it.
        cut = bytearray(w * h * 4)
        cx, cy, rx, ry = w // 2, h // 2, w // 4, h // 3
        for y in range(cy - ry, cy + ry):
            half = int(rx * (1 - ((y - cy) / ry) ** 2) ** 0.5)
            cut[4 * (y * w + cx - half):4 * (y * w + cx + half)] = top_data[4 * (y * w + cx - half):4 * (y * w + cx + half)]
        cut_buf, cut_record = layer(bytes(cut))
        style = cs.new_LayerStylesParam()
        shadow = cs.LayerStylesParam_shadowParam_get(style)
        size = max(2, w // 80)
        cs.DropShadowParam_size_set(shadow, 2 * size)
        cs.DropShadowParam_distance_set(shadow, 2 * size)
        cs.DropShadowParam_angle_set(shadow, 135)
        border = cs.LayerStylesParam_borderParam_get(style)
        cs.BorderParam_size_set(border, size)
        colour = cs.BorderParam_color_get(border)
        for channel in "BGRA":
            getattr(cs, "Color_%s_set" % channel)(colour, 255)
        cs.LayerStylesParam_shadow_opacity_set(style, 80)
        cs.LayerStylesParam_border_opacity_set(style, 100)
        hr = cs.PyCanvasStack_ApplyLayerStyles(canvas, cut_record, style)
        if hr != 0:
            raise StepFailed("the layer style answered 0x%08X" % (hr & 0xFFFFFFFF))
        styled = pixels(cut_buf)
        added = sum(1 for a, b in zip(styled[3::4], cut[3::4]) if a and not b)
        out, record = layer(bottom_data)
        hr = cs.PyCanvasStack_Blend(canvas, cut_record, record, cs.new_BlendParam())
        if hr != 0:
            raise StepFailed("the styled layer's blend answered 0x%08X" % (hr & 0xFFFFFFFF))
        cells += [("style input", bytes(cut), w, h), ("style result", pixels(out), w, h)]
    finally:
        cs.delete_PyCanvasStack(canvas)
        release(*buffers)
    line = ("layers: a %dx%d flower over a ladybird (means %.1f, %.1f) blended, answer 0; means %s; a shadow of %d "
            "and a border of %d as the cut-out's style, %d pixels added around it"
            % (w, h, means[0], means[1], ", ".join(figures), 2 * size, size, added))
    return line, worked and added > 0, cells


TITLE_TEXT = "Ladybird"
# The title's font size (the engine scales it with the canvas: some sixth
# of the photo's height).
TITLE_SIZE = 36.0
# Title colours, 0x00BBGGRR.
TITLE_FACE, TITLE_BORDER = 0x00FFFF, 0x000000


def title(kit, photos, tools, folder):
    """Titles: a styled title drawn by the template object over a photo,
    in the photo's own buffer."""
    import PyJexTemplate  # noqa: F401  (the proxy class's destroy function)
    import _PyJexTemplate as jt
    data, w, h = photos.load("LadyBird.jpg")
    template = jt.new_Qel_JexTemplate()
    buf = None
    try:
        if jt.Qel_JexTemplate_AddNewString(template, TITLE_TEXT) != 0:
            raise StepFailed("AddNewString did not answer string 0")
        shadow = max(2.0, w / 200)
        styled = (jt.Qel_JexTemplate_SetFontStyle(template, 0, 1, 1, 1),
                  jt.Qel_JexTemplate_SetFontSize(template, 0, TITLE_SIZE),
                  jt.Qel_JexTemplate_SetFontColor(template, 0, TITLE_FACE),
                  jt.Qel_JexTemplate_SetBorderColor(template, 0, TITLE_BORDER),
                  jt.Qel_JexTemplate_SetShadowDistance(template, 0, shadow))
        if styled != (1,) * len(styled):
            raise StepFailed("the style setters answered %r" % (styled,))
        buf = jt.Qel_JexTemplate_CreateBuffer(template, w, h)
        if jt.Qel_JexTemplate_GetBufferSize(template, buf) != (w, h):
            raise StepFailed("a %dx%d buffer is %r" % ((w, h) + (jt.Qel_JexTemplate_GetBufferSize(template, buf),)))
        ctypes.memmove(int(cb.CQELImageBuffer_GetData(buf)), data, len(data))
        answer = jt.Qel_JexTemplate_OutputBuffer(template, buf, 1.0)
        size = jt.Qel_JexTemplate_GetOutputSize(template)
        after = pixels(buf)
        # The title's box: its characters' boxes, with room for the stroke
        # and the shadow drawn around them.
        boxes = []
        for index in range(len(TITLE_TEXT.replace(" ", ""))):
            x, y, _ = jt.Qel_JexTemplate_GetCharInfo(template, 0, index, 0, jt.TITLE_OBJECT_FACE, 1.0)
            cut = jt.Qel_JexTemplate_GetCharBuffer(template, 0, index, 0, jt.TITLE_OBJECT_FACE, 1.0)
            cw, ch = jt.Qel_JexTemplate_GetBufferSize(template, cut)
            jt.Qel_JexTemplate_ReleaseCharBuffer(template, cut)
            boxes.append((x, y, cw, ch))
    finally:
        if buf is not None:
            jt.Qel_JexTemplate_ReleaseBuffer(template, buf)
        jt.delete_Qel_JexTemplate(template)
    margin = max(ch for _, _, _, ch in boxes) // 4 + int(shadow + 0.5)
    left = max(0, min(x for x, _, _, _ in boxes) - margin)
    top = max(0, min(y for _, y, _, _ in boxes) - margin)
    right = min(w, max(x + cw for x, _, cw, _ in boxes) + margin)
    bottom = min(h, max(y + ch for _, y, _, ch in boxes) + margin)
    changed = outside = 0
    row = 4 * w
    for y in range(h):
        if after[y * row:(y + 1) * row] == data[y * row:(y + 1) * row]:
            continue
        for x in range(w):
            i = 4 * (y * w + x)
            if after[i:i + 3] != data[i:i + 3]:
                changed += 1
                outside += not (left <= x < right and top <= y < bottom)
    line = ("title: '%s' (size %g, yellow face, black border, shadow %.1f) drawn over a %dx%d ladybird, answer %r; output "
            "%dx%d, %d pixels changed, %d of them outside the title's %dx%d box"
            % (TITLE_TEXT, TITLE_SIZE, shadow, w, h, answer, size[0], size[1], changed, outside, right - left, bottom - top))
    return line, size == (w, h) and changed > 0 and outside == 0, [("title input", data, w, h),
                                                                   ("title result", after, w, h)]


def thumbnail(codec, tools, bgra, w, h, tw, th):
    """The picture fitted into tw x th (aspect kept, on a dark ground) as
    BGRA bytes."""
    buf = tools.CreateBufferFromRawData(bgra, w, h, 4)
    if buf is None:
        return None
    fw = min(tw, max(1, int(th * w / h + 0.5)))
    fh = min(th, max(1, int(tw * h / w + 0.5)))
    small = codec.Stretch(buf, fw, fh)
    buf.Release()
    if small is None:
        return None
    fitted = ctypes.string_at(int(small.GetData()), fw * fh * 4)
    small.Release()
    out = bytearray(b"\x18\x18\x18\xff" * (tw * th))
    left, top = (tw - fw) // 2, (th - fh) // 2
    for y in range(fh):
        out[4 * ((top + y) * tw + left):4 * ((top + y) * tw + left + fw)] = fitted[4 * y * fw:4 * (y + 1) * fw]
    return bytes(out)


def run(codec, tools, width, thumb_size):
    """Runs the steps in order; answers the number of failed steps and the
    labelled thumbnails (label, BGRA bytes) of each step's input and result."""
    photos = Photos(codec, width)
    failed, cells = 0, []
    kit = et.new_PyEditToolkit()
    folder = tempfile.mkdtemp(prefix="vx-demo-")
    try:
        for name in STEPS:
            started = time.monotonic()
            try:
                step = globals()[name]
                line, worked, pictures = step(kit, photos, tools, folder)
            except StepFailed as e:
                line, worked, pictures = "%s: failed: %s" % (name, e), False, []
            except Exception as e:  # an engine's or a binding's error ends the step, not the job
                line, worked, pictures = "%s: failed: %s: %s" % (name, type(e).__name__, e), False, []
            if not worked and ": failed" not in line:
                line += " (failed: not the result it should give)"
            print("  %s (%.1f s)" % (line, time.monotonic() - started))
            failed += not worked
            for label, bgra, w, h in pictures:
                small = thumbnail(codec, tools, bgra, w, h, *thumb_size)
                if small is not None:
                    cells.append((label, small))
    finally:
        et.delete_PyEditToolkit(kit)
        shutil.rmtree(folder, ignore_errors=True)
    return failed, cells
