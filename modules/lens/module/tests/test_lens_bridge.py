"""The lens module over the staged plug-in: XML lens queries and camera
profiles from files the tests write, and a tree without the plug-in."""

import os
import resource
import shutil
import struct
import subprocess
import sys
import textwrap
import time

import pytest

ZEROS = (0.0,) * 12 + (0.5,) * 4


@pytest.fixture(scope="session")
def lb(app_dir):
    import PyLensBridge  # noqa: F401  (registers the proxy class)
    import _PyLensBridge
    return _PyLensBridge


@pytest.fixture
def bridge(lb):
    obj = lb.new_PyLensBridge()
    yield obj
    lb.delete_PyLensBridge(obj)


def lens_file(path, profiles):
    """profiles: (focal, fnumber, distance, dt_k1) rows."""
    rows = "".join(
        f"<profile><flength>{f}</flength><fnumber>{n}</fnumber><fdistance>{d}</fdistance>"
        f"<dt_k1>{k}</dt_k1><vn_k3>{k * 10}</vn_k3><dt_merr>9</dt_merr></profile>"
        for f, n, d, k in profiles)
    path.write_text(f"<lens><body>{rows}</body></lens>")
    return str(path)


def test_missing_file_gives_fresh_records(lb, bridge):
    result = lb.PyLensBridge_QueryLensProfile(bridge, "/none.xml", 35.0, 4.0, 1000.0)
    assert result == {"lensprofile1": ZEROS, "lensprofile2": ZEROS}


def test_selection_and_weights(lb, bridge, tmp_path):
    path = lens_file(tmp_path / "zoom.xml", [(18, 3.5, 1, 1), (18, 5.6, 1, 2), (55, 3.5, 1, 3), (55, 5.6, 1, 4)])
    result = lb.PyLensBridge_QueryLensProfile(bridge, path, 35, 4, 1000)
    first, second = result["lensprofile1"], result["lensprofile2"]
    assert first[0] == 1.0 and first[11] == 10.0  # distortion 1, vignetting 3; no mean errors
    assert second[0] == 3.0
    assert first[12:] == (0.5405405405405406,) * 4
    assert second[12:] == (0.45945945945945943,) * 4


def test_focus_distance_in_thousandths(lb, bridge, tmp_path):
    path = lens_file(tmp_path / "near.xml", [(50, 2, 1.5, 1), (50, 2, 3, 2), (80, 2, 3, 3)])
    result = lb.PyLensBridge_QueryLensProfile(bridge, path, 50, 2, 1500)
    assert result["lensprofile1"][0] == 1.0


def test_text_arguments(lb, bridge):
    assert lb.PyLensBridge_QueryLensProfile(bridge, None, 1, 2, 3) is None
    assert lb.PyLensBridge_QueryLensProfile(bridge, b"/none.xml", 1, 2, 3)["lensprofile1"] == ZEROS
    with pytest.raises(TypeError, match="argument 2 of type 'WCHAR \\*'"):
        lb.PyLensBridge_QueryLensProfile(bridge, 5, 1, 2, 3)
    with pytest.raises(TypeError, match="argument 3 of type 'double'"):
        lb.PyLensBridge_QueryLensProfile(bridge, "/x", "a", 2, 3)


def test_modes_before_a_folder(lb, bridge):
    assert lb.PyLensBridge_QueryCameraProfileModes(bridge, "Acme", "X1", 2) == {
        "ReDMaker": "Vorlane", "ReDModel": "Vorlane Standard", "ReDMode": "Standard", "RedVer": 2, "Modes": []}
    assert lb.PyLensBridge_QueryCameraProfileModes(bridge, None, "X1", 2) is None


def table_bytes(cells):
    """cells: (hue, sat, val, shift, satScale, valScale) rows, as the planes."""
    out = bytes(c[0] for c in cells) + bytes(c[1] for c in cells) + bytes(c[2] for c in cells)
    out += b"".join(struct.pack("<h", c[3]) for c in cells)
    out += b"".join(struct.pack("<f", c[4]) for c in cells)
    out += b"".join(struct.pack("<f", c[5]) for c in cells)
    return out


CELLS = [(0, 4, 8, -3, 1.5, 1.0), (1, 5, 9, 1, 2.0, 0.5), (2, 6, 10, 2, 0.25, 3.0), (3, 7, 11, 4, -1.0, 4.0)]


@pytest.fixture
def folder(tmp_path):
    root = tmp_path / "cp"
    (root / "2.0" / "Acme" / "A1").mkdir(parents=True)
    (root / "2.0" / "SupportList.xml").write_text(
        "<SupportList><Maker Name=\"Acme\"><MakerList><Maker>acme</Maker></MakerList>"
        "<Model Name=\"A1\"><ModelList><Model>a1</Model></ModelList><Mode>Standard</Mode><Mode>Vivid</Mode></Model>"
        "</Maker></SupportList>")
    (root / "2.0" / "Acme" / "A1" / "Standard.xml").write_text(
        "<Profile><TableDivision HueDivisions=\"2\" SatDivisions=\"2\" ValDivisions=\"1\"/>"
        "<ValueAdjuster><Element ISO=\"100\" Exposure=\"0.5\" Blacks=\"1\" Brightness=\"2\" Contrast=\"3\"/>"
        "<Element ISO=\"200\" Exposure=\"-1\"/><Element ISO=\"100\" Exposure=\"0.75\"/></ValueAdjuster></Profile>")
    (root / "2.0" / "Acme" / "A1" / "Standard.mvcp").write_bytes(table_bytes(CELLS))
    (root / "2.0" / "Acme" / "A1" / "Huge.xml").write_text(
        "<Profile><TableDivision HueDivisions=\"65536\" SatDivisions=\"65536\" ValDivisions=\"65536\"/></Profile>")
    return str(root)


def test_camera_profiles(lb, bridge, folder):
    assert lb.PyLensBridge_SetCameraProfileFolder(bridge, folder) == 1
    modes = lb.PyLensBridge_QueryCameraProfileModes(bridge, "ACME", "a1", 2)
    # The empty mode is not listed: the redirect gives the listed "Standard".
    assert modes == {"ReDMaker": "Acme", "ReDModel": "A1", "ReDMode": "Standard", "RedVer": 2,
                     "Modes": ["Standard", "Vivid"]}

    param = lb.PyLensBridge_QueryCameraProfileParam(bridge, "acme", "A1", "standard", 2)
    assert param["ReDMaker"] == "Acme" and param["ReDMode"] == "Standard" and param["ReDVer"] == 2
    assert (param["DivHue"], param["DivSat"], param["DivVal"]) == (2, 2, 1)
    assert param["Elements"] == [tuple(c) for c in CELLS]
    # A later adjuster of the same ISO replaces the earlier one.
    assert param["VAdj"] == {100: (0.75, 0, 0, 0), 200: (-1.0, 0, 0, 0)}

    missing = lb.PyLensBridge_QueryCameraProfileParam(bridge, "Acme", "A1", "Vivid", 2)
    assert (missing["DivHue"], missing["DivSat"], missing["DivVal"]) == (0, 0, 0)
    assert missing["Elements"] == [] and missing["VAdj"] == {}


def test_huge_tables_are_refused(lb, bridge, folder):
    lb.PyLensBridge_SetCameraProfileFolder(bridge, folder)
    # The description names 2**48 cells and no table holds them: read as a
    # profile without a table before anything is made.
    huge = folder + "/2.0/SupportList.xml"
    with open(huge) as f:
        text = f.read()
    with open(huge, "w") as f:
        f.write(text.replace("<Mode>Vivid</Mode>", "<Mode>Vivid</Mode><Mode>Huge</Mode>"))
    lb.PyLensBridge_SetCameraProfileFolder(bridge, folder)
    param = lb.PyLensBridge_QueryCameraProfileParam(bridge, "Acme", "A1", "Huge", 2)
    assert (param["DivHue"], param["DivSat"], param["DivVal"], param["Elements"]) == (0, 0, 0, [])


def test_divisions_without_a_table_file(lb, bridge, folder):
    """A description's divisions stand without a table file: the elements
    are the module's defaults, the adjusters the description's."""
    a1 = os.path.join(folder, "2.0", "Acme", "A1")
    with open(os.path.join(a1, "Vivid.xml"), "w") as f:
        f.write('<Profile><TableDivision HueDivisions="1" SatDivisions="3" ValDivisions="1"/>'
                '<ValueAdjuster><Element ISO="400" Exposure="0.25" Contrast="2"/></ValueAdjuster></Profile>')
    assert lb.PyLensBridge_SetCameraProfileFolder(bridge, folder) == 1
    param = lb.PyLensBridge_QueryCameraProfileParam(bridge, "Acme", "A1", "Vivid", 2)
    assert param["ReDMode"] == "Vivid"
    assert (param["DivHue"], param["DivSat"], param["DivVal"]) == (1, 3, 1)
    assert param["Elements"] == [(0, 0, 0, 0, 1.0, 1.0)] * 3
    assert param["VAdj"] == {400: (0.25, 0, 0, 2)}

    # The most cells a description without a table file stands for.
    with open(os.path.join(a1, "Vivid.xml"), "w") as f:
        f.write('<Profile><TableDivision HueDivisions="256" SatDivisions="256" ValDivisions="1"/></Profile>')
    param = lb.PyLensBridge_QueryCameraProfileParam(bridge, "Acme", "A1", "Vivid", 2)
    assert (param["DivHue"], param["DivSat"], param["DivVal"]) == (256, 256, 1)
    assert len(param["Elements"]) == 65536 and param["Elements"][-1] == (0, 0, 0, 0, 1.0, 1.0)


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


DAMAGED_PROFILES = [
    # mode, TableDivision attributes, table file bytes (None: no file)
    ("Huge", 'HueDivisions="256" SatDivisions="256" ValDivisions="256"', 200),
    ("Missing", 'HueDivisions="256" SatDivisions="256" ValDivisions="256"', None),
    ("PastTheBound", 'HueDivisions="256" SatDivisions="256" ValDivisions="2"', None),
    ("Overflow", 'HueDivisions="2147483647" SatDivisions="2147483647" ValDivisions="2147483647"', 200),
    ("Negative", 'HueDivisions="-1" SatDivisions="-256" ValDivisions="256"', 200),
    ("Cut", 'HueDivisions="2" SatDivisions="2" ValDivisions="1"', 51),
]


def test_damaged_files(lb, bridge, folder, tmp_path):
    """Files that declare more than they hold (or, without a table file,
    more than a profile without one may name), or nest past the parser: each
    answers as a file without that part, with no table or buffer made from
    the declared sizes (the peak memory stays put) and in no time."""
    deep = tmp_path / "deep.xml"
    deep.write_text("<lens><body>" + "<profile>" * 100000 + "</body></lens>")
    assert lb.PyLensBridge_QueryLensProfile(bridge, str(deep), 35, 4, 1000) == {
        "lensprofile1": ZEROS, "lensprofile2": ZEROS}

    a1 = os.path.join(folder, "2.0", "Acme", "A1")
    modes = "".join(f"<Mode>{mode}</Mode>" for mode, _, _ in DAMAGED_PROFILES)
    with open(os.path.join(folder, "2.0", "SupportList.xml"), "w") as f:
        f.write("<SupportList><Maker Name=\"Acme\"><MakerList><Maker>acme</Maker></MakerList>"
                "<Model Name=\"A1\"><ModelList><Model>a1</Model></ModelList><Mode>Standard</Mode>"
                f"{modes}</Model></Maker></SupportList>")
    assert lb.PyLensBridge_SetCameraProfileFolder(bridge, folder) == 1
    for mode, divisions, table in DAMAGED_PROFILES:
        with open(os.path.join(a1, mode + ".xml"), "w") as f:
            f.write(f"<Profile><TableDivision {divisions}/>"
                    "<ValueAdjuster><Element ISO=\"100\" Exposure=\"0.5\"/></ValueAdjuster></Profile>")
        if table is not None:
            with open(os.path.join(a1, mode + ".mvcp"), "wb") as f:
                f.write(b"\1" * table)
        before = peak_kib()
        param = lb.PyLensBridge_QueryCameraProfileParam(bridge, "Acme", "A1", mode, 2)
        assert peak_kib() - before < 128 * 1024, mode
        assert param["ReDMode"] == mode
        assert (param["DivHue"], param["DivSat"], param["DivVal"], param["Elements"]) == (0, 0, 0, []), mode
        assert param["VAdj"] == {100: (0.5, 0, 0, 0)}, mode

    # A version far past the lists walks only the versions that have one.
    started = time.monotonic()
    modes = lb.PyLensBridge_QueryCameraProfileModes(bridge, "acme", "a1", 2 ** 31 - 1)
    assert time.monotonic() - started < 10  # a bound on a hang only
    assert modes["RedVer"] == 2 and modes["ReDMaker"] == "Acme" and modes["Modes"][0] == "Standard"


def test_version_outside_32_bits(lb, bridge):
    with pytest.raises(OverflowError, match="argument 4 of type 'int'"):
        lb.PyLensBridge_QueryCameraProfileModes(bridge, "Acme", "A1", 2 ** 32)
    with pytest.raises(OverflowError, match="argument 5 of type 'int'"):
        lb.PyLensBridge_QueryCameraProfileParam(bridge, "Acme", "A1", "Standard", 2 ** 32)


def test_without_the_plugin(app_dir, tmp_path):
    modules = tmp_path / "Contents" / "Modules"
    modules.mkdir(parents=True)
    for name in ("_PyLensBridge.so", "PyLensBridge.py"):
        shutil.copy(os.path.join(app_dir, "Modules", name), modules / name)
    script = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(modules)!r})
        import _PyLensBridge as lb
        o = lb.new_PyLensBridge()
        print("lens", lb.PyLensBridge_QueryLensProfile(o, "/none.xml", 1, 2, 3))
        print("folder", lb.PyLensBridge_SetCameraProfileFolder(o, "/x"))
        print("modes", lb.PyLensBridge_QueryCameraProfileModes(o, "a", "b", 2))
        lb.delete_PyLensBridge(o)
        """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                          cwd=str(tmp_path))
    assert done.returncode == 0, done.stdout + done.stderr
    out = done.stdout.splitlines()
    assert "[Assert]FUNCTION : file:  , Null Pointer : m_pLensProfile" in out
    assert "[Assert]FUNCTION : file:  , Null Pointer : m_pCameraProfile" in out
    assert "lens None" in out
    assert "folder 0" in out
    assert "modes None" in out
