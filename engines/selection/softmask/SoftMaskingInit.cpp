// Soft masking's initialisation and reset, its quality levels and the
// mapping between view and workspace coordinates.
#include <algorithm>
#include <cmath>
#include <new>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "selection/image/KeltoShare.h"
#include "selection/softmask/SoftMasking.h"

namespace VX_SELECTION_NS {

namespace {

// Unknown-pixel positions are 16-bit downstream: no side may pass this.
constexpr int kMaxSide = 32767;

// The picture and selection are there and of one size.
bool SourceGiven(const KT_Image& image, const KT_AlphaImage& alpha) {
  return image.pixels && alpha.pixels && image.width == alpha.width && image.height == alpha.height;
}

bool SourceAcceptable(const KT_Image& image, const KT_AlphaImage& alpha) {
  if (!SourceGiven(image, alpha)) return false;
  if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide) return false;
  // Rows are read as width x channels bytes of 8-bit samples. The kept
  // colours read the first three samples of every pixel and the view result
  // three or four: fewer would be read past the pixel, more are not shown.
  if ((image.channels != 3 && image.channels != 4) || image.format == 2) return false;
  return int64_t{image.stride} >= int64_t{image.width} * image.channels && alpha.stride >= alpha.width;
}

}  // namespace

HRESULT SoftMasking::Initialize(const KT_Image& image, const KT_AlphaImage& alpha, float fScale) {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    APIReset();
    // A missing picture or selection, or one of another size, is refused
    // first, whatever its size.
    if (!SourceGiven(image, alpha)) return E_FAIL;
    // The caller's picture and selection it reads, and the selection's
    // copy and the level images over them: past the machine's memory,
    // refused as such before the side limit.
    if (image.width > 0 && image.height > 0 && image.channels > 0 &&
        !PictureFits(image.width, image.height, uint64_t(image.channels) + 1, 2))
      return E_OUTOFMEMORY;
    if (!SourceAcceptable(image, alpha)) return E_FAIL;
    m_sizeSource = {image.width, image.height};
    m_pSourceImage = engutil::qvCreateImageHeader(m_sizeSource, 8, image.channels);
    if (!m_pSourceImage) {
      APIReset();
      return E_OUTOFMEMORY;
    }
    if (engutil::qvSetImageData(m_pSourceImage, image.pixels, image.stride) != 0) {
      APIReset();
      return E_FAIL;
    }
    try {
      if (!InitializeModule(alpha, fScale)) {
        APIReset();
        return E_FAIL;
      }
    } catch (const std::bad_alloc&) {
      APIReset();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

HRESULT SoftMasking::Initialize(const KT_SplitImage&, const KT_AlphaImage&, float) { return E_FAIL; }

HRESULT SoftMasking::UnInitialize() {
  return BusyCall(m_csBusy, [&]() -> HRESULT {
    APIReset();
    return S_OK;
  });
}

void SoftMasking::ReleaseWorkspaceImages() {
  // The trimap's view is a header over the trimap once the workspace is
  // built, an image of its own while it is being built: releasing it as an
  // image frees its pixels only in the second case.
  for (QvImage** image : {&m_pWorkTrimapView, &m_pWorkTrimap, &m_pWorkStrokeMap, &m_pWorkForeground, &m_pWorkAlpha,
                          &m_pWorkImage})
    engutil::qvReleaseImage(image);
}

void SoftMasking::APIReset() {
  engutil::qvReleaseImageHeader(&m_pSourceImage);
  ReleaseWorkspaceImages();
  engutil::qvReleaseImage(&m_pSourceAlpha);
  engutil::qvReleaseImage(&m_pSampleImage);
  engutil::qvReleaseImage(&m_pSampleGray);
  engutil::qvReleaseImage(&m_pSampleTrimap);
  engutil::tq_FreeMem(m_pSampleIntegral);
  engutil::tq_FreeMem(m_pSampleSqIntegral);
  m_pSampleIntegral = nullptr;
  m_pSampleSqIntegral = nullptr;
  m_unknownIndexMap.Release();
  m_unknownPixels.clear();
  m_strokes.Release();
  m_bStrokeRefused = false;
  m_sizeSource = {0, 0};
  m_nState = 0;
}

bool SoftMasking::InitializeModule(const KT_AlphaImage& alpha, float scale) {
  try {
    ConstructQualityLevels();
    engutil::qvReleaseImage(&m_pSourceAlpha);
    m_pSourceAlpha = engutil::qvCreateImage(m_sizeSource, 8, 1);
    if (!m_pSourceAlpha) throw QvImageBadAlloc();
    ippiCopy_8u_C1R(alpha.pixels, alpha.stride, m_pSourceAlpha->imageData, m_pSourceAlpha->rowStride,
                    {m_sizeSource.width, m_sizeSource.height});
  } catch (const QvImageBadAlloc&) {
    return false;
  }
  const int level = GetQualityLevel(scale);
  if (level >= 0 && level < int(m_qualityLevels.size()))
    m_sizeWorkspace = {m_qualityLevels[size_t(level)].width, m_qualityLevels[size_t(level)].height};
  m_fLastRunTime = -1.0f;
  m_nLastUnknownCount = -1;
  m_nLastInvalidCount = -1;
  m_nState = 1;
  // Kept colours from a copy of at most 1000 pixels a side; without the
  // copies the earlier colours and flags stay.
  QvSize reduced = m_sizeSource;
  if (reduced.width > 1000 || reduced.height > 1000) {
    const float f = std::min(1000.0f / float(reduced.width), 1000.0f / float(reduced.height));
    reduced = {RoundHalfAway(float(reduced.width) * f), RoundHalfAway(float(reduced.height) * f)};
  }
  QvImage* image = engutil::qvCreateImage(reduced, 8, m_pSourceImage->channels);
  QvImage* reducedAlpha = engutil::qvCreateImage(reduced, 8, 1);
  if (image && reducedAlpha) {
    ippiMattingResize(m_pSourceImage, image);
    ippiMattingResize(m_pSourceAlpha, reducedAlpha);
    ConstructKeptSamples(image, reducedAlpha);
    m_bNoForeground = false;
    m_bNoBackground = false;
  }
  engutil::qvReleaseImage(&image);
  engutil::qvReleaseImage(&reducedAlpha);
  return true;
}

void SoftMasking::ConstructQualityLevels() {
  m_qualityLevels.clear();
  for (const float f : g_quality_levels) {
    QvSize size = m_sizeSource;
    if (f != 1.0f) {
      size.width = static_cast<int32_t>(std::ceil(static_cast<float>(m_sizeSource.width) * f));
      size.height = static_cast<int32_t>(std::ceil(static_cast<float>(m_sizeSource.height) * f));
    }
    if (!m_qualityLevels.empty() && m_qualityLevels.back().width == size.width &&
        m_qualityLevels.back().height == size.height) {
      m_qualityLevels.back().scale = f;
    } else {
      m_qualityLevels.push_back({f, size.width, size.height});
    }
  }
}

int SoftMasking::GetQualityLevel(const QvSize& size) const {
  for (size_t i = 0; i < m_qualityLevels.size(); ++i)
    if (m_qualityLevels[i].width >= size.width && m_qualityLevels[i].height >= size.height) return int(i);
  return int(m_qualityLevels.size());
}

int SoftMasking::GetQualityLevel(const float& scale) const {
  if (scale == 1.0f) return int(m_qualityLevels.size()) - 1;
  const QvSize wanted{std::max(1, RoundHalfAway(static_cast<float>(m_sizeSource.width) * scale)),
                      std::max(1, RoundHalfAway(static_cast<float>(m_sizeSource.height) * scale))};
  return GetQualityLevel(wanted);
}

bool SoftMasking::SetWorkspaceSizeByQualityLevel(int level) {
  if (level < 0 || level >= int(m_qualityLevels.size())) return false;
  m_sizeWorkspace = {m_qualityLevels[size_t(level)].width, m_qualityLevels[size_t(level)].height};
  return true;
}

bool SoftMasking::ChangeWorkspaceSize(const float& scale) {
  const int wanted = GetQualityLevel(scale);
  if (wanted == GetQualityLevel(m_sizeWorkspace)) return false;
  SetWorkspaceSizeByQualityLevel(wanted);
  return true;
}

float SoftMasking::GetWorkspaceScale() const { return compute_scale_ratio(m_sizeSource, m_sizeWorkspace); }

float SoftMasking::compute_scale_ratio(const QvSize& a, const QvSize& b) {
  if (a.width == b.width && a.height == b.height) return 1.0f;
  // Without a source size (before Initialize) the ratio would divide by 0.
  if (a.width <= 0 || a.height <= 0) return 0.0f;
  return std::min(static_cast<float>(b.width) / static_cast<float>(a.width),
                  static_cast<float>(b.height) / static_cast<float>(a.height));
}

float SoftMasking::FindProperScale(QvSize&) { return 1.0f; }

QvRect SoftMasking::ViewRoiToWorkspaceRoi(const float& scale, const QvRect& view) const {
  const int W = m_sizeWorkspace.width, H = m_sizeWorkspace.height;
  const float sx = static_cast<float>(m_sizeSource.width) * scale;
  const float sy = static_cast<float>(m_sizeSource.height) * scale;
  // No source or no scale: nothing of the workspace is in view.
  if (!(sx > 0.0f) || !(sy > 0.0f) || W <= 0 || H <= 0) return {0, 0, 0, 0};
  const float fx = static_cast<float>(W) / sx, fy = static_cast<float>(H) / sy;
  const int x = std::clamp(RoundHalfAway(static_cast<float>(view.x) * fx), 0, W - 1);
  const int y = std::clamp(RoundHalfAway(static_cast<float>(view.y) * fy), 0, H - 1);
  const int64_t right = std::max<int64_t>(0, std::min<int64_t>(W, int64_t{x} + RoundHalfAway(view.width * fx)));
  const int64_t bottom = std::max<int64_t>(0, std::min<int64_t>(H, int64_t{y} + RoundHalfAway(view.height * fy)));
  return {x, y, int32_t(std::max<int64_t>(0, right - x)), int32_t(std::max<int64_t>(0, bottom - y))};
}

namespace {

// The workspace region of `view` resized over the whole target; a target
// that receives nothing is left cleared rather than uninitialised.
void FillRegionToView(QvImage* source, QvImage* target, const QvRect& region) {
  if (!target || !target->imageData) return;
  std::fill_n(target->imageData, size_t(target->rowStride) * size_t(target->height), uint8_t{0});
  if (!source || region.width <= 0 || region.height <= 0) return;
  engutil::qvSetImageROI(source, region);
  SoftMasking::ippiMattingResize(source, target);
  engutil::qvResetImageROI(source);
}

}  // namespace

void SoftMasking::FillWorkspaceForegroundToView(QvImage* target, const float& scale, const QvRect& view) {
  FillRegionToView(m_pWorkForeground, target, ViewRoiToWorkspaceRoi(scale, view));
}

void SoftMasking::FillWorkspaceAlphaToView(QvImage* target, const float& scale, const QvRect& view) {
  FillRegionToView(m_pWorkAlpha, target, ViewRoiToWorkspaceRoi(scale, view));
}

}  // namespace VX_SELECTION_NS
