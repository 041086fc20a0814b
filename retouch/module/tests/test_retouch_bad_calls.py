"""Calls a careless script can make on the retouch module's queries, each row
in its own interpreter (tests/harness/bad_calls.py): a crash or an undefined
operation under the sanitizers fails its row."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from bad_calls import BadCall  # noqa: E402

SETUP = "o = m.new_PyRetouchBridge()"
BIGGEST = 2**31 - 1
LENS = "{'LCDist': 100, 'LCVert': 100, 'LCHor': -100}"

CASES = [
    # A picture of the largest width and height has its centre.
    ("warp-point-in-the-largest-picture", f"m.PyRetouchBridge_Query_WarppedPointSetting(o, {BIGGEST}, {BIGGEST}, {{}},"
     " True, {'WarpPtXY': (5, 7)})", (5, 7, -1, -1.0, -1.0)),
    # A point and a radius carried past what the answer can hold: held to
    # int's range.
    ("warp-radius-and-point-past-int", f"m.PyRetouchBridge_Query_WarppedPointSetting(o, {BIGGEST}, {BIGGEST}, {LENS},"
     f" True, {{'WarpPtXY': ({BIGGEST}, -2**31), 'WarpPtRadius': {BIGGEST}}})",
     (BIGGEST, -2**31, BIGGEST, -1.0, -1.0)),
    # A corrected picture too large for the machine's memory, or without
    # pixels, has no crop to search for: the query's refusal, a crop of
    # zeros.
    *((f"auto-crop-{label}", f"m.PyRetouchBridge_Query_AutoCropInfo(o, {width}, {height}, 100, 100, -100, 0, 0, {{}}, {{}})",
       (0, 0, 0, 0, 0.0))
      for label, width, height in [("largest-picture", BIGGEST, BIGGEST), ("negative-width", -5, 0),
                                   ("no-height", 100, 0), ("negative-height", 100, -1)]),
]
ROWS = [BadCall(label, SETUP, call, f"returned {answer!r}") for label, call, answer in CASES]


@pytest.mark.parametrize("row", ROWS, ids=str)
def test_bad_call(row, app_dir):
    row.check(app_dir, "_PyRetouchBridge", proxies=("_PyRetouchBridge",))
