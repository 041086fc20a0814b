"""The mixer's fixed answers and argument errors on the staged module."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402


@pytest.fixture(scope="session")
def sm(app_dir):
    import PySoundMixer  # noqa: F401  (registers the proxy class)
    import _PySoundMixer
    return _PySoundMixer


def test_fixed_answers(sm):
    m = sm.new_VxAuMixer()
    sm.VxAuMixer_SetCallback(m, print)
    assert sm.VxAuMixer_setPlayVolume(m, 0.25) == 1 and sm.VxAuMixer_getPlayVolume(m) == 1.0
    assert sm.VxAuMixer_setPlayVolume(m, 3) == 1
    assert sm.VxAuMixer_setMute(m, 1) is None and sm.VxAuMixer_getMute(m) == 0
    assert sm.VxAuMixer_setMasterMute(m, 1) == 1
    assert sm.VxAuMixer_getMaxVolume(m) == 65535
    assert sm.VxAuMixer_isVistaSystemMute(m) is False
    sm.VxAuMixer_SetCallback(m, None)
    sm.delete_VxAuMixer(m)


def test_argument_errors(sm):
    m = sm.new_VxAuMixer()
    with pytest.raises(OverflowError, match=r"^in method 'VxAuMixer_setMute', argument 2 of type 'BOOL'$"):
        sm.VxAuMixer_setMute(m, 2147483648)
    with pytest.raises(TypeError, match=r"^in method 'VxAuMixer_setPlayVolume', argument 2 of type 'double'$"):
        sm.VxAuMixer_setPlayVolume(m, "a")
    sm.delete_VxAuMixer(m)


CASES = object_cases("_PySoundMixer", [
    Objects("VxAuMixer", "m.new_VxAuMixer()",
            ("VxAuMixer_SetCallback(None)", "VxAuMixer_setPlayVolume(1.0)", "VxAuMixer_setMute(0)",
             "VxAuMixer_setMasterMute(0)", "VxAuMixer_getPlayVolume()", "VxAuMixer_getMute()",
             "VxAuMixer_getMaxVolume()", "VxAuMixer_isVistaSystemMute()")),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
