"""Two script threads on one codec object: Uninitialize and the object's
deletion wait for a decode another thread is running (it ends with its
picture or none, never on freed memory), and later calls find nothing
loaded or a deleted object."""

import threading

import pytest

from conftest import JPEG_PHOTO, image_size


def decoding(cb, obj, started, outcomes):
    width, height = image_size(JPEG_PHOTO)
    options = {"format": 1, "width": width, "height": height, "bpp": 4}
    for _ in range(3):
        started.set()
        try:
            info = cb.PyCodecBridge_Decode(obj, JPEG_PHOTO, options)
        except TypeError:  # the object was deleted before this call
            outcomes.append("deleted")
            return
        if info is None:
            outcomes.append("none")
            continue
        cb.IImageBuffer_Release(cb.DecodeInfo_pImageBuffer_get(info))
        cb.DecodeInfo_Release(info)
        outcomes.append("picture")


@pytest.mark.parametrize("end", ["uninitialize", "delete"])
def test_the_end_of_an_object_waits_for_a_decode_on_another_thread(cb, end):
    obj = cb.new_PyCodecBridge()
    started, outcomes = threading.Event(), []
    worker = threading.Thread(target=decoding, args=(cb, obj, started, outcomes))
    worker.start()
    started.wait()
    if end == "uninitialize":
        assert cb.PyCodecBridge_Uninitialize(obj) == 0
        worker.join()
        assert cb.PyCodecBridge_Decode(obj, JPEG_PHOTO, {"format": 1}) is None
        cb.delete_PyCodecBridge(obj)
    else:
        cb.delete_PyCodecBridge(obj)
        worker.join()
    assert outcomes and set(outcomes) <= {"picture", "none", "deleted"}
