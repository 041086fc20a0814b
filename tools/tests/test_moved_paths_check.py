"""tools/moved_paths_check.py on a small tree: the right-hand paths of the
table that exist (as paths, brace alternatives, patterns or include names)
pass; a missing one, or one alternative of a brace missing, is reported with
its line, and the left-hand column is never checked."""

import os
import subprocess
import sys

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "moved_paths_check.py")

FILES = ["engines/demo/common/Slot.h", "engines/demo/common/Slot.cpp",
         "retouch/base/common/include/retouch/common/Buffer.h", "docs/.keep"]


def check(tmp_path, rows):
    for name in FILES:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text("")
    table = "| old | new |\n|---|---|\n" + "".join(f"| {old} | {new} |\n" for old, new in rows)
    (tmp_path / "docs" / "moved-paths.md").write_text("# Moved paths\n\n" + table)
    return subprocess.run([sys.executable, SCRIPT, str(tmp_path)], capture_output=True, text=True)


def test_existing_paths_pass(tmp_path):
    result = check(tmp_path, [
        ("`engines/demo/old/Slot.h`", "`engines/demo/common/Slot.{h,cpp}` (the same names)"),
        ("`engines/gone/`", "`engines/demo/common/` and `engines/demo/common/S*.h`"),
        ("`retouch/old/Buffer.h`", "`retouch/common/Buffer.h` (an include name), `vx_photo` (a target)"),
    ])
    assert result.returncode == 0, result.stdout


def test_missing_paths_are_reported_by_line(tmp_path):
    result = check(tmp_path, [
        ("`engines/demo/old/Slot.h`", "`engines/demo/common/Slot.h`"),
        ("`engines/a.h`", "`engines/demo/common/Slot.{h,inc}`"),
        ("`engines/b.h`", "`engines/demo/gone/Slot.h`"),
    ])
    assert result.returncode == 1
    assert "moved-paths.md:6: engines/demo/common/Slot.inc" in result.stdout
    assert "moved-paths.md:7: engines/demo/gone/Slot.h" in result.stdout
    assert "2 missing path(s)" in result.stdout
