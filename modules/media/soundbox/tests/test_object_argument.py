"""None, another class's object and a deleted object as the object of the
audio box's functions."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
from object_argument import Objects, object_cases  # noqa: E402

CASES = object_cases("_PySoundBox", [
    Objects("AudioBox", "m.new_AudioBox()",
            ("AudioBox_SetCallback(None)", "AudioBox_Open('/x.wav')", "AudioBox_Play()", "AudioBox_Pause()",
             "AudioBox_Stop()", "AudioBox_SetPos(1.0)", "AudioBox_SetLoop(True)", "AudioBox_SetVolume(0.5)",
             "AudioBox_GetPos()", "AudioBox_GetLoop()", "AudioBox_GetVolume()", "AudioBox_GetDuration()",
             "AudioBox_GetRepeatCount()", "AudioBox_CheckFile('/x.wav')", "AudioBox_CheckAudioDevice()")),
])


@pytest.mark.parametrize("case", CASES, ids=str)
def test_bad_object_argument(case, app_dir):
    case.check(app_dir)
