"""The device-import module against the staged access plug-in: the object
and its loading, the folder, file and volume queries, and the script
interface's conventions and constants."""
import ctypes
import os
import pathlib
import shutil
import sys
import threading

import pytest

import _PyIngestBridge as ib

sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "tests", "harness"))
import exif_tool  # noqa: E402


@pytest.fixture
def bridge():
    obj = ib.new_PyIngestBridge()
    yield obj
    ib.delete_PyIngestBridge(obj)


@pytest.fixture
def unloaded():
    obj = ib.new_PyIngestBridge(b"none.so")
    yield obj
    ib.delete_PyIngestBridge(obj)


def listings(obj, path):
    return (ib.PyIngestBridge_GetFolderList(obj, None, None, path),
            ib.PyIngestBridge_GetFileList(obj, None, None, path),
            ib.PyIngestBridge_GetImageFileList(obj, None, None, path))


def test_loaded_object_and_last_error(bridge):
    # (The callable's registration is tested over the stand-in: with the real
    # plug-in it starts the camera browser, whose library keeps what its USB
    # detection allocates.)
    assert "IMasterAccess" in repr(ib.PyIngestBridge_getIMasterAccess(bridge))
    assert ib.PyIngestBridge_getDeviceID(bridge) == ""
    assert ib.PyIngestBridge_getObjectID(bridge) == ""
    assert ib.PyIngestBridge_bIsMonitorDrive(bridge) == 0
    assert ib.PyIngestBridge_bIsUseWIA(bridge) == 0
    assert ib.PyIngestBridge_Open(bridge) == 0
    seen = []
    worker = threading.Thread(target=lambda: seen.append(ib.PyIngestBridge_GetLastErrorHr(bridge)))
    worker.start()
    worker.join()
    assert seen == [0]
    assert ib.PyIngestBridge_Close(bridge) == 0
    assert ib.PyIngestBridge_GetLastErrorHr(bridge) == 0


def test_missing_plugin_gives_the_not_loaded_answers(unloaded, tmp_path):
    assert ib.PyIngestBridge_SetPyCallback(unloaded, print) == 0
    assert ib.PyIngestBridge_GetFileFormat(unloaded, "/x") is None
    assert listings(unloaded, str(tmp_path)) == (None, None, None)
    assert ib.PyIngestBridge_SetSupportedImageExtension(unloaded, [".jpg"]) == 0
    assert ib.PyIngestBridge_CheckDeviceWritable(unloaded, str(tmp_path)) == 0
    assert ib.PyIngestBridge_GetAvailableDiskSpaceMB(unloaded, str(tmp_path)) is None
    with pytest.raises(RuntimeError, match="PyIngestBridge_GetVolumeName"):
        ib.PyIngestBridge_GetVolumeName(unloaded, str(tmp_path))
    with pytest.raises(RuntimeError, match="PyIngestBridge_EnumerateAllDevices"):
        ib.PyIngestBridge_EnumerateAllDevices(unloaded, 0)
    with pytest.raises(RuntimeError, match="PyIngestBridge_GetContentInfo"):
        ib.PyIngestBridge_GetContentInfo(unloaded, "dev", "obj")
    assert [ib.PyIngestBridge_OpenDevice(unloaded, "dev"), ib.PyIngestBridge_CloseDevice(unloaded, "dev"),
            ib.PyIngestBridge_StartEnumerateContent(unloaded, "dev", "obj"),
            ib.PyIngestBridge_StopEnumerateContent(unloaded, "dev"),
            ib.PyIngestBridge_TransferContent(unloaded, "dev", "obj", str(tmp_path))] == [0] * 5


def test_uninitialize_twice_then_not_loaded(tmp_path):
    obj = ib.new_PyIngestBridge(b"VxMasterAccess.so", b"VxBufferAllocator.so")
    (tmp_path / "sub").mkdir()
    assert listings(obj, str(tmp_path))[0] is not None
    assert ib.PyIngestBridge_Uninitialize(obj) == 0
    assert ib.PyIngestBridge_Uninitialize(obj) == 0
    assert listings(obj, str(tmp_path)) == (None, None, None)
    assert ib.PyIngestBridge_SetPyCallback(obj, print) == 0  # not loaded: the browser never starts
    ib.delete_PyIngestBridge(obj)


def test_constructor_forms():
    with pytest.raises(NotImplementedError) as error:
        ib.new_PyIngestBridge(b"a.so", b"b.so", b"c.so")
    assert str(error.value).startswith(
        "Wrong number of arguments for overloaded function 'new_PyIngestBridge'.\n"
        "  Possible C/C++ prototypes are:\n")
    ib.delete_PyIngestBridge(ib.new_PyIngestBridge("VxMasterAccess.so"))


def test_listings_of_a_real_folder(bridge, tmp_path):
    folder = str(tmp_path)
    assert listings(bridge, folder) == (None, None, [])
    assert listings(bridge, None) == (None, None, None)
    (tmp_path / "DCIM").mkdir()
    (tmp_path / ".hidden").write_bytes(b"h")
    (tmp_path / "y.jpg").write_bytes(b"12345")
    (tmp_path / "z.abcdefg").write_bytes(b"z")
    folders, files, images = listings(bridge, folder)
    assert folders == [{"name": "DCIM", "originalFileName": "DCIM", "canDelete": 1, "isHidden": 0,
                        "isSystem": 0, "folderPath": folder}]
    by_name = {entry["name"]: entry for entry in files}
    assert sorted(by_name) == [".hidden", "y.jpg", "z.abcdefg"]
    assert by_name["y.jpg"]["size"] == 5
    assert by_name["y.jpg"]["dateCreated"] == 0
    assert by_name[".hidden"]["isHidden"] == 1
    assert all(entry["folderPath"] == folder for entry in files)
    assert images == []  # no extensions stored yet

    # An empty list, or one of nothing usable, is not handed on.
    assert ib.PyIngestBridge_SetSupportedImageExtension(bridge, []) == 0
    assert ib.PyIngestBridge_SetSupportedImageExtension(bridge, [".abcdefgh", 5]) == 0
    # Too long an extension is left out rather than cut to ".abcdefg".
    assert ib.PyIngestBridge_SetSupportedImageExtension(bridge, [".JPG", ".abcdefgh", None]) == 1
    images = ib.PyIngestBridge_GetImageFileList(bridge, None, None, folder + "/")
    assert [entry["name"] for entry in images] == ["y.jpg"]
    assert images[0]["folderPath"] == folder + "/"


@pytest.mark.parametrize("name", ["\udcff", "{folder}/\udcff", "{folder}\udcff/", "\udcff{folder}", "\ud800\udc00"])
def test_paths_that_name_no_folder_list_nothing(bridge, tmp_path, name):
    """A path holding a lone surrogate names no folder: it lists as an empty
    folder does, never as the root (which the empty path lists)."""
    (tmp_path / "DCIM").mkdir()
    (tmp_path / "y.jpg").write_bytes(b"1")
    assert ib.PyIngestBridge_SetSupportedImageExtension(bridge, [".jpg"]) == 1
    assert listings(bridge, "")[0]
    assert listings(bridge, name.format(folder=tmp_path)) == (None, None, [])


def test_volume_queries(bridge, tmp_path):
    folder = str(tmp_path)
    assert ib.PyIngestBridge_GetVolumeName(bridge, folder) == tmp_path.name[:35]
    with pytest.raises(RuntimeError):
        ib.PyIngestBridge_GetVolumeName(bridge, None)
    assert ib.PyIngestBridge_CheckDeviceWritable(bridge, folder) == 1
    assert ib.PyIngestBridge_CheckDeviceWritable(bridge, None) == 0
    free = ib.PyIngestBridge_GetAvailableDiskSpaceMB(bridge, folder)
    assert isinstance(free, int) and free >= 0
    assert ib.PyIngestBridge_GetAvailableDiskSpaceMB(bridge, None) is None
    assert ib.PyIngestBridge_GetFileFormat(bridge, folder + "/none.jpg") == 0
    assert ib.PyIngestBridge_GetFileFormat(bridge, None) is None


def test_argument_conventions(bridge):
    with pytest.raises(TypeError, match=r"in method 'PyIngestBridge_GetFolderList', argument 1 of type 'PyIngestBridge \*'"):
        ib.PyIngestBridge_GetFolderList(5, None, None, "/")
    with pytest.raises(TypeError, match=r"in method 'PyIngestBridge_GetFileFormat', argument 2 of type 'WCHAR const \*'"):
        ib.PyIngestBridge_GetFileFormat(bridge, 5)
    assert ib.PyIngestBridge_GetFileFormat(bridge, b"/none") == 0


def test_constants_and_read_only_variable():
    expected = {"ERROR_DISK_FULL": 112, "ERROR_FILE_NOT_FOUND": 2, "PY_IMPORT_OK": 0x8000,
                "PY_IMPORT_ERR_NO_SPACE": 0x8001, "PY_IMPORT_ERR_MISSING_DES": 0x8002,
                "PY_IMPORT_ERR_MISSING_SRC": 0x8003, "PY_IMPORT_ERR_UNKNOWN": 0x8004,
                "PY_IMPORT_INVALID_PATH": 0x8005, "PY_IMPORT_ERR_LONG_PATH": 0x8006,
                "ERRDEF_FACILITY_IO_ACCESS": 0x100, "ERRDEF_FACILITY_VXIMAGECODEC": 0x200,
                "ERRDEF_FACILITY_VXMASTERACCESS": 0x300, "ERRDEF_FACILITY_VXFUNCTION": 0x400,
                "BUFFER_ALLOCATE_TYPE_BYTE": 0, "BUFFER_ALLOCATE_TYPE_CHUNK": 1,
                "BUFFER_ALLOCATE_TYPE_PLANAR": 2}
    assert {name: getattr(ib, name) for name in expected} == expected
    # Put into the module in the table's order, the buffer allocation types last.
    order = list(expected)
    order[2:2] = ["Spherical_UUID", "cvar"]
    assert [name for name in vars(ib) if name in order] == order
    assert ib.Spherical_UUID == b""
    assert "char (*)[5]" in repr(ib.cvar.Containers)
    with pytest.raises(AttributeError, match="Variable Containers is read-only."):
        ib.cvar.Containers = 1
    for name in ("TLSErrorCode_hr_get", "new_TLSErrorCode", "CQELImageBuffer_swigregister",
                 "PyIngestBridge_swigregister", "PyIngestBridge_m_DeviceChangeCB"):
        assert hasattr(ib, name), name


SOURCE_JPEG = pathlib.Path(__file__).resolve().parents[4] / "codec/fuzz/corpus/jpeg/rgb.jpg"


def exiftool(*args):
    # An outside program: without the sanitizer runtime the tests preload.
    return exif_tool.run(*args)


@pytest.fixture
def tagged_jpeg(tmp_path):
    path = tmp_path / "tagged.jpg"
    shutil.copy(SOURCE_JPEG, path)
    exiftool("-q", "-overwrite_original", "-Make=Acme", "-XMP:Rating=3", str(path))
    return path


@pytest.fixture
def bgra():
    buf = ib.new_CQELImageBuffer()
    assert ib.CQELImageBuffer_Allocate(buf, 64, 48, 4)
    ctypes.memset(int(ib.CQELImageBuffer_GetData(buf)), 0x80, 64 * 48 * 4)
    yield buf
    ib.delete_CQELImageBuffer(buf)


def test_metadata_of_a_real_file(bridge, unloaded, tagged_jpeg):
    code, info = ib.PyIngestBridge_GetMetadata(bridge, str(tagged_jpeg), 0, 255)
    assert code == 0
    assert info["ExifInfo"]["pszMake"] == b"Acme"
    assert info["XMPInfo"]["pszRating"] == "3"
    assert info["FileInfo"]["nWidth"] > 0
    assert ib.PyIngestBridge_GetMetadata(bridge, None, 0, 255) is None
    assert ib.PyIngestBridge_GetMetadata(unloaded, str(tagged_jpeg), 0, 255) is None
    with pytest.raises(TypeError, match=r"argument 2 of type 'WCHAR const \*'"):
        ib.PyIngestBridge_GetMetadata(bridge, 5, 0, 0)


@pytest.mark.parametrize("with_source, rating", [(True, "4"), (False, "")])
def test_export_with_metadata_through_the_codec(bridge, bgra, tagged_jpeg, tmp_path, with_source, rating):
    target = tmp_path / "a" / "b" / "out.jpg"
    source = str(tagged_jpeg) if with_source else None
    code = ib.PyIngestBridge_ExportFile(bridge, bgra, None, 1, 0, 90, str(target), 0, 4, 0,
                                        {b"XMP": {b"Rating": 4}}, source)
    assert code == 0
    assert exiftool("-s3", "-XMP:Rating", str(target)).strip() == rating
    assert ib.PyIngestBridge_GetLastErrorHr(bridge) == 0


def test_export_keeps_no_folder_made_only_to_be_left_by_dot_dot(bridge, bgra, tmp_path):
    # "a/new/../x.jpg" needs "a/new" to reach "a"; the photo lands in "a",
    # and "a/new" is not left behind, written or not. A folder already there
    # stays whatever the export does.
    (tmp_path / "kept").mkdir()
    target = tmp_path / "a" / "new" / ".." / "x.jpg"
    assert ib.PyIngestBridge_ExportFile(bridge, bgra, None, 1, 0, 90, str(target), 0, 4, 0) == 0
    assert (tmp_path / "a" / "x.jpg").is_file()
    assert sorted(p.name for p in (tmp_path / "a").iterdir()) == ["x.jpg"]
    target = tmp_path / "kept" / ".." / "b" / "deep" / "y.jpg"
    assert ib.PyIngestBridge_ExportFile(bridge, bgra, None, 1, 0, 90, str(target), 0, 4, 0) == 0
    assert (tmp_path / "b" / "deep" / "y.jpg").is_file()
    assert (tmp_path / "kept").is_dir()


def test_keywords_written_one_by_one_and_read_back_joined(bridge, bgra, tagged_jpeg, tmp_path):
    target = tmp_path / "keywords.jpg"
    code = ib.PyIngestBridge_ExportFile(bridge, bgra, None, 1, 0, 90, str(target), 0, 4, 2,
                                        {b"Iptc": {b"Keywords": ["Sturm", "Wolken"]}}, str(tagged_jpeg))
    assert code == 0
    assert exiftool("-s3", "-sep", "|", "-IPTC:Keywords", str(target)).strip() == "Sturm|Wolken"
    code, info = ib.PyIngestBridge_GetMetadata(bridge, str(target), 0, 255)
    assert (code, info["IPTCInfo"]["pszKeywords"]) == (0, "Sturm\nWolken\n")
    # Keywords another program wrote read the same way.
    exiftool("-q", "-overwrite_original", "-IPTC:Keywords=Regen", "-IPTC:Keywords=Nebel", str(tagged_jpeg))
    assert ib.PyIngestBridge_GetMetadata(bridge, str(tagged_jpeg), 0, 255)[1]["IPTCInfo"]["pszKeywords"] == \
        "Regen\nNebel\n"


# XMP of the photo's own that no item of the codec stands for: namespaces no
# table knows (an integer and a text; one URI ends without a separator),
# written as a whole packet first.
OWN_XMP = """<?xpacket begin='\ufeff' id='W5M0MpCehiHzreSzNTczkc9d'?>
<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>
<rdf:Description rdf:about='' xmlns:vxt='http://example.org/vxtest/1.0/' xmlns:vxu='urn:example:vx'>
<vxt:ShotCount>42</vxt:ShotCount><vxt:Place>N\u00fcrnberg</vxt:Place><vxu:Frame>7</vxu:Frame>
</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>"""


@pytest.mark.parametrize("name, fmt, compression", [("x.jpg", 1, 0), ("x.tif", 2, 1), ("x.png", 5, 0)])
def test_export_carries_the_photos_own_xmp(bridge, bgra, tmp_path, name, fmt, compression):
    source = tmp_path / "own.jpg"
    shutil.copy(SOURCE_JPEG, source)
    packet = tmp_path / "own.xmp"
    packet.write_text(OWN_XMP, encoding="utf-8")
    exiftool("-q", "-overwrite_original", f"-xmp<={packet}", str(source))
    exiftool("-q", "-overwrite_original", "-XMP-dc:Title=Herbst", "-XMP-dc:Creator=A. User",
             "-XMP-photoshop:City=Muenchen", "-XMP-dc:Description=\u6771\u4eac\u306e\u79cb",
             "-XMP-dc:Subject=Baum", "-XMP-dc:Subject=Laub", "-XMP-iptcExt:LocationShownCity=Berlin",
             "-XMP-xmp:Rating=2", "-XMP-xmp:Label=Red", "-XMP-iptcCore:CreatorCity=Lyon", str(source))
    carried = {"XMP-dc:Title": "Herbst", "XMP-dc:Creator": "A. User", "XMP-photoshop:City": "Muenchen",
               "XMP-dc:Description": "\u6771\u4eac\u306e\u79cb", "XMP-dc:Subject": "Baum|Laub",
               "XMP-iptcExt:LocationShownCity": "Berlin", "XMP-vxt:ShotCount": "42",
               "XMP-vxt:Place": "N\u00fcrnberg", "XMP-vxu:Frame": "7"}

    def exported(flags, metadata):
        target = tmp_path / f"{flags}-{name}"
        assert ib.PyIngestBridge_ExportFile(bridge, bgra, None, fmt, compression, 90, str(target), 0, 4, flags,
                                            metadata, str(source)) == 0
        tags = {}
        for line in exiftool("-a", "-args", "-G1", "-sep", "|", "-XMP:all", str(target)).splitlines():
            tag, _, value = line[1:].partition("=")
            tags[tag] = value
        tags["packet"] = exiftool("-b", "-XMP", str(target))
        return tags

    # The source's rating, label and contact city are the list's: not copied;
    # the caller's rating and city are written.
    tags = exported(0, {b"XMP": {b"Rating": 4, b"City": "Paris"}})
    assert {tag: tags.get(tag) for tag in carried} == carried
    assert tags.get("XMP-xmp:Rating") == "4"
    assert tags.get("XMP-iptcCore:CreatorCity") == "Paris"
    assert "XMP-xmp:Label" not in tags
    assert "urn:example:vx'" in tags["packet"] or 'urn:example:vx"' in tags["packet"]
    # Without IPTC and XMP (flag 8) none of the source's XMP goes along.
    tags = exported(8, None)
    assert not set(carried) & set(tags)
    assert "urn:example:vx" not in tags["packet"]


@pytest.mark.parametrize("name, fmt, compression", [("r.jpg", 1, 0), ("r.tif", 2, 0), ("r.tif", 2, 2), ("r.png", 5, 0)])
def test_export_writes_the_resolution_asked_for(bridge, bgra, tagged_jpeg, tmp_path, name, fmt, compression):
    at_72 = tmp_path / "at72.jpg"
    shutil.copy(tagged_jpeg, at_72)
    exiftool("-q", "-overwrite_original", "-IFD0:XResolution=72", "-IFD0:YResolution=72",
             "-IFD0:ResolutionUnit=inches", str(at_72))
    # (source, the script's "Exif" entries) -> the written tags 282, 283, 296:
    # the script's resolution, else the source's, in every format alike.
    cases = [(tagged_jpeg, {b"Resolution": 300, b"ResolutionUnit": 2}, ["300", "300", "2"]),
             (at_72, {b"Resolution": 118, b"ResolutionUnit": 3}, ["118", "118", "3"]),
             (at_72, {}, ["72", "72", "2"])]
    for number, (source, exif, expected) in enumerate(cases):
        target = tmp_path / f"{number}-{compression}-{name}"
        assert ib.PyIngestBridge_ExportFile(bridge, bgra, None, fmt, compression, 90, str(target), 0, 4, 0,
                                            {b"Exif": exif}, str(source)) == 0
        written = exiftool("-n", "-s3", "-f", "-IFD0:XResolution", "-IFD0:YResolution", "-IFD0:ResolutionUnit",
                           str(target)).split()
        assert written == expected, (source.name, exif)


@pytest.mark.parametrize("name, fmt, compression", [("o.jpg", 1, 0), ("o.tif", 2, 2), ("o.png", 5, 0)])
def test_export_orientation_asked_for_wins_over_the_sources(bridge, bgra, tagged_jpeg, tmp_path, name, fmt,
                                                          compression):
    # (the source's orientation, the orientation argument or None for the
    # default) -> the orientation the written file carries
    cases = [(1, 6, 6), (6, 3, 3), (8, 8, 8), (6, None, 6), (6, 1, 6), (None, 5, 5)]
    for source_orientation, asked, expected in cases:
        source = tmp_path / f"source{source_orientation}.jpg"
        shutil.copy(tagged_jpeg, source)
        if source_orientation is not None:
            exiftool("-q", "-overwrite_original", f"-Orientation#={source_orientation}", str(source))
        target = tmp_path / f"{source_orientation}-{asked}-{name}"
        args = [bgra, None, fmt, compression, 90, str(target), 0, 4, 0, None, str(source)]
        if asked is not None:
            args.append(asked)
        assert ib.PyIngestBridge_ExportFile(bridge, *args) == 0
        written = exiftool("-n", "-s3", "-IFD0:Orientation", str(target)).strip()
        assert written == str(expected), (source_orientation, asked)


def test_export_without_plugin_or_buffer(bridge, unloaded, bgra, tmp_path):
    target = str(tmp_path / "out.jpg")
    assert ib.PyIngestBridge_ExportFile(unloaded, bgra, None, 1, 0, 90, target) == 0x80004003
    assert ib.PyIngestBridge_ExportFile(bridge, None, None, 1, 0, 90, target) == 0x80004003
    assert ib.PyIngestBridge_GetPredictEncodeSize(unloaded, bgra, None, 1, 0, 90, target) == 0x80004003
    assert ib.PyIngestBridge_DebugExportImg(unloaded, bgra, target) == 0x80004003
    assert ib.PyIngestBridge_GetLastErrorHr(bridge) == 0  # no plug-in call, nothing recorded


def test_prediction_and_debug_export_through_the_codec(bridge, bgra, tmp_path):
    # The predictor works from a proxy whose longer side is 512.
    proxy = ib.new_CQELImageBuffer()
    assert ib.CQELImageBuffer_Allocate(proxy, 512, 384, 3)
    ctypes.memset(int(ib.CQELImageBuffer_GetData(proxy)), 0x80, 512 * 384 * 3)
    target = tmp_path / "p.jpg"
    size = ib.PyIngestBridge_GetPredictEncodeSize(bridge, proxy, None, 1, 0, 90, str(target), 0, 3, 0, None, None,
                                                  0, 1, -1, False, False, 4000, 3000)
    ib.delete_CQELImageBuffer(proxy)
    assert size > 0
    assert not target.exists()
    png = tmp_path / "d.png"
    assert ib.PyIngestBridge_DebugExportImg(bridge, bgra, str(png)) == 0
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
