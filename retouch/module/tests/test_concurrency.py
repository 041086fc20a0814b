"""Script threads at once through the retouch module, the scenarios of
concurrency_scenarios.py. Each runs in a child process with a time limit: a
crash or a hang fails its test and does not hold up the run."""

import os
import subprocess
import sys
import threading
import time

import pytest

from conftest import INFO_OUTPUT_BUFFER

SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "concurrency_scenarios.py")
TIME_LIMIT = 240


@pytest.mark.parametrize("scenario", ["one_object", "shared_source", "push_during_render", "one_view_four_threads",
                                      "list_reordered_during_render", "histograms_during_render",
                                      "clone_heal_from_threads", "renders_and_clone_heal_on_one_pool",
                                      "end_during_each_call", "each_call_from_two_threads",
                                      "ends_from_three_threads", "settings_during_render"])
def test_threads_give_the_single_thread_outputs(app_dir, scenario):
    try:
        proc = subprocess.run([sys.executable, SCENARIOS, os.path.join(app_dir, "Modules"), scenario],
                              capture_output=True, text=True, timeout=TIME_LIMIT, env=dict(os.environ))
    except subprocess.TimeoutExpired as hung:
        pytest.fail(f"{scenario} did not end within {TIME_LIMIT} s:\n{hung.stdout}\n{hung.stderr}")
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert proc.stdout.splitlines()[-1:] == ["ok"], proc.stdout + proc.stderr


def test_each_thread_fetches_the_output_its_render_made(rb, buffers, bridge):
    """One after the other, two threads render two images through one object:
    each then fetches its own output; a thread that has not rendered gets
    the newest."""
    W, H = 16, 8
    made = {}
    for image_id in (1, 2):
        data = bytes((i * image_id + 3) & 255 for i in range(W * H * 4))
        src, reg = buffers.make(W, H, 4, data), buffers.make(W, H, 4, data)
        assert rb.PyRetouchBridge_SetImage(bridge, image_id, src) == 0
        assert rb.PyRetouchBridge_RegisterImageRatio(bridge, image_id, 10, {"ImageScale": 1.0}, reg) == 0
        made[image_id] = (src, reg, data)
    go = {1: threading.Event(), 2: threading.Event()}
    rendered = {1: threading.Event(), 2: threading.Event()}
    fetch = threading.Event()
    fetched = {}

    def thread(image_id):
        src, reg, _ = made[image_id]
        go[image_id].wait(60)
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, image_id, src, 10, reg, None, INFO_OUTPUT_BUFFER, W, H, 4)
        rendered[image_id].set()
        fetch.wait(60)
        out = rb.PyRetouchBridge_GetOutputBuffer(bridge)
        fetched[image_id] = (result["EditHResult"], buffers.pixels(out))
        buffers.release(out)

    threads = [threading.Thread(target=thread, args=(i,)) for i in (1, 2)]
    for t in threads:
        t.start()
    for image_id in (1, 2):
        go[image_id].set()
        assert rendered[image_id].wait(60)
    newest = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    assert buffers.pixels(newest) == made[2][2]
    buffers.release(newest)
    fetch.set()
    for t in threads:
        t.join(60)
    assert fetched == {i: (0, made[i][2]) for i in (1, 2)}
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    for src, reg, _ in made.values():
        buffers.release(src, reg)


def test_an_ended_threads_output_is_given_back(rb, buffers, bridge):
    """Workers that render one picture each and end: the object lets go of
    each worker's output once a newer one replaces it, and the newest stays
    for a thread that did not render."""
    W, H = 16, 8
    data = bytes((i * 7 + 1) & 255 for i in range(W * H * 4))
    src, reg = buffers.make(W, H, 4, data), buffers.make(W, H, 4, data)
    assert rb.PyRetouchBridge_SetImage(bridge, 1, src) == 0
    assert rb.PyRetouchBridge_RegisterImageRatio(bridge, 1, 10, {"ImageScale": 1.0}, reg) == 0
    fetched = []

    def worker():
        result = rb.PyRetouchBridge_Image_RunAllTask(bridge, 1, src, 10, reg, None, INFO_OUTPUT_BUFFER, W, H, 4)
        assert result["EditHResult"] == 0
        fetched.append(rb.PyRetouchBridge_GetOutputBuffer(bridge))

    for _ in range(3):
        t = threading.Thread(target=worker)
        t.start()
        t.join(60)
        # join returns as the thread's script part ends; the object lets go
        # of the thread's output as the thread itself ends, a moment later.
        deadline = time.monotonic() + 60
        while os.path.exists(f"/proc/self/task/{t.native_id}") and time.monotonic() < deadline:
            time.sleep(0.001)
    first, second, last = fetched
    # The script's reference alone on the outputs replaced; the newest keeps
    # the object's own too, and is what the main thread is handed.
    assert [rb.CQELImageBuffer_GetRefCount(b) for b in fetched] == [1, 1, 2]
    newest = rb.PyRetouchBridge_GetOutputBuffer(bridge)
    assert int(rb.CQELImageBuffer_GetData(newest)) == int(rb.CQELImageBuffer_GetData(last))
    assert buffers.pixels(newest) == data
    buffers.release(newest, *fetched)
    rb.PyRetouchBridge_ReleaseAllImage(bridge)
    buffers.release(src, reg)
