"""A page format record's rects once the record is destroyed (its delete_,
or the collection of its script object): each was read as a copy of its
own, so it still gives the values it was read with."""

import gc
import importlib

import pytest

RECTS = ["pageRect", "paperRect", "unadjustedPageRect", "unadjustedPaperRect"]
SIDES = ["top", "left", "bottom", "right"]


@pytest.mark.parametrize("end", ["delete", "collect"])
def test_rects_outlive_their_page_format(app_dir, end):
    proxy = importlib.import_module("PyPrintJob")
    m = importlib.import_module("_PyPrintJob")
    got = []
    for field in RECTS:
        info = m.new_PAGEFORMATINFO() if end == "delete" else proxy.PAGEFORMATINFO()
        rect = getattr(m, f"PAGEFORMATINFO_{field}_get")(info)
        if end == "delete":
            m.delete_PAGEFORMATINFO(info)
        else:
            del info
            gc.collect()
        got.append([getattr(m, f"PMRectRecord_{side}_get")(rect) for side in SIDES])
    assert got == [[0.0] * 4] * len(RECTS)
