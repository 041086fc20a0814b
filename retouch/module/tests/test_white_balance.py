"""White balance from the scripts: a setting equal to its white point is
skipped, a temperature away from it shifts the picture's colour, and the
dropper answers the pair that makes a picked colour neutral."""

from conftest import INFO_OUTPUT_BUFFER, PY_SET_WB

W, H = 32, 24


def render(rb, buffers, bridge, data, bpp, setting, task=PY_SET_WB, size=(W, H)):
    """One task over the whole picture, its output pixels."""
    w, h = size
    src = buffers.make(w, h, bpp, data)
    reg = buffers.make(w, h, bpp, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    assert rb.PyRetouchBridge_Image_ClearTask(bridge, 1, 2) == 0
    assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, task, setting) == 0
    result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 2, reg, None, INFO_OUTPUT_BUFFER, w, h, bpp)
    assert result["EditHResult"] == 0 and result["Output"] == 1
    out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    pixels = buffers.pixels(out)
    buffers.release(out, src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    return pixels


def grey(bpp, level):
    if bpp == 4:
        return bytes([level, level, level, 255]) * (W * H)
    v = (level * 257).to_bytes(2, "little")
    return (v * 3 + b"\xff\xff") * (W * H)


def channel_means(pixels, bpp):
    step = 2 if bpp == 8 else 1
    values = [int.from_bytes(pixels[i:i + step], "little") for i in range(0, len(pixels), step)]
    return [sum(values[c::4]) / (W * H) for c in range(3)]  # blue, green, red


def test_setting_at_its_white_point_is_skipped(rb, buffers, bridge):
    for bpp in (4, 8):
        data = bytes((i * 37) & 255 for i in range(W * H * bpp))
        setting = {"Tmp": 5600, "Tnt": 12, "WPTmp": 5600, "WPTnt": 12}
        assert render(rb, buffers, bridge, data, bpp, setting) == data


def test_a_warm_setting_cools_a_grey(rb, buffers, bridge):
    # The chosen 3500 K is taken for the light of the picture and brought to
    # the 5000 K white: a neutral grey turns blue.
    for bpp in (4, 8):
        blue, green, red = channel_means(render(rb, buffers, bridge, grey(bpp, 120), bpp,
                                                {"Tmp": 3500, "Tnt": 0, "WPTmp": 5000, "WPTnt": 0}), bpp)
        assert blue > green > red, (blue, green, red)


def test_dropper_on_a_warm_pixel_asks_for_a_lower_temperature(rb, buffers, bridge):
    warm = bytes([60, 120, 190, 255]) * (W * H)  # blue, green, red
    src = buffers.make(W, H, 4, warm)
    reg = buffers.make(W, H, 4, warm)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {"ImageScale": 1.0}, reg) == 0
    answer = rb.PyRetouchBridge_Query_WBDropInfo(bridge, 1, 2, 5, 5, 5000, 0)
    assert set(answer) == {"Tmp", "Tnt"}
    assert 2000 <= answer["Tmp"] < 5000
    buffers.release(src, reg)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
