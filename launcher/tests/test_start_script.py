"""The real start script through the real launcher and script host."""

import ctypes
import os
import re
import shutil
import subprocess
import sys

import pytest

ADJUSTMENTS = ("exposure", "contrast",
               "fill light",
               "levels", "tone curve", "vignette", "white balance",
               "saturation", "brush", "brushed saturation",
               "brushed clarity", "brushed sharpening",
               "lens correction", "clarity", "sharpen", "grain",
               "spot removal", "object removal", "blur",
               "skin smoothing",
               "dehaze", "noise reduction",
               "mesh warp",
               "lens blur",
               "colour splash", "motion blur", "spin blur", "zoom blur")
# Looks rendered on the photo alone, outside the stack (the last four).
ALONE = ("colour splash", "motion blur", "spin blur", "zoom blur")
# Clarity, sharpening and noise reduction change local detail and keep the
# mean near where it was.
EDGE_ONLY = ("clarity", "sharpen", "noise reduction")
# The first brush's stroke covers the lower part of the picture.
BAND_ONLY = ("brush", "brushed saturation")
BAND_EDGES = ("brushed clarity", "brushed sharpening")
# Changes inside one small disc of the picture.
LOCAL_ONLY = ("spot removal", "object removal",
              "skin smoothing")
# The contact sheet: the photo, each adjustment alone and all together, in
# rows of 6 pictures 240 wide, 8 pixels apart, each over a 24-pixel label.
SHEET_COLUMNS, THUMB_WIDTH, GAP, LABEL_HEIGHT = 6, 240, 8, 24


# A run that does not end within this is a hang; the bound leaves room for
# the sanitizer builds, where each render is many times slower.
RUN_TIMEOUT = 600


def run_launcher(app_dir, args, cwd):
    launcher = os.path.join(app_dir, "MacOS", "launcher")
    # The tool steps at full size are the test above's; here they run small.
    env = dict(os.environ, PWD=str(cwd), VX_DEMO_TOOL_WIDTH="240")
    return subprocess.run([launcher] + args, cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=RUN_TIMEOUT, stdin=subprocess.DEVNULL)


def jpeg_size(path):
    data = open(path, "rb").read()
    assert data[:2] == b"\xff\xd8"
    pos = 2
    while True:
        marker, length = data[pos + 1], int.from_bytes(data[pos + 2:pos + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return (int.from_bytes(data[pos + 7:pos + 9], "big"),
                    int.from_bytes(data[pos + 5:pos + 7], "big"))
        pos += 2 + length


def saved_pixels(path, width, height):
    """The pixels (4 bytes each, alpha last) of a saved JPEG, decoded by the
    codec module through its classes, as the start script uses it."""
    import PyCodecBridge as codec
    bridge = codec.PyCodecBridge()
    info = bridge.Decode(str(path), {"format": 1, "width": width, "height": height, "bpp": 4})
    assert info is not None
    buf = info.pImageBuffer
    info.Release()
    data = ctypes.string_at(int(buf.GetData()), width * height * 4)
    buf.Release()
    return data


def colour_mean(data):
    return sum(sum(data[i::4]) for i in range(3)) / (3 * (len(data) // 4))


def clipped_share(data):
    """The share of colour samples at 254 or 255."""
    return sum(data[i::4].count(v) for i in range(3) for v in (b"\xfe", b"\xff")) / (3 * (len(data) // 4))


def check_retouch_report(stdout):
    """The retouch lines: every adjustment rendered without an error and
    applied, each but the edge-only ones changing the colour mean; answers the input and output
    means the script printed and the mean after each adjustment."""
    first = float(re.search(r"retouch: \d+x\d+ through the core, colour mean ([\d.]+)", stdout).group(1))
    previous, after_each = first, {}
    for name in ADJUSTMENTS:
        line = re.search(r"^  %s +(.*)$" % name, stdout, re.M)
        assert line, stdout
        alone = ", on the photo alone" if name in ALONE else ""
        m = re.search(r"%s: EditHResult 0x00000000, flags Output; mean ([\d.]+) -> ([\d.]+); applied, "
                      r"([\d.]+)%% of the colour samples changed$" % alone, line.group(1))
        assert m, line.group(0)
        before, after, share = float(m.group(1)), float(m.group(2)), float(m.group(3))
        if alone:
            # A look on the photo alone starts from the photo and leaves the
            # stack where it was.
            assert before == first and after != before and share > 50, line.group(0)
            after_each[name] = after
            continue
        # Each line of the stack starts from the render before it. Clarity
        # and sharpening work on edges and local contrast only and keep the
        # mean near where it was.
        assert before == previous, line.group(0)
        if name in EDGE_ONLY:
            assert share > 20, line.group(0)
        elif name in BAND_ONLY:
            assert after != before and 20 < share < 60, line.group(0)
        elif name in BAND_EDGES:
            assert 10 < share < 60, line.group(0)
        elif name in LOCAL_ONLY:
            assert 0 < share < 5, line.group(0)
        else:
            assert after != before and share > 50, line.group(0)
        previous = after_each[name] = after
    n, k = len(ADJUSTMENTS), len(ALONE)
    total = re.search(r"retouch: %d of %d adjustments applied \(%d in the stack, %d on the photo alone\), "
                      r"colour mean ([\d.]+) -> ([\d.]+)" % (n, n, n - k, k), stdout)
    assert total, stdout
    assert float(total.group(1)) == first and float(total.group(2)) == previous
    return first, previous, after_each


def png_size(path):
    data = open(path, "rb").read(24)
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def sheet_layout(width, height):
    """The cells' size, the grid and the sheet's size for a picture."""
    cells = 1 + len(ADJUSTMENTS) + 1
    thumb = (THUMB_WIDTH, int(THUMB_WIDTH * height / width + 0.5))
    columns, rows = SHEET_COLUMNS, (cells + SHEET_COLUMNS - 1) // SHEET_COLUMNS
    size = (GAP + columns * (thumb[0] + GAP), GAP + rows * (thumb[1] + LABEL_HEIGHT + GAP))
    return cells, thumb, columns, rows, size


def check_sheet(stdout, path, width, height):
    """The sheet the script reported, of the expected grid; answers its
    pixels (4 bytes each) decoded by the codec module."""
    cells, thumb, columns, rows, size = sheet_layout(width, height)
    assert "contact sheet: %s (%d x %d pictures of %dx%d, %dx%d)" % ((path, columns, rows) + thumb + size) in stdout
    assert png_size(path) == size
    import PyCodecBridge as codec
    bridge = codec.PyCodecBridge()
    info = bridge.Decode(str(path), {"format": 5, "width": size[0], "height": size[1], "bpp": 4})
    assert info is not None
    buf = info.pImageBuffer
    info.Release()
    data = ctypes.string_at(int(buf.GetData()), size[0] * size[1] * 4)
    buf.Release()
    return data, cells, thumb, columns, size


def small_copy(source, target, size):
    """A copy of a photo at another size, made by the imaging library in an
    interpreter of its own, outside the leak checker: what the library keeps
    until exit is not the launcher's."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    made = subprocess.run([sys.executable, "-c",
                           "import sys; from PIL import Image; "
                           "Image.open(sys.argv[1]).resize((int(sys.argv[3]), int(sys.argv[4])))"
                           ".save(sys.argv[2], quality=92)",
                           source, str(target), str(size[0]), str(size[1])],
                          env=env, capture_output=True, text=True, timeout=120)
    assert made.returncode == 0, made.stderr


DEFAULT_PHOTO, DEFAULT_SIZE, DEFAULT_TOOL_WIDTH = "/usr/share/backgrounds/mate/nature/LadyBird.jpg", (2560, 1600), 1600


def test_default_photo_is_opened_edited_and_saved(app_dir, tmp_path):
    launcher = os.path.join(app_dir, "MacOS", "launcher")
    # The default output goes to the user's own cache folder, not to the
    # temporary folder every user shares.
    shared = tmp_path / "shared"
    shared.mkdir()
    env = dict(os.environ, PWD=str(tmp_path), TMPDIR=str(shared), XDG_CACHE_HOME=str(tmp_path))
    # VX_START_SCRIPT_PHOTO_SCALE=N: the same edit of the default photo made
    # N times smaller each way (its tool steps as much narrower), given by
    # its path under the same name. The runs under an instruction-set limit
    # take it (cmake/CpuLimit.cmake): they prove that every fallback renders
    # the whole edit, which a smaller picture shows as well; so does the
    # address-sanitizer build's run (launcher/tests/CMakeLists.txt), whose
    # checks of memory and leaks the smaller picture meets in the same code.
    # The full size is the normal build's own run.
    scale = int(os.environ.get("VX_START_SCRIPT_PHOTO_SCALE", "1"))
    photo, (width, height), args = DEFAULT_PHOTO, DEFAULT_SIZE, []
    if scale > 1:
        width, height = width // scale, height // scale
        (tmp_path / "photo").mkdir()
        photo = str(tmp_path / "photo" / os.path.basename(DEFAULT_PHOTO))
        small_copy(DEFAULT_PHOTO, photo, (width, height))
        args = [photo]
        env["VX_DEMO_TOOL_WIDTH"] = str(DEFAULT_TOOL_WIDTH // scale)
    r = subprocess.run([launcher] + args, cwd=tmp_path, env=env, capture_output=True, text=True,
                       timeout=RUN_TIMEOUT, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stderr
    assert "photo: %s (%dx%d)" % (photo, width, height) in r.stdout
    out = tmp_path / "vx-demo" / "edited-LadyBird.jpg"
    assert "saved: %s" % out in r.stdout, r.stdout + r.stderr
    assert list(shared.iterdir()) == []
    # Turned a quarter, then cropped to two thirds of each side.
    assert jpeg_size(out) == (height * 2 // 3, width * 2 // 3)

    # What was saved is what the stack made, not the cropped input: a
    # picture a user would keep, its colour mean within 15 % of the
    # photo's and at most 1 % of its samples clipped (the colour splash,
    # which greys the picture to each pixel's brightest channel, stays out
    # of the stack, as do the blurs that would take the lens blur's place).
    # The lens blur comes last and blurs the picture every adjustment ahead
    # of it made: the mean stays near the one before it (a blur of the
    # unedited photo outside the sharp circle would take it towards the
    # input's).
    first, last, after_each = check_retouch_report(r.stdout)
    assert abs(after_each["lens blur"] - after_each["mesh warp"]) < 5, r.stdout
    # The last line gives the process's peaks.
    assert re.fullmatch(r"peak memory: \d+ MB resident, \d+ MB of address space", r.stdout.splitlines()[-1])
    saved = saved_pixels(out, height * 2 // 3, width * 2 // 3)
    assert abs(colour_mean(saved) - last) < 1.0
    assert abs(colour_mean(saved) / first - 1) <= 0.15, (colour_mean(saved), first)
    assert clipped_share(saved) <= 0.01

    # Every adjustment alone changes the photo's picture on the sheet.
    data, cells, (tw, th), columns, (sw, _) = check_sheet(r.stdout, out.with_name("edited-LadyBird-sheet.png"),
                                                          height * 2 // 3, width * 2 // 3)

    def cell(n):
        x, y = GAP + (n % columns) * (tw + GAP), GAP + (n // columns) * (th + LABEL_HEIGHT + GAP)
        return b"".join(data[4 * ((y + row) * sw + x):4 * ((y + row) * sw + x + tw)] for row in range(th))
    photo = cell(0)
    for n, name in enumerate(ADJUSTMENTS + ("all together",), 1):
        assert cell(n) != photo, name

    # The vignette alone darkens the corners by 8 % or more against the
    # middle, each against the photo's own cell: squares of an eighth of
    # the cell's width in each corner, one in the middle.
    def patch(n, x, y, side):
        rows = cell(n)
        return colour_mean(b"".join(rows[4 * ((y + row) * tw + x):4 * ((y + row) * tw + x + side)]
                                    for row in range(side)))
    k = tw // 8
    corners = ((0, 0), (tw - k, 0), (0, th - k), (tw - k, th - k))
    middle = ((tw - k) // 2, (th - k) // 2)

    def corners_to_middle(n):
        return sum(patch(n, x, y, k) for x, y in corners) / 4 / patch(n, *middle, k)
    vignette = 1 + ADJUSTMENTS.index("vignette")
    assert 1 - corners_to_middle(vignette) / corners_to_middle(0) >= 0.08


def test_relative_paths_are_taken_from_the_callers_folder(app_dir, tmp_path):
    # A small copy of a real photo: the paths are what is tested here, and
    # the whole edit of the full-size photo is the test above.
    small_copy("/usr/share/backgrounds/mate/abstract/Elephants.jpg", tmp_path / "in.jpg", (480, 270))
    r = run_launcher(app_dir, ["in.jpg", "out.jpg"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert "photo: %s (480x270)" % (tmp_path / "in.jpg") in r.stdout
    assert jpeg_size(tmp_path / "out.jpg") == (270 * 2 // 3, 480 * 2 // 3)
    check_sheet(r.stdout, tmp_path / "out-sheet.png", 270 * 2 // 3, 480 * 2 // 3)


def test_render_failure_fails_the_script(app_copy, tmp_path):
    # Without the core plug-in the retouch module refuses the picture.
    shutil.rmtree(app_copy / "Kernel" / "ImageRetouch")
    r = run_launcher(str(app_copy), ["/usr/share/backgrounds/mate/abstract/Elephants.jpg", "out.jpg"], tmp_path)
    assert r.returncode == 1, r.stdout + r.stderr
    assert "retouch: the core refused the picture: 0x80004003" in r.stdout
    assert not (tmp_path / "out.jpg").exists()


def test_failing_script_reports_and_exits(app_dir, tmp_path):
    r = run_launcher(app_dir, ["missing.jpg"], tmp_path)
    assert r.returncode == 2
    assert "no such photo" in r.stdout


def test_extension_modules_import_inside_the_host(app_copy, tmp_path):
    probe_dir = os.environ["VX_TEST_MODULES_DIR"]
    script = app_copy / "Resources" / "Presentation" / "version.nsx"
    script.write_text(
        "import sys\n"
        "sys.path.insert(0, %r)\n"
        "import _PyHostProbe as p\n"
        "print('sum', p.HostProbe_Add(2, 40), p.HostProbe_IsTrue(1), p.HostProbe_Wide())\n"
        "print('argv', sys.argv[1:])\n" % probe_dir)
    r = run_launcher(str(app_copy), ["a b", "c"], tmp_path)
    assert r.returncode == 0, r.stderr
    assert "sum 42 True \u00e9t\u00e9" in r.stdout
    assert "argv ['a b', 'c']" in r.stdout


# (start script, exit status, what stderr holds): an uncaught exception is a
# failure, a SystemExit keeps its code, a script that ends is a success.
SCRIPT_ENDINGS = [
    ("raise ValueError('broken start')\n", 1, "broken start"),
    ("raise MemoryError()\n", 1, "MemoryError"),
    ("import sys\nsys.exit(3)\n", 3, ""),
    ("raise SystemExit(0)\n", 0, ""),
    ("print('fine')\n", 0, ""),
]


@pytest.mark.parametrize("source, status, trace", SCRIPT_ENDINGS)
def test_start_script_ending_gives_the_status(app_copy, tmp_path, source, status, trace):
    script = app_copy / "Resources" / "Presentation" / "version.nsx"
    script.write_text(source)
    r = run_launcher(str(app_copy), [], tmp_path)
    assert r.returncode == status, r.stdout + r.stderr
    if trace:
        assert "Traceback" in r.stderr and trace in r.stderr
    else:
        assert "Traceback" not in r.stderr


def test_staged_libraries_leave_the_image_codecs_unloaded(app_dir):
    # OpenCV's codec library brings in dozens more (about 38 MB of resident
    # memory and 160 MB of address space once loaded); the engines save
    # debugging pictures through it only, loading it then.
    needing = []
    for folder, _, files in os.walk(app_dir):
        for name in files:
            path = os.path.join(folder, name)
            if not name.endswith(".so") or os.path.islink(path):
                continue
            r = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True)
            if "libopencv_imgcodecs" in r.stdout:
                needing.append(os.path.relpath(path, app_dir))
    assert needing == []
