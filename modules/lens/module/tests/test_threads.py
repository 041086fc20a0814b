"""Two script threads on one lens object: the lens query gives the
interpreter lock up while the plug-in reads its file, so another call can
arrive meanwhile. One call runs at a time; one that overlaps it answers as a
failed call (None, or 0 from SetCameraProfileFolder) and touches nothing, and
a deletion waits for the running call."""

import threading

import pytest

ZEROS = (0.0,) * 12 + (0.5,) * 4


@pytest.fixture(scope="module")
def lb(app_dir):
    import _PyLensBridge
    return _PyLensBridge


def zoom_file(path, count):
    rows = "".join(
        f"<profile><flength>{18 + i % 40}</flength><fnumber>{2 + i % 7}</fnumber><fdistance>1</fdistance>"
        f"<dt_k1>{i}</dt_k1></profile>" for i in range(count))
    path.write_text(f"<lens><body>{rows}</body></lens>")
    return str(path)


def run(*targets):
    threads = [threading.Thread(target=t) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    return [t.is_alive() for t in threads]


def test_overlapping_calls_on_one_object(lb, tmp_path):
    path = zoom_file(tmp_path / "zoom.xml", 400)
    obj = lb.new_PyLensBridge()
    alone = lb.PyLensBridge_QueryLensProfile(obj, path, 35, 4, 1000)
    modes = lb.PyLensBridge_QueryCameraProfileModes(obj, "Acme", "X1", 2)
    param = lb.PyLensBridge_QueryCameraProfileParam(obj, "Acme", "X1", "Standard", 2)
    assert None not in (alone, modes, param)
    answers = []

    def lens():
        for _ in range(40):
            answers.append(lb.PyLensBridge_QueryLensProfile(obj, path, 35, 4, 1000) in (alone, None))

    def camera():
        for _ in range(200):
            answers.append(lb.PyLensBridge_QueryCameraProfileModes(obj, "Acme", "X1", 2) in (modes, None))
            answers.append(lb.PyLensBridge_QueryCameraProfileParam(obj, "Acme", "X1", "Standard", 2) in (param, None))
            answers.append(lb.PyLensBridge_SetCameraProfileFolder(obj, str(tmp_path)) in (0, 1))

    assert run(lens, lens, camera) == [False, False, False]
    assert all(answers)
    # Alone again, the object answers as before.
    assert lb.PyLensBridge_QueryLensProfile(obj, path, 35, 4, 1000) == alone
    lb.delete_PyLensBridge(obj)


def test_deletion_waits_for_a_running_query(lb, tmp_path):
    path = zoom_file(tmp_path / "zoom.xml", 2000)
    obj = lb.new_PyLensBridge()
    seen = []

    def lens():
        while True:
            try:
                result = lb.PyLensBridge_QueryLensProfile(obj, path, 35, 4, 1000)
            except TypeError:  # deleted: refused as no object
                seen.append("deleted")
                return
            seen.append(result is None or len(result["lensprofile1"]) == 16)

    thread = threading.Thread(target=lens)
    thread.start()
    # A camera call refused as busy means the query is inside the plug-in:
    # delete it there (and anywhere else if that is never seen).
    for _ in range(100000):
        if lb.PyLensBridge_QueryCameraProfileModes(obj, "a", "b", 2) is None:
            break
    lb.delete_PyLensBridge(obj)
    thread.join(120)
    assert not thread.is_alive()
    assert seen[-1] == "deleted" and all(seen[:-1])
