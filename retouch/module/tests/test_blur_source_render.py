"""The blur tool's engine blurs start from the picture the adjustments ahead
of them rendered: on a flat grey lifted by an exposure, the area the blur
covers keeps the lift as the sharp circle does."""

import math

import pytest

from conftest import INFO_OUTPUT_BUFFER, PY_SET_TONE, render_picture

PY_SET_BLUR_TOOL = 145
PY_SET_BLUR_TOOL_CIRCLE_MASK = 147
BLUR_TYPE_BOKEH, BLUR_TYPE_CIRCULAR, BLUR_TYPE_ZOOM, BLUR_TYPE_MOTION = 1, 2, 3, 4
MASK_CIRCLE = 1
W, H = 240, 160
CX, CY = W / 2, H / 2
SIDE = min(W, H)
# The start script's focus circle: sharp within a sixth of the shorter side
# of the middle, fully blurred from a third of it on.
CIRCLE = (PY_SET_BLUR_TOOL_CIRCLE_MASK,
          [{"BTCircleMskID": 6, "BTCircleMskCenterXY": (CX, CY), "BTCircleMskIRds": SIDE / 6.0,
            "BTCircleMskORds": SIDE / 3.0, "BTCircleMskAspRatio": 1.0}])
EXPOSURE = (PY_SET_TONE, {"Xpo": 1.0})
GREY, LIFTED = 100, 151


def blur(kind, level, **extra):
    record = {"BlurToolMskID": 6, "BlurToolBlurType": kind, "BlurToolMaskType": MASK_CIRCLE,
              "BlurToolLevel": level}
    record.update(extra)
    return (PY_SET_BLUR_TOOL, record)


# The start script's four blurs.
BLURS = [
    pytest.param(blur(BLUR_TYPE_BOKEH, 50.0, BlurToolBokehShapeType=0, BlurToolBokehProcessingMode=0), id="lens"),
    pytest.param(blur(BLUR_TYPE_MOTION, 30.0, BlurToolMotionDirection=30.0), id="motion"),
    pytest.param(blur(BLUR_TYPE_CIRCULAR, 30.0, BlurToolCenterXY=(CX, CY), BlurToolCircularDirection=0.0),
                 id="spin"),
    pytest.param(blur(BLUR_TYPE_ZOOM, 30.0, BlurToolCenterXY=(CX, CY), BlurToolZoomDirection=0.0), id="zoom"),
]


def colour_values(out, where):
    return [out[(y * W + x) * 4 + c] for y in range(H) for x in range(W) if where(x, y) for c in range(3)]


def test_exposure_lifts_the_grey(rb, buffers, bridge):
    out = render_picture(rb, buffers, bridge, 1, bytes([GREY, GREY, GREY, 255]) * (W * H), W, H, [EXPOSURE])
    assert set(colour_values(out, lambda x, y: True)) == {LIFTED}
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


@pytest.mark.parametrize("task", BLURS)
def test_blur_keeps_the_exposure_ahead_of_it(rb, buffers, bridge, task):
    grey = bytes([GREY, GREY, GREY, 255]) * (W * H)
    out = render_picture(rb, buffers, bridge, 1, grey, W, H, [EXPOSURE, task], CIRCLE)
    inside = colour_values(out, lambda x, y: math.hypot(x - CX, y - CY) <= SIDE / 6.0 - 2)
    outside = colour_values(out, lambda x, y: math.hypot(x - CX, y - CY) >= SIDE / 3.0 + 2)
    assert min(inside) >= LIFTED - 1 and max(inside) <= LIFTED + 1
    assert min(outside) >= LIFTED - 1 and max(outside) <= LIFTED + 1
    # The blur alone on another image starts from the grey again, though the
    # engine kept the lifted picture.
    alone = render_picture(rb, buffers, bridge, 2, grey, W, H, [task], CIRCLE)
    assert max(abs(v - GREY) for v in colour_values(alone, lambda x, y: True)) <= 1
    rb.PyRetouchBridge_ReleaseAllImage(bridge)


class KeptImage:
    """One image registered once, its tasks pushed again for each render, as
    the start script does."""

    def __init__(self, rb, buffers, bridge):
        self.rb, self.buffers, self.bridge = rb, buffers, bridge
        grey = bytes([GREY, GREY, GREY, 255]) * (W * H)
        self.src, self.reg = buffers.make(W, H, 4, grey), buffers.make(W, H, 4, grey)
        assert rb.PyRetouchBridge_SetImage(bridge, 1, self.src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, self.reg) == 0

    def add_info(self, info):
        assert self.rb.PyRetouchBridge_Image_AddEffectInfo(self.bridge, 1, 2, *info) == 0

    def render(self, tasks):
        rb, bridge = self.rb, self.bridge
        rb.PyRetouchBridge_Image_ClearTask(bridge, 1, 2)
        for kind, record in tasks:
            assert rb.PyRetouchBridge_Image_PushTask(bridge, 1, 2, kind, record) == 0
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, self.src, 2, self.reg, (0, 0, W, H, 0.0),
                                                     INFO_OUTPUT_BUFFER, W, H, 4)
        assert result["EditHResult"] == 0 and result["Output"], (tasks, result)
        out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
        pixels = self.buffers.pixels(out)
        self.buffers.release(out)
        return pixels

    def close(self):
        self.buffers.release(self.src, self.reg)
        self.rb.PyRetouchBridge_ReleaseAllImage(self.bridge)


def test_blurs_in_turn_reuse_the_picture_ahead(rb, buffers, bridge):
    """One blur in place of the other, with the exposure ahead and alone."""
    image = KeptImage(rb, buffers, bridge)
    try:
        image.add_info(CIRCLE)
        for tasks in [[EXPOSURE, b.values[0]] for b in BLURS] + [[b.values[0]] for b in BLURS]:
            want = LIFTED if len(tasks) == 2 else GREY
            pixels = image.render(tasks)
            assert max(abs(v - want) for v in colour_values(pixels, lambda x, y: True)) <= 1, tasks
    finally:
        image.close()


def test_a_new_stroke_ahead_of_the_blur_renders_its_picture_again(rb, buffers, bridge):
    """The tasks stay the same; a stroke added to the brush of an exposure
    ahead of the blur changes the picture the blur must start from."""
    masked = (99, {"LstMaskPerCat": [{"MskID": 7, "MskTyp": 66, "MskTnXpo": 1.0}]})
    # A dab in a corner first, then a stroke over the whole picture.
    dab = (107, [(7, [(0, (7, (0.0, 0.0), 3.0, 3.0, 100.0, 0, 0, 1))])])
    stroke = (107, [(7, [(0, (7, (CX, CY), 400.0, 400.0, 100.0, 0, 0, 1))])])
    image = KeptImage(rb, buffers, bridge)
    try:
        image.add_info(CIRCLE)
        for want, info in ((GREY, dab), (LIFTED, stroke)):
            image.add_info(info)
            pixels = image.render([masked, BLURS[1].values[0]])
            assert max(abs(v - want) for v in colour_values(pixels, lambda x, y: x + y > 40)) <= 1, want
    finally:
        image.close()
