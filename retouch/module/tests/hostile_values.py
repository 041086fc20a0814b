"""Hostile adjustment values pushed through the retouch module, one group of
adjustment families per run: NaN, infinities, huge and negative numbers and
wrong types in each family's fields. Every call must answer a code (or
raise), NaN and infinities are refused at the push (or at the mask
information call), and no render may touch its source. Run as a child by
test_hostile_values.py, which holds it to a time and memory limit:

    hostile_values.py MODULES_DIR GROUP

The last lines printed are "ok" when every record behaved, then the peak
resident size and the largest growth of it that one record's render made,
both in KiB."""

import ctypes
import math
import os
import resource
import sys

TRACE = bool(os.environ.get("HOSTILE_TRACE"))
E_INVALIDARG = -2147024809
INFO_OUTPUT_BUFFER = 1
W, H = 96, 72
NAN, INF = float("nan"), float("inf")
# Numbers for a numeric field; the float NaN and infinities must be refused.
NUMBERS = [NAN, INF, -INF, 1e12, -1e12, 1e300, 3e8, 1e9, 2**31 - 1, -2**31, 2**31, 2**63, -1, 0, 8000,
           10**4, 10**7]
# Values of the wrong type for any field: kept out or refused, never used.
JUNK = ["x", None, [1], {}]

MASK_BRUSH = 66
PY_SET_WARP, PY_SET_WARP_POINT = 137, 138
LIQUIFY_WARP, LIQUIFY_PROTECTED = 0, 4
WARP_ID, PROTECT_ID = 4, 6
BRUSH_ID = 5
FACE_ID = 3
PY_SET_GRADIENT_MASK, PY_SET_BRUSH_POINT, PY_SET_ELLIPSE_MASK, PY_SET_FACE_FEATURE_POINT = 106, 107, 140, 152


def stroke(x=40.0, inner=6.0, outer=9.0, flow=80.0, points=12):
    """A stroke of `points` stamps; the given values are those of its first."""
    def stamp(i):
        if i == 0:
            return (BRUSH_ID, (x, 30.0), inner, outer, flow, 0, 0, 1)
        return (BRUSH_ID, (40.0 + 2.0 * i, 30.0 + i), 6.0, 9.0, 80.0, 0, 0, 0)
    return [(BRUSH_ID, [(0, stamp(i)) for i in range(points)])]


def liquify(to=(60.0, 40.0), radius=12.0, flow=100.0, protect_at=None, protect_radius=8.0):
    """A liquify stroke of six dabs from (30, 40); `to` is where its second
    dab lies, and with `protect_at` a protect stroke of two dabs comes
    first, the first of them there."""
    def dab(mask_id, xy, r, f, new, kind):
        return (0, (0, mask_id, xy, r, f, 0, 0, int(new), kind))
    dabs = []
    if protect_at is not None:
        dabs += [dab(PROTECT_ID, (protect_at, 40.0), protect_radius, 100.0, True, LIQUIFY_PROTECTED),
                 dab(PROTECT_ID, (50.0, 40.0), 8.0, 100.0, False, LIQUIFY_PROTECTED)]
    points = [(30.0, 40.0), to] + [(62.0 + 2 * i, 40.0) for i in range(4)]
    dabs += [dab(WARP_ID, xy, radius if i == 0 else 12.0, flow if i == 0 else 100.0, i == 0, LIQUIFY_WARP)
             for i, xy in enumerate(points)]
    return dabs


def face(x=None, reach=None):
    """A face's 43 points about (48, 36); `x` moves the first point, `reach`
    two of the outline's."""
    points = [(48.0 + (i * 7) % 21 - 10, 36.0 + (i * 5) % 17 - 8) for i in range(43)]
    if x is not None:
        points[0] = (x, 36.0)
    if reach is not None:
        points[31] = (reach, 36.0)
        points[35] = (36.0, reach)
    return [{"FaceFeaturePointMaskID": FACE_ID, "FaceFeaturePoint": points}]


# A face of 40 pixels whose eyes, brows, nose, mouth and outline lie where a
# detector puts them, in the order of the 43 feature points, about (0, 0).
FACE_SHAPE = [(-14, -10), (-9, -12), (-4, -10), (-9, -9),            # left brow
              (-13, -5), (-8, -7), (-3, -5), (-8, -3), (-8, -5),      # left eye
              (4, -10), (9, -12), (14, -10), (9, -9),                 # right brow
              (3, -5), (8, -7), (13, -5), (8, -3), (8, -5),           # right eye
              (-4, 5), (0, -2), (4, 5), (0, 7),                       # nose
              (-7, 12), (-2, 10), (2, 10), (7, 12), (-2, 14), (2, 14),  # mouth
              (0, 20), (-18, -6), (-17, 4), (-16, 10), (-12, 16),     # chin, left ear and outline
              (18, -6), (17, 4), (16, 10), (12, 16),                  # right ear and outline
              (4, 11), (-4, 11), (4, 13), (-4, 13), (-3, 10.5), (3, 10.5)]


def real_face(at=(48.0, 36.0), scale=1.0):
    """The face moved to `at` and scaled about it. A value of the wrong type
    takes the place of the first eye corner."""
    if not all(isinstance(v, (int, float)) for v in (*at, scale)):
        junk = next(v for v in (*at, scale) if not isinstance(v, (int, float)))
        points = [(48.0 + x, 36.0 + y) for x, y in FACE_SHAPE]
        points[4] = (junk, 36.0)
    else:
        points = [(at[0] + scale * x, at[1] + scale * y) for x, y in FACE_SHAPE]
    return [{"FaceFeaturePointMaskID": FACE_ID, "FaceFeaturePoint": points}]


BRUSHED = (PY_SET_BRUSH_POINT, stroke())
FACED = (PY_SET_FACE_FEATURE_POINT, real_face())


def masked(key_values):
    return {"LstMaskPerCat": [dict({"MskID": BRUSH_ID, "MskTyp": MASK_BRUSH}, **key_values)]}


def per_face(id_key, amount_key):
    return lambda v: {"LstMaskPerCat": [{id_key: FACE_ID, amount_key: v}]}


# Family: task id, a record maker taking the hostile value (None: the base
# record), the mask information the task needs. Each maker puts the value
# in one field; tuples and lists get it as one item.
def field(base, key, shape=None):
    def make(v):
        record = dict(base)
        if shape is None:
            record[key] = v
        else:
            record[key] = shape(v)
        return record
    return make


def item(template, index):
    return lambda v: tuple(v if i == index else x for i, x in enumerate(template))


FAMILIES = {
    "tone": [
        (2, field({"Tmp": 5000}, "Tmp"), None),
        (2, field({}, "ImageCameraMultiplyMatrix", item((1.0, 1.0, 1.0, 1.0), 2)), None),
        (3, field({}, "BW_L", item((10,) * 8, 3)), None),
        (4, field({"Xpo": 0.5}, "Xpo"), None),
        (4, field({"Xpo": 0.5}, "Ctr"), None),
        (8, field({}, "LvR", item((3, 0, 0, 150, 128, 255, 255, 0, 0, 0, 0), 5)), None),
        (21, field({}, "LvRGB", item((3, 0, 0, 150, 128, 255, 255, 0, 0, 0, 0), 0)), None),
        (23, field({}, "TCurvPts", lambda v: [(0.0, 0.0), (0.5, v), (1.0, 1.0)]), None),
        (23, field({}, "TCurvQ1"), None),
        (26, field({"STLtSat": 50.0}, "STLtHue"), None),
        (32, field({}, "DhzAmt"), None),
    ],
    "colour": [
        (19, field({}, "Sat"), None),
        (20, field({}, "HSL_H", item((5,) * 8, 1)), None),
        (20, field({}, "Vib"), None),
        (31, field({"CCDivHue": 2, "CCDivSat": 2, "CCDivVal": 2}, "CCParam",
                   lambda v: [(0, 0, 0, 0, v, 1.0)] * 8), None),
        (31, field({"CCDivSat": 2**21, "CCDivVal": 2**22, "CCParam": [(0, 0, 0, 0, 1.0, 1.0)] * 72},
                   "CCDivHue"), None),
        (31, field({"CCDivHue": 2, "CCDivSat": 2, "CCParam": [(0, 0, 0, 0, 1.0, 1.0)] * 72}, "CCDivVal"), None),
    ],
    "detail": [
        (9, field({"SrpAmt": 50, "SrpDtl": 25}, "SrpRds"), None),
        (9, field({"SrpRds": 1.0, "SrpDtl": 25}, "SrpAmt"), None),
        (9, field({"SrpAmt": 50, "SrpRds": 1.0, "SrpDtl": 25}, "SrpMsk"), None),
        (12, field({}, "Clr"), None),
        (22, field({}, "LNsAmnt"), None),
        (25, field({"HDR_GS": 20}, "HDR_GR"), None),
        (25, field({"HDR_GS": 20}, "HDR_ES"), None),
    ],
    "geometry": [
        (7, field({}, "RtAgl"), None),
        (7, field({}, "CrpRct", item((0, 0, W, H), 2)), None),
        (24, field({}, "LCDist"), None),
        (24, field({}, "LCVer"), None),
        (24, field({}, "LCPrf1", item(tuple([0.01] * 12 + [0.5] * 4), 1)), None),
        (24, field({}, "LCPrfSF"), None),
    ],
    "finishing": [
        (15, field({"VgnAmt": -50, "VgnMpt": 50}, "VgnFtr"), None),
        (16, field({"VgnAmt": -50, "VgnFtr": 50}, "VgnMpt"), None),
        (15, field({"VgnMpt": 50, "VgnFtr": 50}, "VgnRnd"), None),
        (33, field({"DFHL": 50}, "DFAmnt"), None),
        (33, field({"DFAmnt": 2}, "DFHL"), None),
        (156, lambda v: masked({"MskDFAmt": v}), BRUSHED),
    ],
    "masked": [
        (99, lambda v: masked({"MskTnXpo": v}), BRUSHED),
        (98, lambda v: masked({"MskWBTmp": v}), BRUSHED),
        (100, lambda v: masked({"MskClr": v}), BRUSHED),
        (101, lambda v: masked({"MskSat": v}), BRUSHED),
        (102, lambda v: masked({"MskHSLH": tuple(v if i == 2 else 4 for i in range(8))}), BRUSHED),
        (105, lambda v: masked({"MskSrpAmt": v}), BRUSHED),
        (123, field({"DgID": BRUSH_ID, "DgSat": 0.2}, "DgXpo"), BRUSHED),
    ],
    "brushed": [
        (130, field({"PEBlurMskID": BRUSH_ID}, "PEBlurLevel"), BRUSHED),
        (143, field({"PEGrainMskID": BRUSH_ID, "PEGrainRadius": 1.0, "PEGrainStrength": 1.0}, "PEGrainAmount"),
         BRUSHED),
        (143, field({"PEGrainMskID": BRUSH_ID, "PEGrainAmount": 50.0, "PEGrainStrength": 1.0}, "PEGrainRadius"),
         BRUSHED),
        (145, field({"BlurToolMskID": BRUSH_ID, "BlurToolBlurType": 0, "BlurToolMaskType": 0}, "BlurToolLevel"),
         BRUSHED),
        (145, field({"BlurToolMskID": BRUSH_ID, "BlurToolBlurType": 2, "BlurToolMaskType": 0,
                     "BlurToolLevel": 20.0}, "BlurToolCenterXY", lambda v: (v, 0.5)), BRUSHED),
        (117, field({"TTMskID": BRUSH_ID, "TTThreshold": 50}, "TTBrt"), BRUSHED),
        (119, field({"SSMskID": BRUSH_ID, "SSDtl": 50}, "SSAmt"), BRUSHED),
        (141, field({"SKTMskID": BRUSH_ID, "SKTThrhld": 0.5}, "SKTAmt"), BRUSHED),
        (141, field({"SKTMskID": BRUSH_ID, "SKTThrhld": 50.0, "SKTAmt": 50.0}, "SKTDrpPos", lambda v: (v, v)),
         BRUSHED),
        (141, field({"SKTMskID": BRUSH_ID, "SKTAmt": 50.0, "SKTDrpPos": (40, 30)}, "SKTThrhld"), BRUSHED),
    ],
    "retouch": [
        (109, field({"SrcXY": (10, 10), "DstXY": (40, 30), "SptOpa": 100, "SptFtr": 50}, "SptRds"), None),
        (109, field({"SrcXY": (10, 10), "SptRds": 6, "SptOpa": 100}, "DstXY", lambda v: (v, 30)), None),
        (110, field({"Cnt": (40, 30), "ISXY": (4, 4), "OSXY": (6, 6), "Dkn": 50}, "Agl"), None),
        (110, field({"Cnt": (40, 30), "OSXY": (6, 6), "Dkn": 50}, "ISXY", lambda v: (v, v)), None),
        (111, field({"OCMskType": 0, "OCMskID": 1, "OCSrcROI": (0, 0, 10, 10, 0.0), "OCDstROI": (40, 30, 10, 10, 0.0)},
                    "OCScale"), None),
        (111, field({"OCMskType": 0, "OCMskID": 1, "OCDstROI": (40, 30, 10, 10, 0.0)}, "OCSrcROI",
                    lambda v: (0, 0, v, 10, 0.0)), None),
        # A move from a source left of the picture to a far destination:
        # the move is beyond int.
        (111, field({"OCMskType": 0, "OCMskID": 1, "OCSrcROI": (-10, -10, 20, 20, 0.0)}, "OCDstROI",
                    lambda v: (v, v, 10, 10, 0.0)), None),
    ],
    "face": [
        (149, per_face("EyeEnlargeMaskID", "EyeEnlargeAmount"), FACED),
        (150, per_face("FaceThinningMaskID", "FaceThinningAmount"), FACED),
        (151, per_face("EyeBagRemovalMaskID", "EyeBagRemovalAmount"), FACED),
    ],
}

# Mask information: the effect id, a maker of its value from the hostile
# value, the task that renders through the mask.
MASK_TONE = (99, masked({"MskTnXpo": 1.0}))
LIQUIFIED = (PY_SET_WARP, {"TupMeshWarpSetting": (WARP_ID, PROTECT_ID)})
SHAPES = {
    "shapes": [
        (PY_SET_BRUSH_POINT, lambda v: stroke(inner=v, outer=9.0), MASK_TONE),
        (PY_SET_BRUSH_POINT, lambda v: stroke(inner=6.0, outer=v), MASK_TONE),
        (PY_SET_BRUSH_POINT, lambda v: stroke(x=v), MASK_TONE),
        (PY_SET_BRUSH_POINT, lambda v: stroke(flow=v), MASK_TONE),
        (PY_SET_ELLIPSE_MASK, lambda v: [{"EllipseMskID": 1, "EllipseMskXY": (48, 36), "EllipseMskRadius": (v, v),
                                          "EllipseMskAngle": 30.0, "EllipseMskFeather": 50.0}],
         (99, {"LstMaskPerCat": [{"MskID": 1, "MskTyp": 118, "MskTnXpo": 1.0}]})),
        (PY_SET_ELLIPSE_MASK, lambda v: [{"EllipseMskID": 1, "EllipseMskXY": (48, 36), "EllipseMskRadius": (20, 9),
                                          "EllipseMskAngle": v, "EllipseMskFeather": 50.0}],
         (99, {"LstMaskPerCat": [{"MskID": 1, "MskTyp": 118, "MskTnXpo": 1.0}]})),
        (PY_SET_GRADIENT_MASK, lambda v: [{"GMMskID": 1, "GMCntXY": (v, 24.0), "GMDist": 8.0, "GMAgl": 30.0}],
         (99, {"LstMaskPerCat": [{"MskID": 1, "MskTyp": 50, "MskTnXpo": 1.0}]})),
        (PY_SET_FACE_FEATURE_POINT, lambda v: face(x=v), (151, per_face("EyeBagRemovalMaskID",
                                                                        "EyeBagRemovalAmount")(80))),
        (PY_SET_FACE_FEATURE_POINT, lambda v: face(reach=v), (149, per_face("EyeEnlargeMaskID",
                                                                             "EyeEnlargeAmount")(80))),
        # Liquify: a dab far away (a move across int's range), a radius, a
        # flow, and a protect stroke's radius and position.
        (PY_SET_WARP_POINT, lambda v: liquify(to=(v, 40.0)), LIQUIFIED),
        (PY_SET_WARP_POINT, lambda v: liquify(radius=v), LIQUIFIED),
        (PY_SET_WARP_POINT, lambda v: liquify(flow=v), LIQUIFIED),
        (PY_SET_WARP_POINT, lambda v: liquify(protect_at=40.0, protect_radius=v), LIQUIFIED),
        (PY_SET_WARP_POINT, lambda v: liquify(protect_at=v), LIQUIFIED),
    ] + [
        # A whole face far away (at 10^7 among the values) or of any size
        # (one of 10^7 pixels on the 96 x 72 picture), through each face warp.
        (PY_SET_FACE_FEATURE_POINT, make, (kind, per_face(id_key, amount_key)(80)))
        for make in (lambda v: real_face(at=(v, v)), lambda v: real_face(scale=v / 40 if isinstance(v, (int, float))
                                                                          else v))
        for kind, id_key, amount_key in ((151, "EyeBagRemovalMaskID", "EyeBagRemovalAmount"),
                                         (149, "EyeEnlargeMaskID", "EyeEnlargeAmount"),
                                         (150, "FaceThinningMaskID", "FaceThinningAmount"))
    ],
}


def unusable(value):
    """A float NaN or infinity anywhere in the value, or an item of the wrong
    type inside a tuple: the call must refuse it."""
    if isinstance(value, float):
        return not math.isfinite(value)
    if isinstance(value, tuple):
        return any(unusable(v) or isinstance(v, (str, type(None), list, dict)) for v in value)
    if isinstance(value, list):
        return any(unusable(v) for v in value)
    if isinstance(value, dict):
        return any(unusable(v) for v in value.values())
    return False


class Runner:
    def __init__(self, rb):
        self.rb = rb
        self.bridge = rb.new_PyRetouchBridge()
        self.failures = []
        self.calls = 0
        self.largest = (0, "")  # the largest growth of the peak in one render (KiB), and its record
        self.picture = bytes(((x * 5 + y) & 255, (y * 3) & 255, (x * y) & 255, 255)[c]
                             for y in range(H) for x in range(W) for c in range(4))

    def buffer(self):
        rb = self.rb
        buf = rb.new_CQELImageBuffer()
        buf.disown()
        assert rb.CQELImageBuffer_Allocate(buf, W, H, 4)
        ctypes.memmove(int(rb.CQELImageBuffer_GetData(buf)), self.picture, len(self.picture))
        return buf

    def pixels(self, buf):
        return ctypes.string_at(int(self.rb.CQELImageBuffer_GetData(buf)), W * H * 4)

    def call(self, what, fn, *args):
        """A code, or None when the module raised for the argument's type."""
        self.calls += 1
        try:
            answer = fn(*args)
        except (TypeError, ValueError, OverflowError):
            return None
        if not isinstance(answer, (int, dict)):
            self.failures.append(f"{what}: answered {answer!r}")
        return answer

    def render(self, what, info, tasks):
        rb, bridge = self.rb, self.bridge
        if TRACE:
            print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, what, file=sys.stderr, flush=True)
        src, reg = self.buffer(), self.buffer()
        try:
            assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
            assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 2, {}, reg) == 0
            pushed = True
            for kind, record, value in info:
                hr = self.call(what, rb.PyRetouchBridge_Image_AddEffectInfo, bridge, 1, 2, kind, record, 0, None)
                if unusable(value) and hr != E_INVALIDARG:
                    self.failures.append(f"{what}: mask information answered {hr!r}, not E_INVALIDARG")
            for kind, record, value in tasks:
                hr = self.call(what, rb.PyRetouchBridge_Image_PushTask, bridge, 1, 2, kind, record)
                if unusable(value) and hr != E_INVALIDARG:
                    self.failures.append(f"{what}: push answered {hr!r}, not E_INVALIDARG")
                pushed = pushed and hr == 0
            result = self.call(what, rb.PyRetouchBridge_Image_RunAllTask, bridge, 1, src, 2, reg,
                               (0, 0, W, H, 0.0), INFO_OUTPUT_BUFFER, W, H, 4)
            if isinstance(result, dict):
                if not isinstance(result.get("EditHResult"), int):
                    self.failures.append(f"{what}: render answered {result!r}")
                if result.get("Output"):
                    rb.IImageBuffer_Release(rb.PyRetouchBridge_GetOutputBuffer(bridge))
            if self.pixels(src) != self.picture:
                self.failures.append(f"{what}: the render changed its source")
        finally:
            rb.PyRetouchBridge_ReleaseAllImage(bridge)
            rb.IImageBuffer_Release(src)
            rb.IImageBuffer_Release(reg)

    def rows(self, rows, call):
        """Each row's records, one per hostile value, after renders of the
        row with the values 0 and 1: they pay what the step costs on any
        value (its tables, kept buffers and patterns), so that the growth
        of the peak resident size in each later render is what the value
        itself asks for."""
        for row in rows:
            for ordinary in (0, 1):
                self.render(*call(row, ordinary))
            for value in NUMBERS + JUNK:
                before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
                what, info, tasks = call(row, value)
                self.render(what, info, tasks)
                grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
                if grown > self.largest[0]:
                    self.largest = (grown, what)

    def families(self, families):
        def call(row, value):
            kind, make, info = row
            record = make(value)
            needs = [(info[0], info[1], None)] if info else []
            return f"task {kind} {record!r}"[:160], needs, [(kind, record, value)]
        self.rows(families, call)

    def shapes(self, shapes):
        def call(row, value):
            kind, make, task = row
            record = make(value)
            return f"mask {kind} {record!r}"[:160], [(kind, record, value)], [(task[0], task[1], None)]
        self.rows(shapes, call)


def main():
    sys.path.insert(0, sys.argv[1])
    import PyRetouchBridge  # noqa: F401  (registers the proxy classes)
    import _PyRetouchBridge as rb
    group = sys.argv[2]
    runner = Runner(rb)
    if group in FAMILIES:
        runner.families(FAMILIES[group])
    else:
        runner.shapes(SHAPES[group])
    rb.PyRetouchBridge_Close(runner.bridge)
    rb.delete_PyRetouchBridge(runner.bridge)
    for failure in runner.failures:
        print(failure)
    print(f"{runner.calls} calls; the largest growth, {runner.largest[0]} KiB, at {runner.largest[1]}")
    print("ok" if not runner.failures else "failed")
    print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, runner.largest[0])


GROUPS = list(FAMILIES) + list(SHAPES)

if __name__ == "__main__":
    main()
