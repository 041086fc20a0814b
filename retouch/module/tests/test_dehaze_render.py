"""Dehaze from a script: an amount changes the colours of a 16-bit picture
and keeps its alpha; an amount of 0 leaves the picture as it is; after a
mesh warp it dehazes the warped picture."""

import pytest

from conftest import INFO_OUTPUT_BUFFER, render_picture
from test_render import H, W, prepare

PY_SET_DEHAZE = 32


@pytest.mark.parametrize("amount", [0, 50])
def test_dehaze_render_changes_colour_and_keeps_alpha(rb, buffers, bridge, amount):
    src, reg, data = prepare(rb, buffers, bridge, 8)
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, PY_SET_DEHAZE, {"DhzAmt": amount}) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, W, H, 8)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    handle = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    out = buffers.pixels(handle)
    # 16-bit samples, B G R A, little-endian.
    alpha = lambda b: [b[i:i + 2] for i in range(6, len(b), 8)]
    colour = lambda b: [b[i:i + 6] for i in range(0, len(b), 8)]
    assert alpha(out) == alpha(data)
    assert (colour(out) != colour(data)) == (amount != 0)
    buffers.release(handle, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


# After a mesh warp the haze statistics are those of the warped picture: the
# render equals dehazing the warped picture fed in fresh, where before a
# ghost of the unwarped picture stood where the dark disc used to be.
PY_SET_MESH = 135
PY_SET_MESH_DATA = 136
MESHMODE_REGULAR_UPDATE = 0x11
DW, DH = 400, 300


def hazy_dark_disc(bpp):
    """A dark disc on a hazy ramp, of 4 bytes a pixel or 8 (16-bit samples,
    little-endian)."""
    px = [(40, 45, 50, 255) if (x - 200) ** 2 + (y - 150) ** 2 <= 40 * 40 else (200 - x // 8, 190 - y // 8, 180, 255)
          for y in range(DH) for x in range(DW)]
    if bpp == 4:
        return bytes(v for p in px for v in p)
    return b"".join((v * 257).to_bytes(2, "little") for p in px for v in p)


def samples(data, bpp):
    """Colour samples on the 8-bit scale, alpha left out."""
    if bpp == 4:
        return [v for i, v in enumerate(data) if i % 4 != 3]
    values = [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]
    return [v / 257 for i, v in enumerate(values) if i % 4 != 3]


def render_session(rb, buffers, bridge, picture, bpp, runs):
    """Renders of one picture set once: per run the mesh information added,
    then the tasks; answers the outputs' bytes."""
    src, reg = buffers.make(DW, DH, bpp, picture), buffers.make(DW, DH, bpp, picture)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
    outputs = []
    for info, tasks in runs:
        if info:
            assert rb.PyRetouchBridge_Image_AddEffectInfo(bridge, 1, 2, *info) == 0
        assert rb.PyRetouchBridge_Image_ClearTask(bridge, 1, 2) == 0
        for kind, record in tasks:
            assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, kind, record) == 0
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, (0, 0, DW, DH, 0.0),
                                                     INFO_OUTPUT_BUFFER, DW, DH, bpp)
        assert result["EditHResult"] == 0 and result["Output"]
        out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
        outputs.append(buffers.pixels(out))
        buffers.release(out)
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    return outputs


@pytest.mark.parametrize("bpp", [4, 8])
def test_dehaze_after_a_mesh_warp_is_the_dehaze_of_the_warped_picture(rb, buffers, bridge, bpp):
    warp = [(PY_SET_MESH, {"TupMeshWarpSetting": (3,)})]
    dehaze = (PY_SET_DEHAZE, {"DhzAmt": 50})
    runs = []
    # The middle dragged one way, then the other: the second render's
    # statistics follow the new warp, not the first.
    for moved in ((260, 110), (140, 190)):
        mesh = (PY_SET_MESH_DATA, (0, MESHMODE_REGULAR_UPDATE, 3, 3, 3, 0, ((200, 150) + moved,)))
        runs += [(mesh, warp), (None, warp + [dehaze])]
    outputs = render_session(rb, buffers, bridge, hazy_dark_disc(bpp), bpp, runs)
    for warped, both in zip(outputs[0::2], outputs[1::2]):
        assert both != warped
        fresh = render_session(rb, buffers, bridge, warped, bpp, [(None, [dehaze])])[0]
        # The warp resamples the master once more for the statistics: a
        # level of rounding either way.
        gap = max(abs(a - b) for a, b in zip(samples(both, bpp), samples(fresh, bpp)))
        assert gap <= 2, gap
