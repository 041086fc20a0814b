// Closing the outline, its read-outs and reset, and the filled mask. The
// read-outs work from the outline alone, so they answer before the first
// Initialize and after Uninitialize too.
#include <algorithm>
#include <cstring>

#include "platform/ImagePrimitives.h"
#include "engutil/morphology/MorphologyTool.h"
#include "selection/lasso/SmartLasso.h"
#include "selection/lasso/SmartLassoDump.h"

namespace kelto {

HRESULT SmartLasso::GetBoundaryLength(int& nLength) {
  return Locked([&]() -> HRESULT {
    int fixed = 0;
    m_boundaryManager.GetLength(fixed);
    nLength = fixed + static_cast<int>(m_vecUnfreezePath.size());
    return S_OK;
  });
}

HRESULT SmartLasso::GetBoundary(KT_Lasso_Point* path) {
  return Locked([&]() -> HRESULT {
    if (!path) return E_FAIL;
    int fixed = 0;
    m_boundaryManager.GetLength(fixed);
    m_boundaryManager.GetBoundary(path);
    KT_Lasso_Point* out = path + fixed;
    for (const QvPoint& p : m_vecUnfreezePath) *out++ = KT_Lasso_Point{p.x, p.y, false};
    return S_OK;
  });
}

HRESULT SmartLasso::IsClosed(bool& bClosed) {
  return Locked([&]() -> HRESULT {
    bClosed = m_boundaryManager.IsClosed();
    return S_OK;
  });
}

HRESULT SmartLasso::ClearSelection() {
  return Run([&] { Log<ClearSelectionRecord>(); },
             [&]() -> HRESULT {
               Clear();
               return S_OK;
             });
}

HRESULT SmartLasso::CloseBoundary() {
  return Run([&] { Log<CloseBoundaryRecord>(); },
             [&]() -> HRESULT {
               // The closing search needs the search maps a failed Initialize
               // released.
               if (!m_bImageReady || m_boundaryManager.IsClosed()) return E_FAIL;
               // From here the unfreeze path goes, whatever the outcome.
               struct Empty {
                 std::vector<QvPoint>& path;
                 ~Empty() { path.clear(); }
               } empty{m_vecUnfreezePath};
               if (m_boundaryManager.IsEmpty()) return E_FAIL;
               QvPoint f{0, 0}, e{0, 0};
               m_boundaryManager.GetBeginControlPoint(f);
               if (m_vecUnfreezePath.empty())
                 m_boundaryManager.GetEndControlPoint(e);
               else
                 e = m_vecUnfreezePath.back();
               std::vector<QvPoint> line;
               AppendStraightLine(line, f, e);
               // The closing search runs in a band three times as wide (at
               // most 100) around the straight way back.
               int r = 0;
               m_cursorPathMask.GetRadius(r);
               m_cursorPathMask.SetRadius(int(std::min<int64_t>(3 * int64_t(r), 100)));
               m_cursorPathMask.Reset(f, line);
               m_cursorPathMask.Update(e);
               m_cursorPathMask.SetRadius(r);
               std::vector<QvPoint> closing;
               ComputeBoundaryAutoDivide(closing, e, f, m_cursorPathMask.GetMaskRect(), &m_cursorPathMask.GetBits(),
                                         m_cursorPathMask.GetWidth());
               std::vector<QvPoint> last = m_vecUnfreezePath;
               last.insert(last.end(), closing.begin(), closing.end());
               m_boundaryManager.Close(last);
               return S_OK;
             });
}

HRESULT SmartLasso::EndSelection(KT_AlphaImage& mask) {
  return Locked([&]() -> HRESULT {
    // The selection ends here whatever the outcome.
    struct Reset {
      SmartLasso& self;
      ~Reset() { self.Clear(); }
    } reset{*this};
    // A stride below the width would make the clear and the copy write
    // past the caller's rows.
    if (!m_bImageReady || !mask.pixels || mask.width != m_szImage.width || mask.height != m_szImage.height ||
        mask.stride < mask.width || !m_boundaryManager.IsClosed() || m_boundaryManager.IsEmpty())
      return E_FAIL;
    // The working image or the fill's buffers that cannot be had leave the
    // mask unwritten: answered as memory, not as a filled mask.
    RegionManager region;
    return region.GetAlphaMap(mask.pixels, mask.stride, m_szImage, m_boundaryManager) ? S_OK : E_OUTOFMEMORY;
  });
}

QvImage* RegionManager::Allocate(const QvRect& region) {
  Release();
  m_rcRegion = region;
  const int64_t w = (int64_t(region.width) + 15) / 16 * 16, h = (int64_t(region.height) + 15) / 16 * 16;
  // An empty region has no image; sides past int would wrap the image size.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return nullptr;
  m_pRegionImage = engutil::qvCreateImage(QvSize{int32_t(w), int32_t(h)}, 8, 1);
  Clear();
  return m_pRegionImage;
}

void RegionManager::Release() { engutil::qvReleaseImage(&m_pRegionImage); }

void RegionManager::Clear() {
  if (m_pRegionImage)
    std::memset(m_pRegionImage->imageData, 0, size_t(m_pRegionImage->rowStride) * size_t(m_pRegionImage->height));
}

bool RegionManager::Convert(const BoundaryManager& outline) {
  if (!m_pRegionImage) return false;
  Clear();
  QvImage* image = m_pRegionImage;
  int n = 0;
  outline.GetLength(n);
  std::vector<KT_Lasso_Point> points(size_t(std::max(n, 0)));
  outline.GetBoundary(points.data());
  for (const KT_Lasso_Point& p : points) {
    const int64_t x = int64_t(p.x) - m_rcRegion.x, y = int64_t(p.y) - m_rcRegion.y;
    if (x < 0 || y < 0 || x >= image->width || y >= image->height) continue;
    image->imageData[y * image->rowStride + x] = 255;
  }
  engutil::MorphologyTool tool;
  tool.InitializeFillHole(image->width, image->height);
  return tool.FillHole(image->imageData, image->rowStride, 0x7FFFFFFF);
}

bool RegionManager::GetAlphaMap(unsigned char* pixels, int stride, const QvSize& image,
                                const BoundaryManager& outline) {
  if (!pixels) return false;
  QvRect region = outline.GetBoundaryBoundRectangle();
  // 64-bit: drag destinations are unchecked points.
  if (region.x < 0 || region.y < 0 || int64_t(image.width) < int64_t(region.x) + region.width ||
      int64_t(image.height) < int64_t(region.y) + region.height)
    region = QvRect{0, 0, image.width, image.height};
  if (!Allocate(region)) return false;
  if (!Convert(outline)) {
    Release();
    return false;
  }
  std::memset(pixels, 0, size_t(stride) * size_t(image.height));
  if (region.width > 0 && region.height > 0)
    ippiCopy_8u_C1R(m_pRegionImage->imageData, m_pRegionImage->rowStride,
                    pixels + int64_t(region.y) * stride + region.x, stride, IppiSize{region.width, region.height});
  Release();
  return true;
}

}  // namespace kelto
