"""The media bridge's reader, variables and constants on the staged module,
over WAV and video files the tests write."""

import gc
import math

import pytest


@pytest.fixture
def reader(mb):
    r = mb.new_CSourceReader()
    yield r
    mb.delete_CSourceReader(r)


def drain(mb, r):
    out = []
    while True:
        buf, seconds = mb.CSourceReader_copyNextSampleBuffer(r)
        if buf is None:
            return out, seconds
        out.append((buf, seconds))


def test_wav_is_read_to_its_end(mb, reader, tmp_path, write_wav):
    path = write_wav(tmp_path / "one.wav", [(i * 37) % 65536 - 32768 for i in range(8000)])
    assert mb.CSourceReader_initWithURL(reader, path) is True
    assert mb.CSourceReader_duration(reader) == 1.0
    assert mb.CSourceReader_startReading(reader) is True
    buffers, end = drain(mb, reader)
    assert end == -1.0
    assert [s for _, s in buffers] == pytest.approx([0.128 * k for k in range(8)], abs=1e-12)
    for _ in range(2):
        assert mb.CSourceReader_copyNextSampleBuffer(reader) == (None, -1.0)
    assert "CMSampleBufferRef *" in repr(buffers[0][0])


def test_unreadable_files(mb, reader, tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("not a media file\n")
    fresh = mb.new_CSourceReader()
    assert math.isnan(mb.CSourceReader_duration(fresh))
    mb.delete_CSourceReader(fresh)
    for path in (str(text), str(tmp_path / "missing.wav"), None):
        assert mb.CSourceReader_initWithURL(reader, path) is False
        assert mb.CSourceReader_startReading(reader) is False
        assert mb.CSourceReader_copyNextSampleBuffer(reader) == (None, -1.0)
        assert math.isnan(mb.CSourceReader_duration(reader))


def test_video_only_file_has_no_audio_output(mb, reader, tmp_path):
    cv2 = pytest.importorskip("cv2")
    import numpy as np
    path = str(tmp_path / "picture.avi")
    out = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 10, (64, 48))
    for _ in range(5):
        out.write(np.full((48, 64, 3), 128, np.uint8))
    out.release()
    assert mb.CSourceReader_initWithURL(reader, path) is False


def test_reopen_closes_first_and_buffers_outlive_the_reader(mb, tmp_path, write_wav):
    short = write_wav(tmp_path / "short.wav", [1000] * 3000)
    r = mb.new_CSourceReader()
    assert mb.CSourceReader_initWithURL(r, short)
    assert mb.CSourceReader_initWithURL(r, short)  # an open reader is closed first
    assert mb.CSourceReader_startReading(r)
    assert mb.CSourceReader_startReading(r) is False  # started already
    kept = [mb.CSourceReader_copyNextSampleBuffer(r) for _ in range(2)]
    mb.CSourceReader_cancelReading(r)
    assert mb.CSourceReader_copyNextSampleBuffer(r) == (None, -1.0)
    mb.CSourceReader_close(r)
    mb.delete_CSourceReader(r)
    del r
    gc.collect()
    assert [s for _, s in kept] == [0.0, 0.128]
    assert all("CMSampleBufferRef *" in repr(b) for b, _ in kept)
    del kept
    gc.collect()


def test_argument_errors(mb, reader):
    with pytest.raises(TypeError, match=r"in method 'CSourceReader_initWithURL', argument 2 of type 'WCHAR const \*'"):
        mb.CSourceReader_initWithURL(reader, 5)
    with pytest.raises(TypeError, match="argument 1 of type 'CSourceReader \\*'"):
        mb.CSourceReader_duration(mb.cvar.VxAVFileTypeWAVE)


VARIABLES = ["VxAVFileTypeAIFC", "VxAVFileTypeAIFF", "VxAVFileTypeAMR", "VxAVFileTypeCoreAudioFormat",
             "VxAVFileTypeAppleM4V", "VxAVFileTypeMPEG4", "VxAVFileTypeAppleM4A", "VxAVFileTypeQuickTimeMovie",
             "VxAVFileTypeWAVE", "VxAVVideoCodecH264", "VxAVVideoCodecJPEG", "VxAVVideoCodecAppleProRes4444",
             "VxAVVideoCodecAppleProRes422"]


def test_variables_are_read_only_identifier_objects(mb):
    first, second = mb.cvar.VxAVFileTypeWAVE, mb.cvar.VxAVFileTypeWAVE
    assert first is not second and int(first) == int(second)
    values = {int(getattr(mb.cvar, name)) for name in VARIABLES}
    assert len(values) == 13 and "NSString *" in repr(first)
    for name in ("VxAVVideoCodecJPEG", "VxAVFileTypeAIFC"):
        with pytest.raises(AttributeError, match=f"^Variable {name} is read-only.$"):
            setattr(mb.cvar, name, first)


def code(text):
    return int.from_bytes(text.encode("latin-1"), "big")


FORMATS = [("LinearPCM", "lpcm"), ("AC3", "ac-3"), ("60958AC3", "cac3"), ("AppleIMA4", "ima4"),
           ("MPEG4AAC", "aac "), ("MPEG4CELP", "celp"), ("MPEG4HVXC", "hvxc"), ("MPEG4TwinVQ", "twvq"),
           ("MACE3", "MAC3"), ("MACE6", "MAC6"), ("ULaw", "ulaw"), ("ALaw", "alaw"), ("QDesign", "QDMC"),
           ("QDesign2", "QDM2"), ("QUALCOMM", "Qclp"), ("MPEGLayer1", ".mp1"), ("MPEGLayer2", ".mp2"),
           ("MPEGLayer3", ".mp3"), ("TimeCode", "time"), ("MIDIStream", "midi"),
           ("ParameterValueStream", "apvs"), ("AppleLossless", "alac"), ("MPEG4AAC_HE", "aach"),
           ("MPEG4AAC_LD", "aacl"), ("MPEG4AAC_ELD", "aace"), ("MPEG4AAC_ELD_SBR", "aacf"),
           ("MPEG4AAC_HE_V2", "aacp"), ("MPEG4AAC_Spatial", "aacs"), ("AMR", "samr"), ("Audible", "AUDB"),
           ("iLBC", "ilbc"), ("AES3", "aes3")]
LAYOUTS = [("Mono", 100, 1), ("Stereo", 101, 2), ("StereoHeadphones", 102, 2), ("MatrixStereo", 103, 2),
           ("MidSide", 104, 2), ("XY", 105, 2), ("Binaural", 106, 2), ("Ambisonic_B_Format", 107, 4),
           ("Quadraphonic", 108, 4), ("Pentagonal", 109, 5), ("Hexagonal", 110, 6), ("Octagonal", 111, 8),
           ("Cube", 112, 8)]
CONSTANTS = ([("VxAudioFormat" + n, code(c)) for n, c in FORMATS]
             + [("VxAudioFormatDVIIntelIMA", 1836253201), ("VxAudioFormatMicrosoftGSM", 1836253233)]
             + [("VxAudioChannelLayoutTag_" + n, number * 65536 + channels) for n, number, channels in LAYOUTS])


def test_constant_table(mb):
    assert len(CONSTANTS) == 47
    names = [k for k in vars(mb) if k.startswith(("VxAudioFormat", "VxAudioChannelLayoutTag_"))]
    assert names == [n for n, _ in CONSTANTS]
    assert [getattr(mb, n) for n in names] == [v for _, v in CONSTANTS]
    assert mb.VxAudioFormatMPEG4AAC == 1633772320 and mb.VxAudioChannelLayoutTag_Stereo == 6619138
    assert mb.VxAudioChannelLayoutTag_Mono == 6553601 and mb.VxAudioChannelLayoutTag_Cube == 7340040
    keys = list(vars(mb))
    assert keys.index("cvar") < keys.index("VxAudioFormatLinearPCM")
