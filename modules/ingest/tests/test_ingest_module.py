"""The device-import module against the staged access plug-in: the object
and its loading, the folder, file and volume queries, and the script
interface's conventions and constants."""
import threading

import pytest

import _PyIngestBridge as ib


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
    assert ib.Spherical_UUID == b""
    assert "char (*)[5]" in repr(ib.cvar.Containers)
    with pytest.raises(AttributeError, match="Variable Containers is read-only."):
        ib.cvar.Containers = 1
    for name in ("TLSErrorCode_hr_get", "new_TLSErrorCode", "CQELImageBuffer_swigregister",
                 "PyIngestBridge_swigregister", "PyIngestBridge_m_DeviceChangeCB"):
        assert hasattr(ib, name), name
