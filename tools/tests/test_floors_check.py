"""tools/floors_check.py on a small tree: includes that run down a floor or
stay on it pass, one that runs up fails with its line; tests and benchmarks
may use the test harness, library code may not; a name that two floors hold
is taken on the lower one."""

import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "floors_check.py")

HEADERS = [
    "platform/include/platform/Low.h",
    "support/include/support/Log.h",
    "engines/photo/include/photo/Engine.h",
    "retouch/base/include/retouch/Core.h",
    "tests/harness/include/TestHarness.h",
    # One name on two floors.
    "buffers/core/include/Shared.h",
    "retouch/base/include/Shared.h",
]

CASES = [
    # (including file, include line, upward?)
    ("engines/photo/fill/Fill.cpp", '#include "support/Log.h"', False),
    ("engines/photo/fill/Fill.cpp", '#include "photo/Engine.h"', False),
    ("engines/photo/fill/Fill.cpp", '#include "retouch/Core.h"', True),
    ("platform/imageprims/src/Resize.cpp", '#include "support/Log.h"', True),
    ("support/src/Log.cpp", "#include <vector>", False),
    ("engines/photo/tests/fill_test.cpp", '#include "TestHarness.h"', False),
    ("bench/photo/fill_bench.cpp", '#include "TestHarness.h"', False),
    ("engines/photo/fill/Fill.cpp", '#include "TestHarness.h"', True),
    ("engines/photo/tests/fill_test.cpp", '#include "retouch/Core.h"', True),
    ("codec/module/Codec.i", '%include "../../retouch/base/include/retouch/Core.h"', True),
    ("engines/photo/fill/Fill.cpp", '#include "Shared.h"', False),
]


def run(root):
    return subprocess.run([sys.executable, SCRIPT, str(root)], capture_output=True, text=True)


@pytest.mark.parametrize("source,line,upward", CASES)
def test_one_include(tmp_path, source, line, upward):
    for header in HEADERS:
        (tmp_path / header).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / header).write_text("#pragma once\n")
    path = tmp_path / source
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("// a source\n" + line + "\n")
    result = run(tmp_path)
    assert result.returncode == (1 if upward else 0), result.stdout
    if upward:
        assert f"{source}:2:" in result.stdout
