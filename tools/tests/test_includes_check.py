"""tools/includes_check.py on a small tree: a header of another top folder
named by its path passes, by its file name alone or by a relative path out of
its folder fails with its line; a folder's own headers, the test harness and
the shared interface fragments may be named alone; two headers of one name
fail unless one is an engine's variant form of the other; --fix rewrites
each bare name to the path its header is reached by."""

import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "includes_check.py")

HEADERS = [
    "platform/sysinfo/include/platform/HostInfo.h",
    "definitions/settings/include/definitions/WarpSettings.h",
    "engines/photo/include/IFill.h",
    "engines/panorama/tests/StitchHost.h",
    "codec/plugin/tests/CodecFixtures.h",
    "retouch/tasks/src/TaskLocal.h",
    "tests/harness/include/TestHarness.h",
    "swig/project.i",
    # A variant form of a shared engine header.
    "engines/photo/fill/FillManager.h",
    "engines/photo/variants/version4/photo/fill/FillManager.h",
]

SOURCE = "retouch/tasks/src/Task.cpp"

CASES = [
    # (include line, finding or None)
    ('#include "platform/HostInfo.h"', None),
    ('#include "photo/include/IFill.h"', None),
    ('#include "TaskLocal.h"', None),
    ('#include "TestHarness.h"', None),
    ('%include "project.i"', None),
    ("#include <vector>", None),
    ('#include "../src/TaskLocal.h"', None),
    ('#include "HostInfo.h"', "includes platform/sysinfo/include/platform/HostInfo.h by its file name alone"),
    ('#include <IFill.h>', "includes engines/photo/include/IFill.h by its file name alone"),
    ('#include "../../../codec/plugin/tests/CodecFixtures.h"',
     "reaches codec/plugin/tests/CodecFixtures.h by a relative path"),
]


def make_tree(root, extra=()):
    for header in HEADERS + list(extra):
        (root / header).parent.mkdir(parents=True, exist_ok=True)
        (root / header).write_text("#pragma once\n")


def run(root, *args):
    return subprocess.run([sys.executable, SCRIPT, *args, str(root)], capture_output=True, text=True)


@pytest.mark.parametrize("line,finding", CASES)
def test_one_include(tmp_path, line, finding):
    make_tree(tmp_path)
    (tmp_path / SOURCE).write_text("// a source\n" + line + "\n")
    result = run(tmp_path)
    if finding is None:
        assert result.returncode == 0, result.stdout
    else:
        assert result.returncode == 1
        assert f"{SOURCE}:2: {finding}" in result.stdout.splitlines()


def test_repeated_header_names(tmp_path):
    make_tree(tmp_path, ["titles/template/HostInfo.h", "engines/layer/fill/FillManager.h"])
    lines = run(tmp_path).stdout.splitlines()
    assert ("HostInfo.h: a header name of 2 files (platform/sysinfo/include/platform/HostInfo.h, "
            "titles/template/HostInfo.h)") in lines
    # The photo engine's variant form is not a clash; another family's header is.
    assert ("FillManager.h: a header name of 2 files (engines/layer/fill/FillManager.h, "
            "engines/photo/fill/FillManager.h)") in lines


def test_fix_names_each_header_by_its_path(tmp_path):
    make_tree(tmp_path)
    source = tmp_path / "bench" / "panorama" / "stitch_bench.cpp"
    source.parent.mkdir(parents=True)
    source.write_text('#include "HostInfo.h"\n#include "WarpSettings.h"  // settings\n'
                      '#include "StitchHost.h"\n#include "CodecFixtures.h"\n#include <vector>\n')
    # A bare name inside the folder whose header is published under its name.
    inside = tmp_path / "platform" / "sysinfo" / "src" / "HostInfo.cpp"
    inside.parent.mkdir(parents=True)
    inside.write_text('#include "HostInfo.h"\n')
    result = run(tmp_path, "--fix")
    assert result.returncode == 0, result.stdout
    assert source.read_text() == ('#include "platform/HostInfo.h"\n'
                                  '#include "definitions/WarpSettings.h"  // settings\n'
                                  '#include "panorama/tests/StitchHost.h"\n'
                                  '#include "codec/plugin/tests/CodecFixtures.h"\n#include <vector>\n')
    assert inside.read_text() == '#include "platform/HostInfo.h"\n'
