"""A whole session through the staged engine: photos analysed with the
pixels handed over by the script, the run's end awaited through the
completion callable, the group found tagged to a new person, the tagging
undone and redone; and with writing on, the named faces written into the
photos as the script drains the tag-writing queue."""

import ctypes
import os
import shutil
import struct
import subprocess

import pytest

# scikit-image's astronaut (one face), the portrait the engine's own tests
# analyse; the build downloads the test data.
PORTRAIT = os.path.join(os.environ.get("VX_BINARY_DIR", ""), "test-data", "skimage", "usr", "lib", "python3",
                        "dist-packages", "skimage", "data", "astronaut.png")


def decoded_portrait():
    """(width, height, BGRA bytes) of the portrait, decoded by the codec
    module of the staged tree (its plug-ins live there)."""
    import PyCodecBridge  # noqa: F401  (the buffer class)
    import _PyCodecBridge as cb
    with open(PORTRAIT, "rb") as f:
        width, height = struct.unpack(">II", f.read(24)[16:24])
    bridge = cb.new_PyCodecBridge()
    try:
        info = cb.PyCodecBridge_Decode(bridge, PORTRAIT, {"format": 5, "width": width, "height": height, "bpp": 4})
        assert info is not None, cb.PyCodecBridge_GetLastErrorHr(bridge)
        buf = cb.DecodeInfo_pImageBuffer_get(info)
        cb.DecodeInfo_Release(info)
        data = ctypes.string_at(int(cb.CQELImageBuffer_GetData(buf)), width * height * 4)
        cb.IImageBuffer_Release(buf)
    finally:
        cb.PyCodecBridge_Close(bridge)
        cb.delete_PyCodecBridge(bridge)
    return width, height, data


def write_portrait_jpegs(paths):
    """The portrait encoded as a JPEG file at each path by the codec module
    of the staged tree."""
    import PyCodecBridge  # noqa: F401  (the buffer class)
    import _PyCodecBridge as cb
    width, height, data = decoded_portrait()
    pixels = cb.new_CQELImageBuffer()
    pixels.disown()  # ended with IImageBuffer_Release
    bridge = cb.new_PyCodecBridge()
    try:
        assert cb.CQELImageBuffer_Allocate(pixels, width, height, 4)
        ctypes.memmove(int(cb.CQELImageBuffer_GetData(pixels)), data, width * height * 4)
        for path in paths:
            cb.PyCodecBridge_EncodeToFile(bridge, pixels, path)
            assert cb.PyCodecBridge_GetLastErrorHr(bridge) == 0, path
    finally:
        cb.IImageBuffer_Release(pixels)
        cb.PyCodecBridge_Close(bridge)
        cb.delete_PyCodecBridge(bridge)


def test_analyse_tag_a_group_undo_and_redo(tree, app_dir, tmp_path):
    if not os.path.exists(os.path.join(app_dir, "Kernel", "Orlin", "Selvan.so")):
        pytest.skip("the engine is not staged")
    if not os.path.exists(PORTRAIT):
        pytest.skip("no astronaut portrait in the test data")
    width, height, data = decoded_portrait()
    (tmp_path / "portrait.bgra").write_bytes(data)
    (tmp_path / "db").mkdir()
    photos = tmp_path / "photos"
    photos.mkdir()
    paths = []
    for name in ("a.png", "b.png", "c.png"):
        (photos / name).write_bytes(b"the script holds the pixels")
        paths.append(str(photos / name))
    out, err = tree(selvan="real", extra_modules=("_PyCodecBridge.so", "PyCodecBridge.py"))(f"""
        import threading
        import PyCodecBridge  # the buffer class
        import _PyCodecBridge as cb
        PATHS = {paths!r}
        W, H = {width}, {height}
        pixels = cb.new_CQELImageBuffer()
        assert cb.CQELImageBuffer_Allocate(pixels, W, H, 4)
        with open({str(tmp_path / "portrait.bgra")!r}, "rb") as f:
            ctypes.memmove(int(cb.CQELImageBuffer_GetData(pixels)), f.read(), W * H * 4)

        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, {str(tmp_path / "db")!r}))
        ends = []
        ended = threading.Event()
        def complete(kind, state):
            ends.append((kind, state))
            ended.set()
        requested = []
        go = threading.Event()  # no pixels before both starts are made
        def give(path, width, height, stride):
            go.wait(600)
            requested.append(path)
            return po.OrlinAgent_FillSelvanBuffer(a, pixels, W, H, stride, 1, path) == 1
        # The photos' own face tags are neither read nor written: the faces
        # come from the detector.
        assert po.OrlinAgent_SetEmbedDataAccessMode(a, 0, 0)
        po.OrlinAgent_SetCompleteCallback(a, complete)
        po.OrlinAgent_SetGetImgSizeCallback(a, lambda path: (W, H) if path in PATHS else None)
        po.OrlinAgent_SetGetImgBufCallback(a, give)
        print([po.OrlinAgent_AddToAnalyze(a, path, "2D") for path in PATHS], po.OrlinAgent_GetAnalyzeCount(a))
        print(po.OrlinAgent_StartAnalyze(a), po.OrlinAgent_StartAnalyze(a))
        go.set()
        assert ended.wait(600), "no end of the run"
        # The clean-up follows the notification: the run is over when the
        # engine says so.
        for _ in range(120000):
            if not po.OrlinAgent_IsRunning(a):
                break
            ended.wait(0.005)
        print(ends, po.OrlinAgent_IsRunning(a), sorted(set(requested)) == sorted(PATHS))

        faces, folders, groups, persons, photos = po.OrlinAgent_GetStatus(a)
        print(faces, folders, groups, persons, photos)
        found = po.OrlinAgent_QueryGroups(a, po.FR_GroupAll)
        print(len(found) == groups, [sorted(g) for g in found[:1]], [len(g["guess"]) for g in found])
        group = found[0]["id"]
        group_faces = sorted(po.OrlinAgent_QueryGroupFaceIDs(a, po.FR_GroupAll, group))
        print(po.OrlinAgent_QueryGroupFaceCnt(a, po.FR_GroupAll, group) == len(group_faces) > 0)
        by_photo = {{path: po.OrlinAgent_QueryFaces(a, path) for path in PATHS}}
        print(sorted(f["id"] for fs in by_photo.values() for f in fs) ==
              sorted(f["id"] for f in po.OrlinAgent_QueryAllFaces(a)), [len(fs) for fs in by_photo.values()])

        def person_of(face):
            return po.OrlinAgent_QueryFaceInfo(a, face)["person_id"]

        def state(person):
            ids = sorted(po.OrlinAgent_QueryPersonFaceIDs(a, person))
            listed = [g["id"] for g in po.OrlinAgent_QueryGroups(a, po.FR_GroupAll)]
            return (po.OrlinAgent_QueryPersonFaceCnt(a, person), ids == group_faces,
                    sorted({{person_of(f) for f in group_faces}}) == [person], group in listed)

        person = po.OrlinAgent_AddPerson(a, "Ann")
        print(person > 0, po.OrlinAgent_QueryPersonName(a, person), po.OrlinAgent_QueryPersonCnt(a))
        print(po.OrlinAgent_AddGroupToPerson(a, po.FR_GroupAll, group, person))
        tagged = state(person)
        print(tagged[0] == len(group_faces), tagged[1:])
        print(po.OrlinAgent_GetStatus(a)[3], po.OrlinAgent_CanUndo(a), po.OrlinAgent_CanRedo(a))
        print(po.OrlinAgent_Undo(a))
        print(state(person), sorted({{person_of(f) for f in group_faces}}))
        print(po.OrlinAgent_CanUndo(a), po.OrlinAgent_CanRedo(a))
        print(po.OrlinAgent_Redo(a))
        print(state(person) == tagged, po.OrlinAgent_CanRedo(a))
        po.delete_OrlinAgent(a)
    """)
    lines = out.splitlines()
    assert lines[0] == "1", err
    assert lines[1] == "[1, 1, 1] 3"
    # The second start comes before the run can end (it waits for pixels):
    # refused.
    assert lines[2] == "1 0", err
    assert lines[3] == "[('Analyze', 'Finish')] 0 True", err
    faces, folders, groups, persons, photos = map(int, lines[4].split())
    # The same face in three photos of one folder: one face each, grouped.
    assert (faces, folders, persons, photos) == (3, 1, 0, 3), lines[4]
    assert groups >= 1
    assert lines[5].startswith("True [['conf', 'guess', 'id', 'type']] "), lines[5]
    assert lines[6] == "True"
    assert lines[7] == "True [1, 1, 1]"
    assert lines[8] == "True Ann 1"
    assert lines[9] == "1", err
    # Tagged: the person holds the group's faces and the group has left the
    # list of unnamed groups.
    assert lines[10] == "True (True, True, False)"
    assert lines[11] == "1 1 0"
    # Undone: the faces are unnamed again and the group is listed again.
    assert lines[12] == "1", err
    assert lines[13] == "(0, False, False, True) [-1]"
    # The person's addition is still there to undo.
    assert lines[14] == "1 1"
    assert lines[15] == "1", err
    assert lines[16] == "True 0"


def test_named_faces_reach_the_photos_when_the_queue_is_drained(tree, app_dir, tmp_path):
    """Writing on: two JPEG copies of the portrait analysed, their group
    named, the tag-writing queue drained through PopUpSyncQueue; the name is
    then in each photo's face region, as exiftool reads it."""
    if not os.path.exists(os.path.join(app_dir, "Kernel", "Orlin", "Tagweaver.so")):
        pytest.skip("the engine's tag writer is not staged")
    if not os.path.exists(PORTRAIT):
        pytest.skip("no astronaut portrait in the test data")
    exiftool = shutil.which("exiftool")
    if not exiftool:
        pytest.skip("no exiftool")
    (tmp_path / "db").mkdir()
    (tmp_path / "photos").mkdir()
    paths = [str(tmp_path / "photos" / name) for name in ("a.jpg", "b.jpg")]
    write_portrait_jpegs(paths)
    out, err = tree(selvan="real", tagweaver="real")(f"""
        import threading
        PATHS = {paths!r}
        a = po.new_OrlinAgent()
        print(po.OrlinAgent_Init(a, {str(tmp_path / "db")!r}))
        assert po.OrlinAgent_SetEmbedDataAccessMode(a, 1, 1)
        ended = threading.Event()
        po.OrlinAgent_SetCompleteCallback(a, lambda kind, state: ended.set())
        print([po.OrlinAgent_AddToAnalyze(a, path, "2D") for path in PATHS], po.OrlinAgent_StartAnalyze(a))
        assert ended.wait(600), "no end of the run"
        for _ in range(120000):
            if not po.OrlinAgent_IsRunning(a):
                break
            ended.wait(0.005)
        faces = [f["id"] for path in PATHS for f in po.OrlinAgent_QueryFaces(a, path)]
        print(len(faces))
        person = po.OrlinAgent_AddFacesToNewPerson(a, faces, "Ann Lee")
        print(person > 0, po.OrlinAgent_QuerySyncQueueSize(a))
        pops = []
        while po.OrlinAgent_QuerySyncQueueSize(a) > 0 and len(pops) < 10:
            pops.append(po.OrlinAgent_PopUpSyncQueue(a))
        print(pops, po.OrlinAgent_QuerySyncQueueSize(a), po.OrlinAgent_PopUpSyncQueue(a))
        po.delete_OrlinAgent(a)
    """)
    lines = out.splitlines()
    assert lines[:3] == ["1", "[1, 1] 1", "2"], out + err
    assert lines[3] == "True 2", out + err
    # One pop a face; a pop of the empty queue writes nothing and answers 0.
    assert lines[4] == "[1, 1] 0 0", out + err
    for path in paths:
        read = subprocess.run([exiftool, "-s3", "-XMP-MP:RegionPersonDisplayName", path], capture_output=True,
                              text=True, env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
        assert read.stdout.strip() == "Ann Lee", path + read.stdout + read.stderr
