"""tools/overlay_copies.py on a small tree: an overlay is paired with the
shared file it stands in for, whether it lies at the shared file's path, is
named for its version, or is named by an engine's source list in the place
of a shared file the list takes out; a region of ten lines or more fails."""

import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "overlay_copies.py")

# Twelve lines that count, the same in every file that holds them.
COPIED = "".join(f"int shared_{i} = {i};\n" for i in range(12))
OWN = "int own = 1;\n"

LIST = """set(kept ${VX_PHOTO_FILL_SOURCES})
list(REMOVE_ITEM kept ${PROJECT_SOURCE_DIR}/engines/photo/fill/Old.cpp)
list(FILTER kept EXCLUDE REGEX "/fill/Gone(One|Two)\\\\.cpp$")
set(VX_PHOTO_AMBREL5_FILL_SOURCES ${kept} ${CMAKE_CURRENT_SOURCE_DIR}/New.cpp CACHE INTERNAL "")
"""

CASES = [
    # (overlay, the shared file it stands in for, CMake list beside the overlay)
    ("engines/photo/variants/version5/photo/fill/Same.cpp", "engines/photo/fill/Same.cpp", None),
    ("engines/photo/variants/version5/photo/fill/Named5.cpp", "engines/photo/fill/Named.cpp", None),
    ("engines/photo/variants/version4/photo/fill/NamedV4.cpp", "engines/photo/fill/Named.cpp", None),
    ("engines/photo/variants/version5/photo/fill/New.cpp", "engines/photo/fill/Old.cpp", LIST),
    # Taken out by a pattern with parentheses inside its quotes.
    ("engines/photo/variants/version5/photo/fill/New.cpp", "engines/photo/fill/GoneTwo.cpp", LIST),
]


def write(root, rel, text):
    path = root / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def run(root, *options):
    return subprocess.run([sys.executable, SCRIPT, *options, str(root)], capture_output=True, text=True)


@pytest.mark.parametrize("overlay,shared,cmake", CASES)
def test_an_overlay_meets_the_file_it_stands_in_for(tmp_path, overlay, shared, cmake):
    write(tmp_path, shared, "// shared\n" + COPIED)
    if cmake:
        write(tmp_path, os.path.join(os.path.dirname(overlay), "CMakeLists.txt"), cmake)
    write(tmp_path, overlay, "// overlay\n" + OWN)
    result = run(tmp_path)
    assert result.returncode == 0, result.stdout
    assert f"{overlay}:-  ~  {shared}:-" in run(tmp_path, "--all").stdout

    # The overlay restates the shared file: the pair fails with both spans.
    write(tmp_path, overlay, "// overlay\n" + OWN + COPIED)
    result = run(tmp_path)
    assert result.returncode == 1, result.stdout
    assert f"  12  {overlay}:3-14  ~  {shared}:2-13" in result.stdout


def test_a_list_pairs_only_what_takes_the_place_of_what_it_took_out(tmp_path):
    # A file of the list's folder named after the list was refilled, and
    # a removal the list fills from elsewhere, pair with nothing.
    write(tmp_path, "engines/photo/fill/Old.cpp", COPIED)
    write(tmp_path, "engines/photo/fill/Other.cpp", COPIED)
    write(tmp_path, "engines/photo/variants/version5/photo/fill/New.cpp", OWN)
    write(tmp_path, "engines/photo/variants/version5/photo/fill/Later.cpp", COPIED)
    write(tmp_path, "engines/photo/variants/version5/photo/fill/CMakeLists.txt",
          LIST + "list(REMOVE_ITEM kept ${PROJECT_SOURCE_DIR}/engines/photo/fill/Other.cpp)\n"
          "list(APPEND kept ${VX_ELSEWHERE})\n"
          "set(VX_LATER ${kept} ${CMAKE_CURRENT_SOURCE_DIR}/Later.cpp)\n")
    result = run(tmp_path, "--all")
    assert "variants/version5/photo/fill/New.cpp:-  ~  engines/photo/fill/Old.cpp" in result.stdout
    assert "Later.cpp" not in result.stdout
    assert "Other.cpp" not in result.stdout
    assert result.stdout.endswith("1 pairs, 0 with a region of 10 lines or more\n")
