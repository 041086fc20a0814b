"""The start script's tool steps at a small size: each step's line and the
figure that shows its tool worked."""

import os
import re
import sys

import pytest

WIDTH, THUMB = 192, (48, 32)


@pytest.fixture(scope="module")
def steps_run(app_dir):
    if not os.path.isdir("/usr/share/backgrounds/mate/nature"):
        pytest.skip("no mate-backgrounds photos")
    sys.path.insert(0, os.path.join(app_dir, "Resources", "Presentation"))
    import PyCodecBridge
    import PyQelBufferUtility
    import tool_steps
    return tool_steps, PyCodecBridge.PyCodecBridge(), PyQelBufferUtility.PyQelBufferUtility()


@pytest.fixture(scope="module")
def lines(steps_run):
    import io
    from contextlib import redirect_stdout
    steps, codec, tools = steps_run
    out = io.StringIO()
    with redirect_stdout(out):
        failed, cells = steps.run(codec, tools, WIDTH, THUMB)
    text = out.getvalue()
    assert failed == 0, text
    # Each edit tool shows its input and its result, the face step each
    # photo; each thumbnail of one size.
    pairs = [f"{step} {kind}" for step in steps.STEPS[:7] for kind in ("input", "result")]
    assert [label for label, _ in cells[:len(pairs)]] == pairs
    assert [label for label, _ in cells[len(pairs):len(pairs) + 3]] == ["swap base", "swap donor", "swap result"]
    assert [label for label, _ in cells[len(pairs) + 15:]] == [
        "layer bottom", "layer top", "multiply", "screen", "overlay", "difference", "style input", "style result",
        "title input", "title result"]
    assert all(len(data) == THUMB[0] * THUMB[1] * 4 for _, data in cells)
    found = {}
    for line in text.splitlines():
        name = line.strip().split(":", 1)[0]
        assert name in steps.STEPS and name not in found, text
        found[name] = line
    assert list(found) == list(steps.STEPS), text
    return found


def figures(line, pattern):
    match = re.search(pattern, line)
    assert match, line
    return [float(g) for g in match.groups()]


def test_fill_changes_pixels_inside_the_mask_only(lines):
    inside, area, outside = figures(lines["fill"], r"changed pixels inside (\d+) of (\d+), outside (\d+)")
    assert inside > area / 2 and outside == 0


def test_clone_copies_the_source_patch(lines):
    same, area = figures(lines["clone"], r"(\d+) of (\d+) target pixels are the source's")
    assert same > area / 2


def test_hdr_lifts_the_shadows(lines):
    before, after, count = figures(lines["hdr"], r"shadow mean ([\d.]+) -> ([\d.]+) over (\d+) pixels")
    assert count > 0 and after > before


def test_panorama_is_wider_than_one_view(lines):
    view, = figures(lines["panorama"], r"three (\d+)x\d+ views")
    width, = figures(lines["panorama"], r"; (\d+)x\d+, ")
    assert width > view


def test_skin_anti_shine_darkens_the_shine_within_its_rectangle(lines):
    changed, outside, before, after = figures(
        lines["skin"], r"(\d+) pixels changed, (\d+) outside that rectangle; the shine's linear mean ([\d.]+) -> ([\d.]+)")
    assert changed > 0 and outside == 0 and after < before


def test_face_swap_changes_the_face_and_its_surroundings_only(lines):
    changed, near = figures(lines["faceswap"], r"(\d+) pixels changed, (\d+) of them within")
    assert changed > 0 and near == changed


def test_faces_of_one_person_are_grouped_and_named_in_the_copies(lines):
    photos, = figures(lines["faces"], r"^ *faces: (\d+) photos")
    largest, = figures(lines["faces"], r"the largest of (\d+) faces")
    assert photos == 12 and largest >= 2
    assert re.search(r"read back from photo\d+\.jpg: 'Ann Lee' \(", lines["faces"]), lines["faces"]


def test_layers_blend_darker_and_lighter_and_the_style_adds_pixels(lines):
    bottom, top = figures(lines["layers"], r"means ([\d.]+), ([\d.]+)\)")
    multiply, screen = figures(lines["layers"], r"multiply ([\d.]+), screen ([\d.]+)")
    added, = figures(lines["layers"], r"(\d+) pixels added around it")
    assert multiply < min(bottom, top) and screen > max(bottom, top) and added > 0


def test_title_is_drawn_at_the_photo_size_inside_its_box(lines):
    photo_w, photo_h, out_w, out_h, changed, outside, box_w, box_h = figures(
        lines["title"], r"over a (\d+)x(\d+) ladybird, .*; output (\d+)x(\d+), (\d+) pixels changed, (\d+) of them "
        r"outside the title's (\d+)x(\d+) box")
    assert (out_w, out_h) == (photo_w, photo_h) == (WIDTH, photo_h)
    assert 0 < changed <= box_w * box_h and outside == 0


def test_a_failing_step_prints_its_line_and_the_next_runs(steps_run, monkeypatch, capsys):
    steps, codec, tools = steps_run
    monkeypatch.setattr(steps, "PHOTOS", "/nonexistent")
    monkeypatch.setattr(steps, "STEPS", ("fill", "clone", "title"))
    failed, cells = steps.run(codec, tools, WIDTH, THUMB)
    out = capsys.readouterr().out.splitlines()
    assert failed == 3 and cells == []
    assert [line.split(": failed: no photo")[0].strip() for line in out] == ["fill", "clone", "title"]
