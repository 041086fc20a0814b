"""None, another class's object and a deleted object as the object of the
edit tool module's functions: the module object's own, its tools' and its
loaders', which it serves as."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PyEditToolkit", [
    Objects("PyEditToolkit", "m.new_PyEditToolkit()",
            ("PyEditToolkit_Uninitialize", ("BurstShotWrapper_BSCancel", "BurstShotWrapper *"),
             ("AmbrelLoader_GetAmbrelHandle", "AmbrelLoader *"))),
    Objects("CloneWrapper", "m.new_CloneWrapper()",
            ("CloneWrapper_Clone(1, 'x', None, None, None, None, None, None, 0)",
             ("AmbrelLoader_GetAmbrelHandle", "AmbrelLoader *"))),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
