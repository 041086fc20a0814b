// How far a working buffer is from a reference: mean squared error,
// normalised mean squared error, root mean squared error and peak
// signal-to-noise ratio over channels 0..2 (alpha ignored). Both buffers are
// read as packed rows of nWidth x 4 samples of the reference's size.
#pragma once

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"

HRESULT EvalMSE(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult);
HRESULT EvalNMSE(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult);
HRESULT EvalRMSE(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult);
// In decibels against the reference's nChannelBoundary; 0 for equal buffers.
HRESULT EvalPSNR(const tagPixelBuffer& pixelBufferRef, tagPixelBuffer& pixelBufferCmp, double& dResult);
