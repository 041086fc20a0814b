"""None, another class's object and a deleted object as the object of the
catalogue module's functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyCatalogStore", [
    Objects("PyCatalogStore", "m.new_PyCatalogStore()", ("PyCatalogStore_IsDBValid", "PyCatalogStore_CloseDB")),
    Objects("PyThumbnailInfo", "m.new_PyThumbnailInfo()", ("PyThumbnailInfo_nImageID_get",)),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
