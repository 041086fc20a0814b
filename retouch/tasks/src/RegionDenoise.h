// The pre-denoise the spot and object generators share: a region of the
// source is denoised as the render denoises it, so that a repaired region
// pasted into a denoised tile matches what lies around it.
#pragma once

#include <functional>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "retouch/effect/detail/VxNoiseRemove.h"
#include "imaging/common/RegionRect.h"

namespace generator {

// The border the denoiser needs around a region to answer its pixels as it
// answers them inside the whole picture: wider for finer detail.
int DenoiseMargin(const CNoiseSetting& noise);

// Hands the denoised pixels of `rect` to `take` as a picture of the grown
// region and the rectangle relative to it. An empty rectangle stands for the
// whole picture. The remover is made on first use. Every failure of the
// remover or of `take` is returned: a region that was not denoised is never
// handed on as denoised.
using TakeDenoised = std::function<HRESULT(const tagBufferData& denoised, const tagVxRECT& rect)>;
HRESULT PreDenoise(std::unique_ptr<CVxNoiseRemove>& pRemover, const tagBufferData& source, tagVxRECT rect,
                   const CNoiseSetting& noise, const TakeDenoised& take);
HRESULT PreDenoise(std::unique_ptr<CVxNoiseRemove>& pRemover, const tagBufferDataChunk& source, tagVxRECT rect,
                   const CNoiseSetting& noise, const TakeDenoised& take);

}  // namespace generator
