"""tools/docs_paths_check.py on a small tree: paths a page names from the
tree's root, from its own folder or as an include name pass, with their
alternatives, patterns and placeholders; a path that is gone fails with its
page and line; words that are no paths of the tree, and the old column of
the moved-paths table, are not read."""

import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "docs_paths_check.py")

FILES = [
    "platform/sysinfo/include/platform/HostInfo.h",
    "engines/photo/fill/FillManager.h",
    "engines/photo/fill/FillManager.cpp",
    "engines/photo/engine/Exports.cpp",
    "retouch/tasks/include/retouch/tasks/ToneProcessors.h",
    "docs/moved-paths.md",
]

CASES = [
    # (page, line, missing path or None)
    ("docs/engines.md", "See `engines/photo/fill/`.", None),
    ("docs/engines.md", "See `engines/photo/fill/FillManager.{h,cpp}` (the manager).", None),
    ("docs/engines.md", "`retouch/tasks/include/retouch/tasks/<Family>Processors.h`", None),
    ("docs/engines.md", 'Included as "platform/HostInfo.h".', None),
    ("docs/engines.md", "`fill/X.h` below the version's folder", None),
    ("engines/photo/README.md", "The exports: `engine/Exports.cpp`; `fill/FillManager`.", None),
    ("README.md", "Staged as `MacOS/launcher` in `Kernel/Photo/`; `ctest -L lint`.", None),
    ("docs/engines.md", "`engines/photo/frame/RoundUp16.h`", "engines/photo/frame/RoundUp16.h"),
    ("docs/engines.md", "`engines/photo/fill/FillManager.{h,inc}`", "engines/photo/fill/FillManager.inc"),
    ("docs/effects.md", "`retouch/tasks/include/<Family>Processors.h`",
     "retouch/tasks/include/*Processors.h"),
    ("docs/engines.md", 'Included as "platform/Gone.h".', '"platform/Gone.h"'),
    ("engines/photo/README.md", "`engine/Gone.cpp`", "engine/Gone.cpp"),
]


def run(root):
    return subprocess.run([sys.executable, SCRIPT, str(root)], capture_output=True, text=True)


def make_tree(root):
    for name in FILES:
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text("")


@pytest.mark.parametrize("page,line,missing", CASES)
def test_one_path(tmp_path, page, line, missing):
    make_tree(tmp_path)
    (tmp_path / page).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / page).write_text("# A page\n" + line + "\n")
    result = run(tmp_path)
    if missing is None:
        assert result.returncode == 0, result.stdout
    else:
        assert result.returncode == 1
        assert f"{page}:2: {missing}" in result.stdout.splitlines()


def test_moved_paths_table_not_read(tmp_path):
    make_tree(tmp_path)
    (tmp_path / "docs/moved-paths.md").write_text(
        "| old | new |\n|---|---|\n| `engines/photo/frame/Gone.h` | `engines/photo/fill/FillManager.h` |\n")
    assert run(tmp_path).returncode == 0
