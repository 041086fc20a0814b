// Pasting a warped candidate into the composite through its alpha mask, the
// composite's face list after a paste, and the preview copies of the images.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engutil/core/Common.h"
#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/image/ManagedImage.h"
#include "faceswap/engine/FaceSwap.h"
#include "faceswap/models/imagealignment/AffineTransform.h"

namespace yoska {

namespace {

bool IsImage8u(const QvImage* image, int channels, int width, int height) {
  return image && image->imageData && image->depth == 8 && image->channels == channels && image->width == width &&
         image->height == height;
}

bool IsInside(const QvRect& r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.width <= width - r.x && r.height <= height - r.y;
}

// A face rectangle reaching nowhere past the image (sizes may be 0).
bool WithinImage(const QvRect& r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= width && int64_t(r.y) + r.height <= height;
}

unsigned char* PixelAt(const QvImage* image, const QvRect& rect) {
  return image->imageData + ptrdiff_t(rect.y) * image->rowStride + ptrdiff_t(rect.x) * image->channels;
}

// A zeroed 8-bit image with `from`'s pixels inside `rect` copied to (dx, dy).
QvImage* ZeroedCopy(const QvImage* from, const QvRect& rect, int width, int height, int dx, int dy) {
  QvImage* to = engutil::qvCreateImage(QvSize{width, height}, 8, from->channels);
  if (!to) return nullptr;
  std::memset(to->imageData, 0, size_t(to->rowStride) * size_t(height));
  const size_t rowBytes = size_t(rect.width) * size_t(from->channels);
  const unsigned char* src = PixelAt(from, rect);
  for (int y = 0; y < rect.height; ++y)
    std::memcpy(to->imageData + ptrdiff_t(dy + y) * to->rowStride + ptrdiff_t(dx) * to->channels,
                src + ptrdiff_t(y) * from->rowStride, rowBytes);
  return to;
}

}  // namespace

CloneImage FaceSwap::QvImageToCloneImage(const QvImage* image, const QvRect& rect) {
  const RECT area{0, 0, rect.width, rect.height};
  return CloneImage{area, area, image->rowStride, 0, PixelAt(image, rect)};
}

CloneMask FaceSwap::QvImageToCloneMask(const QvImage* image, const QvRect& rect) {
  return CloneMask{RECT{0, 0, rect.width, rect.height}, image->rowStride, PixelAt(image, rect)};
}

void FaceSwap::CompositeImageByMask(const QvImage* source, const QvImage* sourceValid, QvImage* composite,
                                    const QvImage* blendMask, const QvRect& roi, ImageEqualizationMode& mode,
                                    ImageCompositeMode compositeMode, const QvRect* sourceFace,
                                    const QvRect* compositeFace) {
  // The callers promise these; a paste that would read or write past an
  // image does nothing instead.
  if (!source) return;
  const int width = source->width, height = source->height;
  if (!IsImage8u(source, 3, width, height) || !IsImage8u(sourceValid, 1, width, height) ||
      !IsImage8u(composite, 3, width, height) || !IsImage8u(blendMask, 1, width, height) ||
      !IsInside(roi, width, height))
    return;

  // The clone's whole image is roi with a one-pixel rim (where the image
  // has room for it); the rim of the work copies stays 0.
  const QvRect e = engutil::qvEnlargeROI(roi, QvSize{width, height}, 1, 1, 1, 1, false);
  const int w = e.width, h = e.height, dx = roi.x - e.x, dy = roi.y - e.y;
  engutil::QvImagePtr work(ZeroedCopy(source, roi, w, h, dx, dy));
  engutil::QvImagePtr workMask(ZeroedCopy(sourceValid, roi, w, h, dx, dy));
  // Without the work copies there is nothing to paste from: the composite stays.
  if (!work || !workMask) return;
  const unsigned char* compositeAtE = PixelAt(composite, e);
  const IppiSize size{w, h};
  const float difference = ComputeAverageDifference(work->imageData, work->rowStride, compositeAtE,
                                                    composite->rowStride, workMask->imageData, workMask->rowStride,
                                                    size);

  if (mode == EQUALIZATION_APPLY || mode == EQUALIZATION_AUTO) {
    engutil::QvImagePtr planes[6];
    for (auto& p : planes) {
      p.reset(engutil::qvCreateImage(QvSize{w, h}, 8, 1));
      // A plane that cannot be had: no paste rather than one of half-equalised pixels.
      if (!p) return;
    }
    // Planes of one size share one step.
    const int step = planes[0]->rowStride;
    Ipp8u* const workPlanes[3] = {planes[0]->imageData, planes[1]->imageData, planes[2]->imageData};
    Ipp8u* const compositePlanes[3] = {planes[3]->imageData, planes[4]->imageData, planes[5]->imageData};
    ippiCopy_8u_C3P3R(work->imageData, work->rowStride, workPlanes, step, size);
    ippiCopy_8u_C3P3R(compositeAtE, composite->rowStride, compositePlanes, step, size);
    uint8_t tables[3][256];
    for (int c = 0; c < 3; ++c) {
      // A mask of no 255 pixel writes no table: the identity remaps nothing,
      // where an unwritten table would be read uninitialised.
      for (int i = 0; i < 256; ++i) tables[c][i] = uint8_t(i);
      ComputeEqualizeMatchTable(planes[c].get(), planes[3 + c].get(), workMask->imageData, workMask->rowStride,
                                tables[c], 1.5f, 2.0f / 3.0f);
    }
    RegularizeMatchTable(tables[0], tables[1], tables[2]);
    for (int c = 0; c < 3; ++c)
      EqualizeImageByMatchTable(planes[c].get(), workMask->imageData, workMask->rowStride, tables[c]);
    ippiCopy_8u_P3C3R(workPlanes, step, work->imageData, work->rowStride, size);
  }
  workMask.reset();

  bool equalized = mode == EQUALIZATION_APPLY;
  if (mode == EQUALIZATION_AUTO) {
    equalized = true;
    if (sourceFace && compositeFace) {
      const QvRect face{sourceFace->x - e.x, sourceFace->y - e.y, sourceFace->width, sourceFace->height};
      equalized = IsEqualizedFaceFeasible(work.get(), face, composite, *compositeFace, compositeMode, difference);
    }
    mode = equalized ? EQUALIZATION_APPLY : EQUALIZATION_NONE;
  }

  m_MeanValueClone.SetImageSize(w, h);
  const CloneImage from =
      equalized ? QvImageToCloneImage(work.get(), QvRect{0, 0, w, h}) : QvImageToCloneImage(source, e);
  m_MeanValueClone.ProcessMeanValueCloneBGRInnerContour(from, QvImageToCloneImage(composite, e),
                                                        QvImageToCloneMask(blendMask, e), MVC_BLEND_FAST);
  m_MeanValueClone.ReleaseBuffer();
}

void FaceSwap::RestoreCompositeFaces(int compositeImageId, QvImage* workingImage, int groupFaceId,
                                     const std::vector<int32_t>& candidateImageFaces,
                                     const float* candidateToComposite, int replacedFaceIndex, int pastedFaceIndex) {
  int imageIndex = -1;
  // A missing homography would be read through null, as a missing image would.
  if (!workingImage || !candidateToComposite || !ImageIdToImageIndex(compositeImageId, imageIndex)) return;
  std::vector<FaceInfo>& faces = m_nWorkingSize ? m_vecFaces : m_vecPreviewFaces;
  const int width = workingImage->width, height = workingImage->height;

  for (size_t k = m_vecCompositeFaces.size(); k-- > 0;) {
    const int index = m_vecCompositeFaces[k];
    // An index that names no face is dropped like a face outside.
    const bool gone = index == replacedFaceIndex || index < 0 || size_t(index) >= faces.size() ||
                      !WithinImage(faces[size_t(index)].rcFace, width, height);
    if (gone) m_vecCompositeFaces.erase(m_vecCompositeFaces.begin() + ptrdiff_t(k));
  }

  // A pasted index outside the face list would be read past it.
  if (pastedFaceIndex < 0 || size_t(pastedFaceIndex) >= faces.size() ||
      std::find(candidateImageFaces.begin(), candidateImageFaces.end(), pastedFaceIndex) == candidateImageFaces.end())
    return;
  FaceInfo face = faces[size_t(pastedFaceIndex)];
  face.nFaceId = GenerateFaceId();
  QvRect mapped{0, 0, 0, 0};
  AffineTransform::Transform(face.rcFace, candidateToComposite, mapped);
  const int left = std::max(mapped.x, 0), top = std::max(mapped.y, 0);
  const int right = int(std::min<int64_t>(int64_t(mapped.x) + mapped.width, width));
  const int bottom = int(std::min<int64_t>(int64_t(mapped.y) + mapped.height, height));
  face.rcFace = QvRect{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
  face.nImageId = compositeImageId;
  face.nGroupFaceId = groupFaceId;
  for (QvPoint2D32f& p : face.ptFeature) AffineTransform::Transform(QvPoint2D32f(p), candidateToComposite, p);
  // The group face is looked up by its id, which stays right should ids
  // and list indices ever part.
  int groupIndex = -1;
  face.vecCorrespondFaceIds.clear();
  if (FaceIdToFaceIndex(groupFaceId, groupIndex) && size_t(groupIndex) < faces.size())
    face.vecCorrespondFaceIds = faces[size_t(groupIndex)].vecCorrespondFaceIds;

  if (m_nWorkingSize) {
    m_vecFaces.push_back(face);
    m_vecPreviewFaces.push_back(face);
  } else {
    m_vecPreviewFaces.push_back(face);
    const ImageInfo& image = m_vecImages[size_t(imageIndex)];
    RescaleFace(face, QvRect{0, 0, image.nWidth, image.nHeight});
    m_vecFaces.push_back(face);
  }
  m_vecCompositeFaces.push_back(int32_t(faces.size() - 1));
}

void FaceSwap::CacheBlendingImage(int imageIndex, QvImage* fullImage) {
  // An index outside the session would be read past the image list.
  if (imageIndex < 0 || size_t(imageIndex) >= m_vecImages.size()) return;
  ImageInfo& image = m_vecImages[size_t(imageIndex)];
  int width = image.nWidth, height = image.nHeight;
  engutil::tq_NeedScale(width, height, m_nPreviewMaxSize, m_nPreviewMaxSize);
  if (image.pPreviewImage && image.pPreviewImage->width == width && image.pPreviewImage->height == height) return;
  qvReleaseImage(&image.pPreviewImage);

  QvImage* fetched = nullptr;
  if (!fullImage) {
    if (!RequestImage(image.strPath.c_str(), fetched)) return;
    fullImage = fetched;
  }
  engutil::QvImagePtr held(fetched);
  engutil::QvImagePtr preview(width > 0 && height > 0 ? engutil::qvCreateImage(QvSize{width, height}, 8, 3) : nullptr);
  if (preview && engutil::ippiResize(fullImage, preview.get(), IPPI_INTER_SUPER) == 0)
    image.pPreviewImage = preview.release();
}

}  // namespace yoska
