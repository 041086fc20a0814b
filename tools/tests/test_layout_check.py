"""tools/layout_check.py on small trees: a family laid out as the guide says
passes; a file at a family's root, a CamelCase folder, a missing README and
a header name two families use are each reported (a header name repeated
inside one family, as a version's overlay, is not)."""

import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "layout_check.py")

GOOD = ["engines/photo/CMakeLists.txt", "engines/photo/README.md", "engines/photo/fill/Fill.h",
        "engines/photo/version4/photo/fill/Fill.h", "engines/selection/README.md",
        "engines/selection/wand/Wand.h"]

CASES = [
    ([], None),
    (["engines/photo/Loose.h"], "engines/photo/Loose.h: a file at the family's root"),
    (["engines/photo/BasicClass/Tool.h"], "engines/photo/BasicClass/: a CamelCase folder name"),
    (["engines/skin/engine/Skin.h"], "engines/skin/: no README.md"),
    (["engines/selection/wand/Fill.h"], "Fill.h: a header name of 2 families (photo, selection)"),
]


@pytest.mark.parametrize("extra,finding", CASES)
def test_layout(tmp_path, extra, finding):
    for name in GOOD + extra:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text("")
    result = subprocess.run([sys.executable, SCRIPT, str(tmp_path)], capture_output=True, text=True)
    if finding is None:
        assert result.returncode == 0, result.stdout
    else:
        assert result.returncode == 1
        assert finding in result.stdout.splitlines()
