// The translation of the codec plug-in's positive failure numbers into the
// system's own result codes (PY_VxQEL_E_*, from the shared definitions).
#pragma once

#include <cstdint>

#include "definitions/SharedConstants.h"
#include "codec/VxImageCodec.h"

// Codec failure numbers and the module codes they become.
struct CodecResultTranslation {
  int32_t codecResult;
  int32_t moduleCode;
};

inline constexpr CodecResultTranslation kCodecResultTranslations[] = {
    {VXCODEC_DECODE_ERROR, PY_VxQEL_E_DECODE_ERROR},
    {VXCODEC_HALF_DECODE_ERROR, PY_VxQEL_E_HALF_DECODE_ERROR},
    {VXCODEC_ENCODE_ERROR, PY_VxQEL_E_ENCODE_ERROR},
    {VXCODEC_FILE_NOT_FOUND, PY_VxQEL_E_FILE_NOT_FOUND},
    {VXCODEC_FILE_IN_USE, PY_VxQEL_E_TARGET_FILE_IS_IN_USE},
    {VXCODEC_OUT_OF_MEMORY, PY_VxQEL_E_OUT_OF_MEMORY},
};
