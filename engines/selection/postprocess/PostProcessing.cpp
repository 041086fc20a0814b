#include "selection/postprocess/PostProcessing.h"

#include <cstdlib>
#include <cstring>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "platform/ImagePrimitives.h"
#include "platform/HostInfo.h"
#include "selection/image/KeltoShare.h"

namespace VX_SELECTION_NS {

namespace {

void* DefaultAllocator(size_t bytes) { return std::malloc(bytes); }
FeatherAllocator g_allocator = DefaultAllocator;

// Byte range [first, last) a mask's rows occupy.
const unsigned char* MaskEnd(const KT_AlphaImage& m) {
  return m.pixels + static_cast<size_t>(m.height - 1) * static_cast<size_t>(m.stride) + static_cast<size_t>(m.width);
}

bool Overlap(const KT_AlphaImage& a, const KT_AlphaImage& b) {
  return a.pixels < MaskEnd(b) && b.pixels < MaskEnd(a);
}

void CopyRows(const unsigned char* src, size_t srcStep, unsigned char* dst, size_t dstStep, int width,
              int height) {
  for (int y = 0; y < height; ++y)
    std::memmove(dst + static_cast<size_t>(y) * dstStep, src + static_cast<size_t>(y) * srcStep,
                 static_cast<size_t>(width));
}

// Frees the feather's working buffers on every path out.
struct WorkBuffers {
  unsigned char* band = nullptr;
  unsigned char* padded = nullptr;
  unsigned char* source = nullptr;
  ~WorkBuffers() {
    std::free(band);
    std::free(padded);
    std::free(source);
  }
};

// Every size positive and the foreground's and mask's equal to the image's.
bool SizesAgree(int w, int h, int foreW, int foreH, const KT_AlphaImage& alpha) {
  if (w <= 0 || h <= 0 || foreW <= 0 || foreH <= 0 || alpha.width <= 0 || alpha.height <= 0) return false;
  return foreW == w && foreH == h && alpha.width == w && alpha.height == h;
}

}  // namespace

FeatherAllocator SetFeatherAllocator(FeatherAllocator allocator) {
  FeatherAllocator previous = g_allocator;
  g_allocator = allocator ? allocator : DefaultAllocator;
  return previous;
}

HRESULT PostProcessing::QueryInterface(const VxInterfaceId& iid, void** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (!IsEqualInterfaceId(iid, IID_POST_PROCESSING)) return E_FAIL;
  *out = static_cast<IPostProcessing*>(this);
  return S_OK;
}

bool PostProcessing::IsAlphaImageValid(const KT_AlphaImage& mask) const {
  return mask.width >= 1 && mask.height >= 1 && mask.stride >= mask.width && mask.reserved == 0 &&
         mask.pixels != nullptr;
}

HRESULT PostProcessing::ApplyFeather(const KT_AlphaImage& input, KT_AlphaImage& output, int nRadius) {
  try {
    if (&input == &output || !IsAlphaImageValid(input) || !IsAlphaImageValid(output) ||
        input.width != output.width || input.height != output.height || nRadius < 0)
      return E_FAIL;
    const int w = input.width, h = input.height;
    const int64_t window = 4 * static_cast<int64_t>(nRadius) + 1;
    // The morphology refuses a mask smaller than its kernel; such a mask has
    // no band to feather and is passed through.
    if (nRadius == 0 || window > w || window > h) {
      CopyRows(input.pixels, static_cast<size_t>(input.stride), output.pixels, static_cast<size_t>(output.stride), w,
               h);
      return S_OK;
    }
    const bool overlap = Overlap(input, output);
    // The caller's two masks, the band and the padded plane, and the
    // input's copy when the masks overlap.
    if (!PictureFits(w, h, 2, overlap ? 3 : 2)) return E_OUTOFMEMORY;
    const int r = nRadius;
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t pw = static_cast<size_t>(w) + 2 * static_cast<size_t>(r);
    const size_t ph = static_cast<size_t>(h) + 2 * static_cast<size_t>(r);
    // Every buffer is had before output is touched, so a failure leaves the
    // caller's matte as it was.
    WorkBuffers work;
    work.band = static_cast<unsigned char*>(g_allocator(area));
    work.padded = static_cast<unsigned char*>(g_allocator(pw * ph));
    if (overlap) work.source = static_cast<unsigned char*>(g_allocator(area));
    if (!work.band || !work.padded || (overlap && !work.source)) return E_OUTOFMEMORY;

    const unsigned char* in = input.pixels;
    int inStep = input.stride;
    if (overlap) {
      CopyRows(input.pixels, static_cast<size_t>(input.stride), work.source, static_cast<size_t>(w), w, h);
      in = work.source;
      inStep = w;
    }
    unsigned char* out = output.pixels;
    const int outStep = output.stride;
    unsigned char* band = work.band;
    const IppiSize roi = {w, h};
    const int side = 2 * r + 1;
    const int paddedStep = static_cast<int>(pw);
    unsigned char* inner = work.padded + static_cast<size_t>(r) * pw + static_cast<size_t>(r);

    // The mean over a (2r + 1) square of the (2r + 1) erosion, borders
    // replicated. It comes first: the in-place mean needs memory of its own,
    // and output is not yet written when that is refused.
    engutil::ippiSafeErode(in, inStep, inner, paddedStep, roi, side);
    ippiCopyReplicateBorder_8u_C1IR(inner, paddedStep, roi, IppiSize{paddedStep, static_cast<int>(ph)}, r, r);
    if (ippiFilterBox_8u_C1IR(inner, paddedStep, roi, IppiSize{side, side}, IppiPoint{r, r}) != ippStsNoErr)
      return E_OUTOFMEMORY;

    // Hard-edge pixels: 255 with a 0 among the eight neighbours, i.e. where
    // the input minus its 3 x 3 erosion is 255.
    engutil::ippiSafeErode(in, inStep, out, outStep, roi, 3);
    ippiSub_8u_C1RSfs(out, outStep, in, inStep, band, w, roi, 0);
    ippiThreshold_LTVal_8u_C1R(band, w, out, outStep, roi, 255, 0);
    // The band: chessboard distance up to 2r from a hard edge, never on a
    // fully outside pixel, so the mask cannot grow.
    engutil::ippiSafeDilate(out, outStep, band, w, roi, static_cast<int>(window));
    ippiCompareC_8u_C1R(in, inStep, 0, out, outStep, roi, ippCmpEq);
    ippiSet_8u_C1MR(0, band, w, roi, out, outStep);

    // Outside the band the input stands.
    ippiCopy_8u_C1R(in, inStep, out, outStep, roi);
    ippiCopy_8u_C1MR(inner, paddedStep, out, outStep, roi, band, w);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PostProcessing::RefineForeground(const KT_Image& image, const KT_AlphaImage& alpha, KT_ForegroundImage& fore) {
  try {
    if (!image.pixels || !alpha.pixels || !fore.pData) return E_FAIL;
    if (!SizesAgree(image.width, image.height, fore.nWidth, fore.nHeight, alpha)) return E_FAIL;
    const int w = image.width, h = image.height;
    if (alpha.stride < w || static_cast<int64_t>(fore.nStride) < 3 * static_cast<int64_t>(w)) return E_FAIL;
    // The caller's picture, mask and foreground, and the picture's BGR copy.
    if (!PictureFits(w, h, uint64_t(FormatPixelBytes(image.format)) + 4, 3)) return E_OUTOFMEMORY;
    QvImage* bgr = CreateAnalysisQvImage(image);
    if (!bgr) return E_FAIL;
    if (!InputKTImageToAnalysisQvImage(image, bgr)) {
      engutil::qvReleaseImage(&bgr);
      return E_FAIL;
    }
    for (int y = 0; y < h; ++y) {
      const unsigned char* m = alpha.pixels + static_cast<size_t>(y) * static_cast<size_t>(alpha.stride);
      const unsigned char* s = bgr->imageData + static_cast<size_t>(y) * static_cast<size_t>(bgr->rowStride);
      unsigned char* d = fore.pData + static_cast<size_t>(y) * static_cast<size_t>(fore.nStride);
      for (int x = 0; x < w; ++x)
        if (m[x] == 255) std::memcpy(d + 3 * static_cast<size_t>(x), s + 3 * static_cast<size_t>(x), 3);
    }
    engutil::qvReleaseImage(&bgr);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT PostProcessing::RefineForeground(const KT_SplitImage& image, const KT_AlphaImage& alpha,
                                         KT_ForegroundSplitImage& fore) {
  try {
    const unsigned char* src[3] = {image.pRed, image.pGreen, image.pBlue};
    if (!src[0] || !src[1] || !src[2] || !alpha.pixels || !fore.pPlanes[0] || !fore.pPlanes[1] || !fore.pPlanes[2])
      return E_FAIL;
    if (!SizesAgree(image.width, image.height, fore.nWidth, fore.nHeight, alpha)) return E_FAIL;
    const int w = image.width, h = image.height;
    // The source planes are read a full row at a time too.
    if (alpha.stride < w || fore.nStride < w || image.stride < w) return E_FAIL;
    for (int k = 0; k < 3; ++k) {
      for (int y = 0; y < h; ++y) {
        const unsigned char* m = alpha.pixels + static_cast<size_t>(y) * static_cast<size_t>(alpha.stride);
        const unsigned char* s = src[k] + static_cast<size_t>(y) * static_cast<size_t>(image.stride);
        unsigned char* d = fore.pPlanes[k] + static_cast<size_t>(y) * static_cast<size_t>(fore.nStride);
        for (int x = 0; x < w; ++x)
          if (m[x] == 255) d[x] = s[x];
      }
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

void CTSCTimer::start() {
  uint64_t hz = 0;
  vxsys::ReadHostCounters("hw.cpufrequency_max", &hz, 1);
  m_nTicksPerMicrosecond = hz / 1000000u;
  m_fElapsedMs = 0.0f;
  ReadTSC(m_nStartTick);
}

void CTSCTimer::stop() {
  uint64_t now = 0;
  ReadTSC(now);
  // An unknown frequency counts a tick as a microsecond rather than divide
  // by zero.
  const uint64_t perMs = (m_nTicksPerMicrosecond ? m_nTicksPerMicrosecond : 1u) * 1000u;
  m_fElapsedMs += static_cast<float>(static_cast<int64_t>(now - m_nStartTick)) / static_cast<float>(perMs);
}

}  // namespace VX_SELECTION_NS
