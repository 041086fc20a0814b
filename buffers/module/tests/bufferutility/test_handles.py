"""What was read from a buffer once the buffer is destroyed (its last
IImageBuffer_Release, its delete_, or the collection of its script object):
its raw-source record and profile are refused as deleted objects, never
reaching the freed buffer, and the Release that destroyed it ends its script
object. A buffer with references left keeps them; the animation buffer a
utility hands out outlives the utility."""

import gc

import pytest

import PyQelBufferUtility
import _PyQelBufferUtility as m

REFUSED = ("TypeError", "in method '{}', argument 1 of type '{}'")


def outcome(call):
    try:
        return ("ok", call())
    except Exception as error:  # noqa: BLE001 - the table names the class
        return (type(error).__name__, str(error))


def made(end):
    if end == "collect":
        return PyQelBufferUtility.CQELImageBuffer()
    return m.PyQelBufferUtility_GetEmptyBuffer(m.new_PyQelBufferUtility(), 4, 2, 4) if end == "release" \
        else m.new_CQELImageBuffer()


def destroy(end, namespace, name):
    if end == "release":
        assert m.IImageBuffer_Release(namespace[name]) == 0
    elif end == "delete":
        m.delete_CQELImageBuffer(namespace[name])
    else:
        del namespace[name]
        gc.collect()


# (the reader, a use of what it gave `h`, what the use gives once the buffer is gone)
READ = [
    ("CQELImageBuffer_GetRawSrcInfo", lambda h: m.RawSrcInfo_wp_x_get(h),
     (REFUSED[0], REFUSED[1].format("RawSrcInfo_wp_x_get", "tagRawSrcInfo *"))),
    ("CQELImageBuffer_GetRawSrcInfo", lambda h: m.RawSrcInfo_nRawSrcType_set(h, 5),
     (REFUSED[0], REFUSED[1].format("RawSrcInfo_nRawSrcType_set", "tagRawSrcInfo *"))),
    # A null profile copies nothing.
    ("CQELImageBuffer_GetProfileContext",
     lambda h: m.CQELImageBuffer_SetProfileContext(m.new_CQELImageBuffer(), h), ("ok", None)),
]


@pytest.mark.parametrize("end", ["release", "delete", "collect"])
def test_what_was_read_from_a_destroyed_buffer(end):
    got = []
    for reader, use, _ in READ:
        held = {"buf": made(end)}
        h = getattr(m, reader)(held["buf"])
        assert outcome(lambda: use(h))[0] == "ok"
        kept = held["buf"] if end == "release" else None
        destroy(end, held, "buf")
        got.append(outcome(lambda: use(h)))
        if end == "release":
            # The object is ended: a second Release is refused, not a second free.
            got[-1] = (got[-1], outcome(lambda: m.IImageBuffer_Release(kept)))
        del kept
    refused = (REFUSED[0], REFUSED[1].format("IImageBuffer_Release", "IImageBuffer *"))
    assert got == [(want, refused) if end == "release" else want for *_, want in READ]


def test_a_buffer_with_references_left_keeps_what_was_read():
    buf = m.PyQelBufferUtility_GetEmptyBuffer(m.new_PyQelBufferUtility(), 4, 2, 4)
    info = m.CQELImageBuffer_GetRawSrcInfo(buf)
    m.RawSrcInfo_nRawSrcType_set(info, 7)
    assert m.IImageBuffer_AddRef(buf) == 2
    assert m.IImageBuffer_Release(buf) == 1
    assert m.RawSrcInfo_nRawSrcType_get(info) == 7
    assert m.IImageBuffer_Release(buf) == 0
    assert outcome(lambda: m.RawSrcInfo_nRawSrcType_get(info))[0] == "TypeError"


@pytest.mark.parametrize("end", ["delete", "collect"])
def test_an_animation_buffer_outlives_its_utility(end):
    util = m.new_PyQelBufferUtility() if end == "delete" else PyQelBufferUtility.PyQelBufferUtility()
    gif = m.PyQelBufferUtility_GetGifBuffer(util)
    if end == "delete":
        m.delete_PyQelBufferUtility(util)
    else:
        del util
        gc.collect()
    frame = m.new_CQELImageBuffer()
    assert m.CQELImageBuffer_Allocate(frame, 2, 2, 4, 0)
    assert [m.CQELGifBuffer_SetDelayTime(gif, 100), m.CQELGifBuffer_InitBufferList(gif, 2),
            m.CQELGifBuffer_SetBufferList(gif, 0, frame), m.IImageBuffer_GetWidth(gif),
            m.CQELGifBuffer_ReleaseBufferList(gif), m.IImageBuffer_Release(gif)] == [True, True, True, 2, True, 0]


def test_a_raw_source_matrix_read_from_a_destroyed_buffer_is_refused():
    buf = m.new_CQELImageBuffer()
    matrix = m.RawSrcInfo_fScaleMultiplyMatrix_get(m.CQELImageBuffer_GetRawSrcInfo(buf))
    other = m.new_CQELImageBuffer()
    target = m.CQELImageBuffer_GetRawSrcInfo(other)
    assert outcome(lambda: m.RawSrcInfo_fScaleMultiplyMatrix_set(target, matrix)) == ("ok", None)
    m.delete_CQELImageBuffer(buf)
    assert outcome(lambda: m.RawSrcInfo_fScaleMultiplyMatrix_set(target, matrix))[0] in ("TypeError", "ValueError")


def test_an_encode_buffer_its_release_destroyed_is_refused():
    enc = m.CreateEncodeBuffer(16)
    assert m.IEncodeBuffer_Release(enc) == 0
    # A second Release, a size or a collection never reaches the freed buffer.
    assert outcome(lambda: m.IEncodeBuffer_Release(enc)) == \
        (REFUSED[0], REFUSED[1].format("IEncodeBuffer_Release", "IEncodeBuffer *"))
    assert outcome(lambda: m.IEncodeBuffer_GetSize(enc))[0] == "TypeError"
    del enc
    gc.collect()
