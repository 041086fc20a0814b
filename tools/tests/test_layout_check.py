"""tools/layout_check.py on small trees: a family, a script module and a
plug-in laid out as the guides say pass; a file at a family's root, a
CamelCase folder in any of the four trees, a missing README, a header name
two families use (a header name repeated inside one family, as a version's
overlay, is not), a module's source beside its interface, a module without
tests/, a plug-in's code at its root, a plug-in without tests and a variant
folder (an engine's VARIANTS folder, a form's include root) outside a
variants/ folder are each reported."""

import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "layout_check.py")

GOOD = ["engines/photo/CMakeLists.txt", "engines/photo/README.md", "engines/photo/fill/Fill.h",
        "engines/photo/variants/version4/photo/fill/Fill.h", "engines/selection/README.md",
        "engines/selection/wand/Wand.h",
        "modules/demo/module/CMakeLists.txt", "modules/demo/module/PyDemo.i", "modules/demo/module/DemoRows.i",
        "modules/demo/module/src/PyDemo.cpp", "modules/demo/module/tests/test_demo.py",
        "modules/demo/plugin/CMakeLists.txt", "modules/demo/plugin/src/Exports.cpp",
        "modules/demo/tests/PluginTest.cpp",
        "modules/demo/tests/fakes/CMakeLists.txt"]
TEXT = {"photo/CMakeLists.txt": "vx_add_engine(Ambrel4 FAMILY photo NS ambrel4 SOURCES a.cpp\n"
                                "  VARIANTS variants/version4 # tests/old\n  NO_MODULE)\n",
        "photo/tests/CMakeLists.txt": "vx_add_engine_form(vx_photo_probe OF vx_photo_ambrel4 FAMILY photo\n"
                                      "  VARIANTS tests/probeform ../photo/variants/version4 SOURCES a.cpp)\n",
        "panorama/CMakeLists.txt": "target_include_directories(vx_panorama_softmasking BEFORE PUBLIC\n"
                                   "  ${CMAKE_CURRENT_SOURCE_DIR}/softmaskform ${PROJECT_SOURCE_DIR}/engines/panorama/tests)\n",
        "CMakeLists.txt": "", "module/CMakeLists.txt": "vx_add_script_module(_PyDemo INTERFACE PyDemo.i)\n",
        "plugin/CMakeLists.txt": "vx_add_plugin(VxDemo DEST Kernel/Photo EXPORTS Create SOURCES src/Exports.cpp)\n",
        "fakes/CMakeLists.txt": "vx_add_plugin(fake_demo DEST ../../test-plugins EXPORTS Create SOURCES fake.cpp)\n"}

CASES = [
    ([], None),
    (["engines/photo/Loose.h"], "engines/photo/Loose.h: a file at the family's root"),
    (["engines/photo/BasicClass/Tool.h"], "engines/photo/BasicClass/: a CamelCase folder name"),
    (["engines/skin/engine/Skin.h"], "engines/skin/: no README.md"),
    (["engines/selection/wand/Fill.h"], "Fill.h: a header name of 2 families (photo, selection)"),
    (["retouch/effect/Tone/Tone.h"], "retouch/effect/Tone/: a CamelCase folder name"),
    (["modules/demo/module/Calls.cpp"],
     "modules/demo/module/: a script module with files beside its interface (Calls.cpp)"),
    (["modules/demo/module/include/Demo.h"], "modules/demo/module/include/: a folder a script module does not hold"),
    (["modules/demo/plugin/Loose.cpp"], "modules/demo/plugin/: a plug-in with files at its root (Loose.cpp)"),
    (["engines/photo/tests/CMakeLists.txt", "engines/photo/tests/probeform/photo/tests/Form.h"],
     "engines/photo/tests/probeform/: a variant folder outside a variants/ folder"),
    (["engines/panorama/README.md", "engines/panorama/CMakeLists.txt",
      "engines/panorama/softmaskform/selection/softmask/Run.cpp"],
     "engines/panorama/softmaskform/: a variant folder outside a variants/ folder"),
]


def write_tree(tmp_path, names):
    for name in names:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        text = next((t for end, t in TEXT.items() if name.endswith("/" + end) and end != "CMakeLists.txt"), "")
        (tmp_path / name).write_text(text)


def test_a_module_and_a_plugin_without_tests(tmp_path):
    names = [n for n in GOOD if "/tests/" not in n]
    write_tree(tmp_path, names)
    result = subprocess.run([sys.executable, SCRIPT, str(tmp_path)], capture_output=True, text=True)
    lines = result.stdout.splitlines()
    assert result.returncode == 1
    assert "modules/demo/module/: a script module without tests/" in lines
    assert "modules/demo/plugin/: a plug-in without tests/ inside or beside it" in lines


@pytest.mark.parametrize("extra,finding", CASES)
def test_layout(tmp_path, extra, finding):
    write_tree(tmp_path, GOOD + extra)
    result = subprocess.run([sys.executable, SCRIPT, str(tmp_path)], capture_output=True, text=True)
    if finding is None:
        assert result.returncode == 0, result.stdout
    else:
        assert result.returncode == 1
        assert finding in result.stdout.splitlines()
