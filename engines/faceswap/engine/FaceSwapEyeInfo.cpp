// The eyes of a single grey face image: the face normalised by its fitted
// eye points, the eye detector run on the normalised face's top-left
// quarter, and the records and the normalised image handed to the host.
#include <algorithm>
#include <cstring>
#include <vector>

#include "faceswap/engine/FaceSwap.h"
#include "faceswap/engine/FaceSwapAlignShared.h"

namespace yoska {

HRESULT FaceSwap::DetectEyeInfoCount(YK_Image image, int& first, int& second, int& third) {
  first = second = third = 0;
  // An empty image has no face to normalise and no header to wrap it in.
  if (image.width <= 0 || image.height <= 0) return E_FAIL;
  engutil::QvImagePtr header(engutil::qvCreateImageHeader(QvSize{image.width, image.height}, 8, 1));
  if (!header || !InputYKImageToQvImage(image, header.get())) return E_FAIL;

  // The patch fills the top-left 96 x 96 pixels; the rest is cleared, as
  // the whole image goes to the host later. A face too small for the patch
  // leaves it all cleared, and no eye is found on it.
  engutil::QvImagePtr normalised = align_detail::NewImage(image.width, image.height, 1);
  // Without the normalised image (or the quarter below) there is nothing to search.
  if (!normalised) return E_FAIL;
  std::memset(normalised->imageData, 0, size_t(normalised->rowStride) * size_t(normalised->height));
  std::vector<BoostEye> eyes;
  if (AlignFaceImage(header.get(), normalised.get())) {
    engutil::QvImagePtr quarter = align_detail::NewImage(image.width / 2, image.height / 2, 1);
    if (!quarter) return E_FAIL;
    for (int y = 0; y < quarter->height; ++y)
      std::memcpy(quarter->imageData + ptrdiff_t(y) * quarter->rowStride,
                  normalised->imageData + ptrdiff_t(y) * normalised->rowStride, size_t(quarter->width));
    BoostEyeDetector detector;
    detector.DetectGreyImage(eyes, quarter.get());
  }
  m_vecEyes = std::move(eyes);
  qvReleaseImage(&m_pEyeImage);
  m_pEyeImage = normalised.release();
  first = int(m_vecEyes.size());
  second = m_pEyeImage->width;
  third = m_pEyeImage->height;
  return S_OK;
}

HRESULT FaceSwap::GetEyeInfos(FS_EyeInfo* infos, int count, YK_Image image) {
  if (!infos) return E_FAIL;
  // No more records than there are eyes: a larger count writes only those.
  const size_t n = count > 0 ? std::min(size_t(count), m_vecEyes.size()) : 0;
  for (size_t i = 0; i < n; ++i) infos[i] = FS_EyeInfo{m_vecEyes[i].nNeighbors, ykRect(m_vecEyes[i].rect)};
  if (m_pEyeImage && image.pixels) {
    // The host's image must be of the normalised image's size.
    engutil::QvImagePtr header(
        engutil::qvCreateImageHeader(QvSize{m_pEyeImage->width, m_pEyeImage->height}, 8, 1));
    if (header && InputYKImageToQvImage(image, header.get()))
      for (int y = 0; y < m_pEyeImage->height; ++y)
        std::memcpy(header->imageData + ptrdiff_t(y) * header->rowStride,
                    m_pEyeImage->imageData + ptrdiff_t(y) * m_pEyeImage->rowStride, size_t(m_pEyeImage->width));
    qvReleaseImage(&m_pEyeImage);
  }
  return S_OK;
}

}  // namespace yoska
