"""The task set's own setting (retouch/tasks): the output buffer a render
writes to. It has no script task of its own."""

from effects.table import RESERVED, R, S

RECORDS = {
    "OutputBufferSetting": R("OutputBufferSetting", tag="tagOutputBufferSetting", fields="""
        BYTE * pBuffer               // one contiguous output; the caller's
        BYTE ** ppBuffer             // block list of a block buffer; the caller's
        BOOL bBufferChunk            // true: ppBuffer is used
        int nWidth                   // pixels
        int nHeight
        int nStride                  // bytes per row
        PIXEL_FORMAT ePixelFormat = PIXEL_ARGB32
        COLOR_SPACE eColorSpace = sRGB_SPACE
    """ + RESERVED),
}

SETTINGS = [
    S("COutputBufferSetting", "OutputBufferSetting.h", record="OutputBufferSetting",
      fields="pBuffer ppBuffer bBufferChunk nWidth nHeight nStride ePixelFormat eColorSpace"),
]
