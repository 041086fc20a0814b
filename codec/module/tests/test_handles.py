"""A decode record ended by its Release: the script object it was called on
is ended with it, so a second Release, its delete_ and the collection of
its script object are refused or do nothing, never freeing it twice."""

import gc

import pytest

import PyCodecBridge
import _PyCodecBridge as m


def outcome(call):
    try:
        return ("ok", call())
    except Exception as error:  # noqa: BLE001 - the table names the class
        return (type(error).__name__, str(error))


MAKERS = {
    "new_DecodeInfo": lambda: m.new_DecodeInfo(),
    "proxy": lambda: PyCodecBridge.DecodeInfo(),
    "newDecodeInfo": lambda: m.newDecodeInfo(),
}
AFTER = ["DecodeInfo_Release", "DecodeInfo_pImageBuffer_get", "delete_DecodeInfo"]


@pytest.mark.parametrize("maker", MAKERS)
def test_a_released_decode_record_is_ended(maker):
    info = MAKERS[maker]()
    assert outcome(lambda: m.DecodeInfo_Release(info)) == ("ok", None)
    got = [outcome(lambda: getattr(m, name)(info)) for name in AFTER]
    assert got == [("TypeError", f"in method '{name}', argument 1 of type 'DecodeInfo *'") for name in AFTER]
    del info
    gc.collect()
