"""The device-import module over the logging stand-in of the access plug-in,
in a small private tree: what the module hands the plug-in and how it reads
the answers."""
import ast
import os
import shutil
import subprocess
import sys
import textwrap

import pytest


class FakeTree:
    """Modules/_PyIngestBridge.so with the stand-in as Kernel/Photo/
    VxMasterAccess.so and the real allocator; run(code, answer) runs `code`
    in a fresh interpreter with `ib` the module and `o` a new object."""

    def __init__(self, root, app_dir):
        self.root = root
        self.log_path = root / "access.log"
        plugins = os.path.realpath(os.path.join(app_dir, "..", "..", "test-plugins"))
        (root / "Contents/Modules").mkdir(parents=True)
        (root / "Contents/Kernel/Photo").mkdir(parents=True)
        shutil.copy(os.path.join(app_dir, "Modules/_PyIngestBridge.so"), root / "Contents/Modules")
        shutil.copy(os.path.join(app_dir, "Kernel/Photo/VxBufferAllocator.so"), root / "Contents/Kernel/Photo")
        shutil.copy(os.path.join(plugins, "fake_master_access.so"), root / "Contents/Kernel/Photo/VxMasterAccess.so")

    def run(self, code, answer="0", **env_extra):
        modules = str(self.root / "Contents/Modules")
        script = (f"import sys\nsys.path.insert(0, {modules!r})\nimport _PyIngestBridge as ib\n"
                  "o = ib.new_PyIngestBridge()\n" + textwrap.dedent(code) + "ib.delete_PyIngestBridge(o)\n"
                  "for name in ('b', 't'):\n    if name in globals(): ib.delete_CQELImageBuffer(globals()[name])\n")
        env = dict(os.environ, VX_FAKE_ACCESS_LOG=str(self.log_path), VX_FAKE_ACCESS_ANSWER=answer, **env_extra)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              env=env, cwd=str(self.root))
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    @property
    def log(self):
        return self.log_path.read_text().splitlines() if self.log_path.exists() else []


@pytest.fixture
def fake(tmp_path, app_dir):
    return FakeTree(tmp_path, app_dir)


def test_loading_and_release_order(fake):
    fake.run("print(ib.PyIngestBridge_SetPyCallback(o, print))\n")
    assert fake.log == ["create", "SetDeviceListCallback set", "SetDeviceListCallback clear", "delete"]


def test_device_events_reach_the_callable(fake):
    out = fake.run("""
        import ctypes
        plugin = ctypes.CDLL(sys.path[0] + "/../Kernel/Photo/VxMasterAccess.so")
        plugin.FakeAccess_RaiseDevice.argtypes = [ctypes.c_int, ctypes.c_wchar_p]
        events = []
        ib.PyIngestBridge_SetPyCallback(o, lambda *args: events.append(args))
        for message in (0, 1, 2, 3):
            plugin.FakeAccess_RaiseDevice(message, "CAM-1")
        ib.PyIngestBridge_SetPyCallback(o, None)
        print(plugin.FakeAccess_RaiseDevice(1, "CAM-2"), events)
    """)
    assert out.strip() == ("-1 [(b'WPD_EVENT_DEVICE_ADDED', 'CAM-1'), (b'WPD_EVENT_DEVICE_REMOVED', 'CAM-1'), "
                           "(b'WPD_EVENT_DEVICE_UPDATED', 'CAM-1')]")


def test_extensions_handed_on(fake):
    out = fake.run("""
        print(ib.PyIngestBridge_SetSupportedImageExtension(o, []))
        print(ib.PyIngestBridge_SetSupportedImageExtension(o, [".jpg", ".abcdefghi"]))
    """)
    assert out.split() == ["0", "1"]
    assert "SetSupportedImageExtension 1 .jpg" in fake.log
    assert sum(line.startswith("SetSupportedImageExtension") for line in fake.log) == 1


@pytest.mark.parametrize("answer, disk, name", [("0", "123", "FAKE"), ("1", "None", "None"),
                                                 ("0x80000008", "None", "None")])
def test_only_exactly_zero_gives_a_value(fake, answer, disk, name):
    out = fake.run("""
        print(ib.PyIngestBridge_GetAvailableDiskSpaceMB(o, "/v"))
        print(ib.PyIngestBridge_GetVolumeName(o, "/v"))
        print(ib.PyIngestBridge_GetFileFormat(o, "/v/a.jpg"))
        print(ib.PyIngestBridge_CheckDeviceWritable(o, "/v"))
    """, answer)
    assert out.split() == [disk, name, "7", "1"]


def test_failed_listings(fake):
    out = fake.run("""
        print(ib.PyIngestBridge_GetFolderList(o, None, None, "/v"))
        print(ib.PyIngestBridge_GetFileList(o, None, None, "/v"))
        print(ib.PyIngestBridge_GetImageFileList(o, None, None, "/v"))
        print(ib.PyIngestBridge_GetLastErrorHr(o))
    """, "0x80000008")
    assert out.split() == ["None", "None", "None", "0"]  # no listing failure records a last error
    assert "GetFolderList /v count" in fake.log and "GetFolderList /v list" not in fake.log
    assert "FreeDevFile null" in fake.log


def read_metadata(fake, spec, answer="0"):
    out = fake.run("print(repr(ib.PyIngestBridge_GetMetadata(o, '/v/a.jpg', 3, 7)))\n", answer,
                   VX_FAKE_ACCESS_METADATA=spec)
    return ast.literal_eval(out.strip().splitlines()[-1])


@pytest.mark.parametrize("spec, ratings, iso", [
    ("", {}, b"-1, "),  # a fresh record: ratings absent, the exposure index -1
    ("rating=0", {"nRating": 0, "nRatingPercent": 0}, b"-1, "),
    ("iso=100,200,400", {}, b"100, 200, 400, "),
    ("iso=100,65535;makernote=200", {}, b"200, "),
    ("iso=65535;exposureindex=400", {}, b"400, "),
    ("exposureindex=0", {}, None),
])
def test_metadata_dictionary_ratings_and_iso(fake, spec, ratings, iso):
    code, info = read_metadata(fake, spec)
    assert code == 0
    exif = info["ExifInfo"]
    assert {k: exif[k] for k in ("nRating", "nRatingPercent") if k in exif} == ratings
    assert exif["nISOSppedRatingArray"] == iso
    assert "GetMetadata /v/a.jpg 3 7" in fake.log


def test_metadata_dictionary_shape_and_values(fake):
    code, info = read_metadata(fake, "make=Acme;software=Ed;lens=L1;width=64;whitex=0.5;unit=2;city=Bonn;"
                                     "coded=-1;xmprating=3;iso=100,200")
    assert list(info) == ["FileInfo", "ExifInfo", "GPSInfo", "ThumbnailInfo", "IPTCInfo", "ExtendInfo", "XMPInfo"]
    assert (info["GPSInfo"], info["ThumbnailInfo"], info["ExtendInfo"]) == (None, None, None)
    exif, iptc, xmp = info["ExifInfo"], info["IPTCInfo"], info["XMPInfo"]
    assert list(exif)[:4] == ["nApertureNume", "nApertureDenomi", "pszModel", "pszMake"]
    assert list(exif)[-2:] == ["nResolution", "nResolutionUnit"]
    assert (exif["pszMake"], exif["pszModel"], exif["pszSoftwareUsed"], exif["pszDateTime"]) == (b"Acme", b"", b"Ed", b"")
    assert (exif["pszLensModel"], exif["nResolutionUnit"], exif["nISOSpeedRatingCount"]) == ("L1", 2, 2)
    assert (exif["nFlash"], exif["bHasGPS"]) == (-1, 0)
    assert info["FileInfo"]["nWidth"] == 64 and info["FileInfo"]["dRAWWhitePointX"] == 0.5
    assert list(iptc)[:3] == ["pszCopyrightNotice", "pszKeywords", "pszDateCreated"] and len(iptc) == 21
    assert (iptc["pszCity"], iptc["pszKeywords"], iptc["bContainCodedCharacterSet"]) == ("Bonn", "", -1)
    assert list(xmp)[:3] == ["pszRating", "pszColorLabel", "pszCreatorTool"] and len(xmp) == 41
    assert (xmp["pszRating"], xmp["pszDCRights"], xmp["pszInitialCameraDolly"]) == ("3", "", "")


def test_failed_read_still_gives_the_dictionary(fake):
    code, info = read_metadata(fake, "", answer="0x80004005")
    assert code == 0x80004005 and info["ExifInfo"]["nFlash"] == -1


EXPORT = """
b = ib.new_CQELImageBuffer()
assert ib.CQELImageBuffer_Allocate(b, 2, 1, 4)
t = ib.new_CQELImageBuffer()
assert ib.CQELImageBuffer_Allocate(t, 1, 1, 3)
"""


def export_lines(fake, call, answer="0"):
    fake.run(EXPORT + f"print(ib.PyIngestBridge_ExportFile(o, b, {call}))\n", answer)
    return [line for line in fake.log if line.startswith(("ExportFile", "record"))]


@pytest.mark.parametrize("metadata, expected", [
    ('{b"Iptc": {b"Keywords": ["a", "b", 3]}}', ["keywords=a\\nb\\n "]),
    ('{b"Iptc": {b"Keywords": []}, b"XMP": {b"Rating": 5}}', ["keywords=(null) ", "rating=5 percent=99 text=5 "]),
    ('{b"XMP": {b"Rating": 3}}', ["rating=3 percent=50 text=3 "]),
    ('{b"XMP": {b"Rating": 0}}', ["rating=0 percent=0 text=0 "]),
    ('{b"XMP": {b"Rating": 12}}', ["rating=12 percent=275 text= "]),
    ('{b"XMP": {b"Rating": "5", b"EMail": "e@x", b"CopyrightState": 7}}', ["rating=0 percent=0 text= ", "email=e@x "]),
    ('{b"Exif": {b"Resolution": 300, b"ResolutionUnit": 2, b"Lens": "L"}, b"Iptc": {b"Copyright": "C", '
     'b"IptcCaption": "Cap", b"IptcCity": ""}}',
     ["resolution=300 unit=2 lens=L copyright=C caption=Cap ", "rating=0 percent=0 text= "]),
    # Unsigned as the parse codes read them: the low 32 and 16 bits.
    ('{b"Exif": {b"Resolution": -1, b"ResolutionUnit": 70000}}', ["resolution=4294967295 unit=4464 "]),
    ('{b"Exif": {b"Resolution": 2 ** 32 + 7, b"ResolutionUnit": 2.0}}', ["resolution=7 unit=0 "]),
    ('{"Exif": {"Resolution": 300}}', ["resolution=0 "]),  # keys are byte strings
    ('{b"ImageMetadata": {b"CaptureTime": "2024:01:02 03:04:05"}}', ["date=" + b"2024:01:02 03:04:05\0".hex() + " "]),
    # A longer text keeps 19 bytes and the NUL the field is read with.
    ('{b"ImageMetadata": {b"CaptureTime": b"2024:01:02 03:04:05.123"}}',
     ["date=" + b"2024:01:02 03:04:05\0".hex() + " "]),
    ('[1, 2]', ["keywords=(null) rating=0 "]),
    ('{b"Iptc": {b"Keywords": ["a" * 40000, "b" * 30000, "c"]}}', ["keywords=" + "a" * 40000 + "\\n "]),
])
def test_export_dictionary_into_the_record(fake, metadata, expected):
    lines = export_lines(fake, f'None, 1, 0, 90, "/t/o.jpg", 0, 4, 0, {metadata}')
    record = next(line for line in lines if line.startswith("record"))
    for part in expected:
        assert part in record + " "
    assert "dcrights=(null)" in record


@pytest.mark.parametrize("call, expected", [
    ('None, 1, 0, 90, "/t/o.jpg"',
     "ExportFile image=2x1/4/8/8 format=1 quality=90 tiff=0 space=1 bpp=4 threads=-1 thumb=null "
     "target=/t/o.jpg int=0 flags=0 source=(null) orientation=0 skip=0 configure=0"),
    ('t, 2, 1, 80, "/t/o.tif", 7, 3, 2, None, "/s.jpg", 6',
     "ExportFile image=2x1/4/8/8 format=2 quality=80 tiff=1 space=1 bpp=3 threads=-1 thumb=1x1/3/3/3 "
     "target=/t/o.tif int=7 flags=2 source=/s.jpg orientation=6 skip=0 configure=0"),
    ('None, 5, 0, 90, "/t/o.png", 0, 4, 0, {}, None, 0, 2, 3, True, True',
     "ExportFile image=2x1/4/8/8 format=5 quality=90 tiff=0 space=2 bpp=4 threads=3 thumb=null "
     "target=/t/o.png int=0 flags=0 source=(null) orientation=0 skip=1 configure=1"),
])
def test_export_arguments_and_defaults(fake, call, expected):
    assert export_lines(fake, call)[0] == expected


def test_export_argument_errors(fake):
    out = fake.run(EXPORT + textwrap.dedent("""
        for args in ((b, None, 1, 0, 90), (b, None, 1, 0, 90, "/t") + (0,) * 11, (b, None, "x", 0, 90, "/t")):
            try:
                ib.PyIngestBridge_ExportFile(o, *args)
            except Exception as e:
                print(type(e).__name__, str(e).splitlines()[0])
    """))
    assert out.splitlines() == [
        "NotImplementedError Wrong number of arguments for overloaded function 'PyIngestBridge_ExportFile'.",
        "NotImplementedError Wrong number of arguments for overloaded function 'PyIngestBridge_ExportFile'.",
        "TypeError in method 'PyIngestBridge_ExportFile', argument 4 of type 'enum VX_IMAGE_FORMAT'"]


def test_export_failure_is_the_threads_last_error(fake):
    out = fake.run(EXPORT + textwrap.dedent("""
        import threading
        print(ib.PyIngestBridge_ExportFile(o, b, None, 1, 0, 90, "/t/o.jpg"))
        print(ib.PyIngestBridge_GetLastErrorHr(o))
        seen = []
        worker = threading.Thread(target=lambda: seen.append(ib.PyIngestBridge_GetLastErrorHr(o)))
        worker.start()
        worker.join()
        print(seen[0])
        os = __import__("os")
        os.environ["VX_FAKE_ACCESS_ANSWER"] = "0"
        print(ib.PyIngestBridge_ExportFile(o, b, None, 1, 0, 90, "/t/o.jpg"))
        print(ib.PyIngestBridge_GetLastErrorHr(o))
        print(ib.PyIngestBridge_ExportFile(o, None, None, 1, 0, 90, "/t/o.jpg"))
    """), "0x82000001")
    assert out.split() == ["2181038081", "-2113929215", "0", "0", "-2113929215", "2147500035"]


def test_prediction_and_debug_export(fake):
    out = fake.run(EXPORT + textwrap.dedent("""
        print(ib.PyIngestBridge_GetPredictEncodeSize(o, b, None, 1, 0, 90, "/t/o.jpg"))
        print(ib.PyIngestBridge_GetPredictEncodeSize(o, b, None, 1, 0, 90, "/t/o.jpg", 0, 4, 0, None, None, 0, 1,
                                                      -1, False, False, 640, 480))
        print(ib.PyIngestBridge_GetPredictEncodeSize(o, None, None, 1, 0, 90, "/t/o.jpg"))
        print(ib.PyIngestBridge_DebugExportImg(o, t, "/t/d.png"))
        print(ib.PyIngestBridge_DebugExportImg(o, t, None))
        try:
            ib.PyIngestBridge_GetPredictEncodeSize(o, b, None, 1, 0, 90, "/t/o.jpg", *([0] * 13))
        except NotImplementedError as e:
            print(str(e).splitlines()[0].replace(" ", "_"))
    """))
    assert out.split() == ["291", "291", "2147500035", "0", "2147500035",
                           "Wrong_number_of_arguments_for_overloaded_function_'PyIngestBridge_GetPredictEncodeSize'."]
    assert fake.log.count("size 0x0") == 1 and "size 640x480" in fake.log
    debug = next(line for line in fake.log if "target=/t/d.png" in line)
    assert debug == ("ExportFile image=1x1/3/3/3 format=5 quality=90 tiff=1 space=1 bpp=3 threads=-1 thumb=null "
                     "target=/t/d.png int=0 flags=0 source= orientation=0 skip=0 configure=0")
    assert fake.log[fake.log.index(debug) + 1] == "record null"


def test_failed_prediction_is_recorded(fake):
    out = fake.run(EXPORT + textwrap.dedent("""
        print(ib.PyIngestBridge_GetPredictEncodeSize(o, b, None, 1, 0, 90, "/t/o.jpg"))
        print(ib.PyIngestBridge_GetLastErrorHr(o))
    """), "0x80004005")
    assert out.split() == ["291", "-2147467259"]


@pytest.mark.parametrize("devices, expected", [
    ("0", []),
    ("2", [(0, "dev0", "Cam0", "", "", ""), (1, "dev1", "Cam1", "", "", "")]),
])
def test_device_tuples(fake, devices, expected):
    out = fake.run("""
        print(repr(ib.PyIngestBridge_EnumerateAllDevices(o, 1)), ib.PyIngestBridge_bIsUseWIA(o))
    """, VX_FAKE_ACCESS_DEVICES=devices)
    assert out.strip() == f"{expected!r} 1"
    assert fake.log.count("EnumerateAllDevices count 0 1") == 1
    assert sum(line.startswith("EnumerateAllDevices list") for line in fake.log) == (devices != "0")


def test_content_enumeration_thread(fake):
    out = fake.run("""
        import ctypes, time
        plugin = ctypes.CDLL(sys.path[0] + "/../Kernel/Photo/VxMasterAccess.so")
        plugin.FakeAccess_RaiseContent.argtypes = [ctypes.c_int, ctypes.c_wchar_p]
        events = []
        ib.PyIngestBridge_SetPyCallback(o, lambda *args: events.append(args))
        print(ib.PyIngestBridge_StartEnumerateContent(o, "dev", None))
        print(ib.PyIngestBridge_StartEnumerateContent(o, "dev", "obj"))
        print(ib.PyIngestBridge_getDeviceID(o), ib.PyIngestBridge_getObjectID(o))
        # The thread registers the content callback before it enumerates.
        deadline = time.monotonic() + 30
        while plugin.FakeAccess_RaiseContent(0, "IMG_1") == -1 and time.monotonic() < deadline:
            time.sleep(0.01)
        plugin.FakeAccess_RaiseContent(1, "ignored")
        plugin.FakeAccess_RaiseContent(2, "ignored")
        print(events)
        print(ib.PyIngestBridge_StopEnumerateContent(o, None), ib.PyIngestBridge_StopEnumerateContent(o, "dev"))
    """)
    assert out.splitlines() == ["0", "1", "dev obj",
                                "[(b'WPD_NEW_OBJECT', 'IMG_1'), (b'WPD_NEW_OBJECT_DONE', '')]", "0 1"]
    calls = [line for line in fake.log if line.split()[0] in
             ("OpenDevice", "SetWPDContentCallback", "EnumerateContent", "StopEnumerateContent", "CloseDevice")]
    assert calls == ["OpenDevice dev", "SetWPDContentCallback dev set", "EnumerateContent dev obj",
                     "StopEnumerateContent dev", "CloseDevice dev"]


def test_callbacks_called_from_scripts(fake):
    """The callbacks take wrapped message values of the registered types
    (made here by a test-only module sharing the type registry)."""
    out = fake.run("""
        import os
        sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
        import _IngestMessageProbe as mp
        device, wpd, wia = mp.DeviceMessage, mp.WPDObjectMessage, mp.WIAObjectMessage
        events = []
        ib.PyIngestBridge_SetPyCallback(o, lambda *args: events.append(args))
        results = [ib.PyIngestBridge_m_WPDObjectCB(o, wpd(0), "i"), ib.PyIngestBridge_m_WPDObjectCB(o, wpd(1), "x"),
                   ib.PyIngestBridge_m_WPDObjectCB(o, wpd(2), "x"), ib.PyIngestBridge_m_WIAContentCB(o, wia(0), "a", "b"),
                   ib.PyIngestBridge_m_WIAContentCB(o, wia(1), "a", "b"),
                   ib.PyIngestBridge_m_WIAContentCB(o, wia(2), "a", "b"),
                   ib.PyIngestBridge_m_DeviceChangeCB(o, device(0), "d"),
                   ib.PyIngestBridge_m_DeviceChangeCB(o, device(3), "d"),
                   ib.PyIngestBridge_m_DeviceChangeCB(None, device(0), "d"),
                   ib.PyIngestBridge_m_WPDObjectCB(None, wpd(0), "i")]
        ib.PyIngestBridge_SetPyCallback(o, None)
        ib.PyIngestBridge_m_WPDObjectCB(o, wpd(0), "after")
        print(results)
        print(events)
        for call in (lambda: ib.PyIngestBridge_m_WPDObjectCB(o, 0, "i"),
                     lambda: ib.PyIngestBridge_m_DeviceChangeCB(o, wpd(0), "d"),
                     lambda: ib.PyIngestBridge_m_WIAContentCB(o, None, "a", "b")):
            try:
                call()
            except (TypeError, ValueError) as e:
                print(type(e).__name__, e)
    """)
    assert out.splitlines() == [
        "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0]",
        "[(b'WPD_NEW_OBJECT', 'i'), (b'WPD_NEW_OBJECT_DONE', ''), (b'WIA_NEW_OBJECT', 'a', 'b'), "
        "(b'WIA_NEW_OBJECT_DONE', '', ''), (b'WPD_EVENT_DEVICE_ADDED', 'd')]",
        "TypeError in method 'PyIngestBridge_m_WPDObjectCB', argument 2 of type 'WPDObjectMsg'",
        "TypeError in method 'PyIngestBridge_m_DeviceChangeCB', argument 2 of type 'DeviceMsg'",
        "ValueError invalid null reference in method 'PyIngestBridge_m_WIAContentCB', argument 2 of type "
        "'WIAObjectMsg'"]


@pytest.mark.parametrize("answer, info, flag", [
    ("0", {b"NAME": "IMG_1.JPG", b"FORMAT": b"JFIF", b"CONTENT_TYPE": "FILE", b"ISHIDDEN": 0, b"ISSYSTEM": 0,
           b"SIZE": 5000000000, b"ORIGINAL_FILE_NAME": "IMG_1.JPG", b"DATE_CREATED": -5,
           b"DATE_MODIFIED": 1700000000, b"CAN_DELETE": 0}, 1),
    ("1", {b"NAME": "IMG_1.JPG", b"FORMAT": b"JFIF", b"CONTENT_TYPE": "FILE", b"ISHIDDEN": 0, b"ISSYSTEM": 0,
           b"SIZE": 5000000000, b"ORIGINAL_FILE_NAME": "IMG_1.JPG", b"DATE_CREATED": -5,
           b"DATE_MODIFIED": 1700000000, b"CAN_DELETE": 0}, 1),
    ("0x80004005", {}, 0),
])
def test_content_information_and_sessions(fake, answer, info, flag):
    out = fake.run("""
        print(repr(ib.PyIngestBridge_GetContentInfo(o, "dev", "IMG_1")))
        print(ib.PyIngestBridge_TransferContent(o, "dev", "IMG_1", "/t/x.jpg"), ib.PyIngestBridge_OpenDevice(o, "dev"),
              ib.PyIngestBridge_CloseDevice(o, "dev"))
    """, answer)
    lines = out.splitlines()
    assert ast.literal_eval(lines[0]) == info
    assert list(ast.literal_eval(lines[0])) == list(info)
    assert lines[1].split() == [str(flag)] * 3
    assert "TransferContent IMG_1 /t/x.jpg" in fake.log
