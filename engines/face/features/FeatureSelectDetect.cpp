// The analysis of one photo's faces: the rules applied to detected faces
// (importance, squaring and fitting), the turns between the stored and the
// upright pixel grid, the range checks and the canvas geometry.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "face/features/FeatureSelect.h"

namespace face {
inline namespace VX_FACE_NS {

bool IsNeedToDoRotateImage(FS_Decision decision) {
  return decision == FS_FROM_METADATA || decision == FS_OTHER || decision == FS_FROM_CACHE ||
         decision == FS_FROM_HOST;
}

void CFeatureSelect::IdentifyUnimportantFace(std::vector<FR_Face>& faces, const TqImage* image) {
  if (!image || faces.empty()) return;
  const int W = image->width, H = image->height;
  const float A = static_cast<float>(W) * static_cast<float>(H);
  float M = 0;
  for (const FR_Face& f : faces) M = std::max(M, static_cast<float>(f.width) * static_cast<float>(f.height));
  const size_t n = faces.size();
  auto area = [](const FR_Face& f) { return static_cast<float>(f.width) * static_cast<float>(f.height); };
  // Rule 1: among two to five faces, the tiny ones.
  if (n >= 2 && n <= 5) {
    for (FR_Face& f : faces) {
      if (area(f) / A < 0.0015f) f.importance = 0;
    }
  }
  // Rule 2: small faces outside the central box.
  const int left = W / 7, right = W - W / 7, top = H / 7, bottom = H - H / 7;
  for (FR_Face& f : faces) {
    if (!f.importance) continue;
    const bool overlaps = std::max(f.x, left) < std::min(f.x + f.width, right) &&
                          std::max(f.y, top) < std::min(f.y + f.height, bottom);
    const float a = area(f);
    if (!overlaps && M / a > 2.0f && a / A < 0.005f) f.importance = 0;
  }
  // Rule 3: small faces beside a much larger one.
  for (FR_Face& f : faces) {
    if (!f.importance) continue;
    const float a = area(f);
    if (M / a > 6.0f && a / A < 0.005f) f.importance = 0;
  }
}

void CFeatureSelect::AlignFaceRects(std::vector<FR_Face>& faces, float scale, int photoWidth, int photoHeight) {
  for (FR_Face& f : faces) {
    f.x = static_cast<int32_t>(static_cast<float>(f.x) * scale);
    f.y = static_cast<int32_t>(static_cast<float>(f.y) * scale);
    f.width = static_cast<int32_t>(static_cast<float>(f.width) * scale);
    f.height = static_cast<int32_t>(static_cast<float>(f.height) * scale);
    const int32_t side = (std::max(f.width, f.height) + 3) & ~3;
    f.width = side;
    f.height = side;
    if (f.x + side >= photoWidth) {
      f.x = photoWidth - side - 1;
      if (f.x < 0) {
        f.x = 0;
        f.width = photoWidth;
      }
    }
    if (f.y + side >= photoHeight) {
      f.y = photoHeight - side - 1;
      if (f.y < 0) {
        f.y = 0;
        f.height = photoHeight;
      }
    }
  }
}

void CFeatureSelect::SrcFaceRectsToOrientedFaceRects(std::vector<FR_Face>& faces, int orientation, int width,
                                                     int height) {
  if (orientation != 6 && orientation != 8) return;
  for (FR_Face& f : faces) {
    const FR_Face s = f;
    if (orientation == 6) {
      f.x = height - s.y - s.height;
      f.y = s.x;
    } else {
      f.x = s.y;
      f.y = width - s.x - s.width;
    }
    f.width = s.height;
    f.height = s.width;
  }
}

void CFeatureSelect::OrientedFaceRectsToSrcFaceRects(std::vector<FR_Face>& faces, int orientation, int width,
                                                     int height) {
  if (orientation != 6 && orientation != 8) return;
  for (FR_Face& f : faces) {
    const FR_Face s = f;
    if (orientation == 6) {
      f.x = s.y;
      f.y = width - s.x - s.width;
    } else {
      f.x = height - s.y - s.height;
      f.y = s.x;
    }
    f.width = s.height;
    f.height = s.width;
  }
}

bool CFeatureSelect::IsDataOutOfRange(const TqRect& r, int width, int height) {
  return r.width == 0 || r.height == 0 || r.x < 0 || int64_t{r.x} + r.width >= width || r.y < 0 ||
         int64_t{r.y} + r.height >= height;
}

bool CFeatureSelect::IsDataOutOfRange(const std::vector<FR_Face>& faces, int width, int height) {
  for (const FR_Face& f : faces) {
    if (IsDataOutOfRange(TqRect{f.x, f.y, f.width, f.height}, width, height)) return true;
  }
  return false;
}

void CFeatureSelect::GetRotateImageParam(TqSize size, float angle, TqSize& canvas, double& xShift,
                                         double& yShift) {
  canvas = TqSize{0, 0};
  xShift = 0;
  yShift = 0;
  ippiGetEnlargeRotateCenterInfo(canvas, xShift, yShift, TqRect{0, 0, size.width, size.height}, angle,
                                 static_cast<float>(size.width / 2), static_cast<float>(size.height / 2));
}

namespace featuredetect {

inline float Seconds(clock_t start) { return float(clock() - start) / 1000000.0f; }

struct HeaderDeleter {
  void operator()(TqImage* image) const { TqReleaseImageHeader(&image); }
};
using Header = std::unique_ptr<TqImage, HeaderDeleter>;

// An 8-bit one-channel image of `size` over the work buffer (grown when
// needed); null when either cannot be had.
Header GreyOnBuffer(TqSmartPtr<unsigned char>& buffer, TqSize size) {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  const int64_t stride = (int64_t{size.width} + 3) & ~int64_t{3};
  const int64_t bytes = stride * size.height;
  if (bytes > kMaxPhotoBytes || !buffer.Reserve(static_cast<uint64_t>(bytes))) return nullptr;
  Header image(TqCreateImageHeader(size, 8, 1));
  if (!image || !TqSetImageData(image.get(), buffer.get(), static_cast<int>(stride))) return nullptr;
  return image;
}

// Drops the faces (and their tags, when there is one per face) that do not
// lie inside the photo: stored rectangles can be anything.
void DropOutOfRange(std::vector<FR_Face>& faces, std::vector<AuxTagInfo>& tags, int width, int height) {
  const bool paired = tags.size() == faces.size();
  size_t kept = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (CFeatureSelect::IsDataOutOfRange(TqRect{faces[i].x, faces[i].y, faces[i].width, faces[i].height},
                                         width, height)) {
      continue;
    }
    faces[kept] = faces[i];
    if (paired) tags[kept] = tags[i];
    ++kept;
  }
  faces.resize(kept);
  if (paired) tags.resize(kept);
}

}  // namespace featuredetect

float CFeatureSelect::DetectionSize(int width, int height, TqSize& size) {
  int dw = width, dh = height;
  if (!engutil::tq_NeedScale(dw, dh, kDetectSide, kDetectSide)) {
    size = TqSize{width, height};
    return 1.0f;
  }
  size = TqSize{dw, dh};
  return static_cast<float>(width) / static_cast<float>(dw);
}

int64_t CFeatureSelect::MostFaces(TqSize detection) {
  const int64_t side = BoostFaceDetector::kSmallestFace;
  if (detection.width <= 0 || detection.height <= 0) return 0;
  return std::min(kMostFaces, (detection.width / side) * (detection.height / side));
}

bool CFeatureSelect::CachedFacesFit(const std::vector<FR_Face>& faces, int width, int height, TqSize detection) {
  return static_cast<int64_t>(faces.size()) <= MostFaces(detection) && !IsDataOutOfRange(faces, width, height);
}

void CFeatureSelect::DetectFace(std::vector<FR_Face>& faces, TqImage* detectionImage, float scale, int photoWidth,
                                int photoHeight) {
  if (!detectionImage) return;
  faces.clear();
  std::vector<BoostFace> found;
  m_Detector.DetectGreyImage(found, detectionImage);
  for (const BoostFace& b : found) {
    FR_Face f;
    f.x = b.rect.x;
    f.y = b.rect.y;
    f.width = b.rect.width;
    f.height = b.rect.height;
    f.rx = b.rotatedRect.x;
    f.ry = b.rotatedRect.y;
    f.rwidth = b.rotatedRect.width;
    f.rheight = b.rotatedRect.height;
    f.neighbor = b.nNeighbors;
    const int index = b.nOrientation * 6 + b.nPose;
    f.pose = index >= 0 && index < 18 ? BoostPoseToFRFacePoseTable[index] : 0;
    f.importance = 1;
    faces.push_back(f);
  }
  IdentifyUnimportantFace(faces, detectionImage);
  AlignFaceRects(faces, scale, photoWidth, photoHeight);
}

int32_t CFeatureSelect::DetectFeatures(FR_PhotoItem& item, int& faceCount, TqImage* image) {
  Clear();
  m_fResizeTime = 0;
  m_fDetectTime = 0;
  if (!image) return 0;
  const int W = image->width, H = image->height;
  const bool turned = item.orientation == 6 || item.orientation == 8;
  const int storedW = turned ? H : W, storedH = turned ? W : H;

  featuredetect::Header grey = featuredetect::GreyOnBuffer(m_GreyBuffer, TqSize{W, H});
  if (!grey || ippiBGRToGray(image, grey.get()) != 0) return 0;

  clock_t clockStart = clock();
  featuredetect::Header small;
  TqImage* detection = grey.get();
  TqSize detectSize{};
  const float scale = DetectionSize(W, H, detectSize);
  if (detectSize.width != W || detectSize.height != H) {
    small = featuredetect::GreyOnBuffer(m_DetectBuffer, detectSize);
    if (!small || ippiResize(grey.get(), small.get(), engutil::kResizeLinear) != 0) return 0;
    detection = small.get();
  }
  m_fResizeTime = featuredetect::Seconds(clockStart);

  clockStart = clock();
  FS_Decision decision = FS_UNDECIDED;
  std::vector<FR_Face>& faces = m_Faces;
  std::vector<AuxTagInfo>& tags = m_Tags;

  // Step 5: the host's faces, all of them or none.
  if (RetrieveFaceFromAP(item.path.c_str(), faces, tags) && !faces.empty()) {
    SrcFaceRectsToOrientedFaceRects(faces, item.orientation, storedW, storedH);
    decision = FS_FROM_HOST;
    if (IsDataOutOfRange(faces, W, H)) {
      faces.clear();
      tags.clear();
      decision = FS_UNDECIDED;
    }
  } else {
    faces.clear();
    tags.clear();
  }

  auto detect = [&] {
    DetectFace(faces, detection, scale, W, H);
    tags.assign(faces.size(), AuxTagInfo{});
    decision = FS_DETECTED;
  };
  std::string hash;
  bool cacheMissed = false;
  if (decision == FS_UNDECIDED && m_bEmbedRead) {
    decision = FS_DETECTED;
    bool fromMetadata = false;
    if (!item.is_callback && !m_bReDetect) {
      TqSize canvas{};
      double xs = 0, ys = 0;
      GetRotateImageParam(TqSize{detection->width, detection->height}, 30.0f, canvas, xs, ys);
      if (RetrievesFaceFromXmpTag(item.path.c_str(), faces, tags, item.width, item.height, canvas.width,
                                  canvas.height)) {
        SrcFaceRectsToOrientedFaceRects(faces, item.orientation, storedW, storedH);
        // A stored region outside the photo cannot be extracted, and its
        // failure would drop every face of the photo: it alone is dropped.
        featuredetect::DropOutOfRange(faces, tags, W, H);
        decision = FS_FROM_METADATA;
        fromMetadata = true;
      }
    }
    if (!fromMetadata) detect();
  } else if (decision == FS_UNDECIDED) {
    // An unreadable file has no hash: it is neither looked up nor stored,
    // so such files never share cached faces.
    // A cached list the detector could not have given this photo (more
    // faces than it holds, a face outside it) is a miss: the photo is
    // detected afresh and its new list replaces the cached one.
    hash = md5_file_hash(m_MD5, item.path.c_str());
    const bool hit = !hash.empty() && query_from_cache(faces, hash);
    if (hit) SrcFaceRectsToOrientedFaceRects(faces, item.orientation, storedW, storedH);
    if (hit && CachedFacesFit(faces, W, H, detectSize)) {
      decision = FS_FROM_CACHE;
    } else {
      faces.clear();
      cacheMissed = !hash.empty();
      DetectFace(faces, detection, scale, W, H);
      decision = FS_DETECTED;
    }
  }
  m_fDetectTime = featuredetect::Seconds(clockStart);

  // Steps 9 to 11: one LBP and one descriptor set per face.
  bool rotated = false;
  for (const FR_Face& f : faces) {
    m_LBPs.push_back(std::make_unique<CLBP>());
    m_SIFTs.push_back(std::make_unique<FaceSIFT>());
    rotated = rotated || f.pose == 2 || f.pose == 3;
  }
  int32_t result = 1;
  featuredetect::Header built[2];
  const TqImage* canvases[2] = {nullptr, nullptr};
  TqSize canvasSize{0, 0};
  if (rotated) {
    if (IsNeedToDoRotateImage(decision)) {
      const float angles[2] = {30.0f, -30.0f};
      for (int i = 0; i < 2 && result; ++i) {
        TqSize size{};
        double xs = 0, ys = 0;
        GetRotateImageParam(TqSize{detection->width, detection->height}, angles[i], size, xs, ys);
        built[i] = featuredetect::GreyOnBuffer(m_RotatedBuffer[i], size);
        if (!built[i]) {
          result = 0;
          break;
        }
        memset(built[i]->imageData, 0, static_cast<size_t>(int64_t{built[i]->rowStride} * size.height));
        ippiRotate(detection, built[i].get(), angles[i], xs, ys);
        canvases[i] = built[i].get();
        canvasSize = size;
      }
    } else {
      canvases[0] = m_Detector.RotatedImage(engutil::kOrientationPlus);
      canvases[1] = m_Detector.RotatedImage(engutil::kOrientationMinus);
      if (canvases[0]) canvasSize = TqSize{canvases[0]->width, canvases[0]->height};
    }
  }
  for (size_t i = 0; i < faces.size() && result; ++i) {
    const FR_Face& f = faces[i];
    TqRect rect{f.x, f.y, f.width, f.height};
    TqImage* source = grey.get();
    const TqImage* canvas = f.pose == 3 ? canvases[0] : f.pose == 2 ? canvases[1] : nullptr;
    const TqRect turnedRect{f.rx, f.ry, f.rwidth, f.rheight};
    if (canvas && !IsDataOutOfRange(turnedRect, canvas->width, canvas->height)) {
      rect = turnedRect;
      // The extraction reads the canvas and leaves it as it was.
      source = const_cast<TqImage*>(canvas);
    }
    result = ExtractFaceFeatures(m_LBPs[i].get(), m_SIFTs[i].get(), rect, f.pose, source) == 1 ? 1 : 0;
  }

  // Steps 12 and 13: back to the stored grid, and written back.
  OrientedFaceRectsToSrcFaceRects(faces, item.orientation, W, H);
  if (result == 1) {
    if (m_bEmbedWrite) {
      if (!item.is_callback && (decision == FS_DETECTED || decision == FS_OTHER)) {
        EmbedFaceIntoXmpTag(item.path.c_str(), faces, tags, item.width, item.height, canvasSize.width,
                            canvasSize.height);
      }
    } else if (decision == FS_DETECTED && cacheMissed) {
      insert_into_cache(faces, hash);
    }
  }
  if (result != 1) Clear();
  faceCount = static_cast<int>(m_Faces.size());
  return result;
}

TqRect CFeatureSelect::OrientedRect(const TqRect& rect, int orientation, int width, int height) {
  if (orientation == 8) return TqRect{rect.y, height - rect.x - rect.width, rect.height, rect.width};
  if (orientation == 6) return TqRect{width - rect.y - rect.height, rect.x, rect.height, rect.width};
  return rect;
}

void CFeatureSelect::CalcFaceFeatureByRect(TqRect& rect, FR_PhotoItem& item) {
  TqSmartPtr<unsigned char> buffer;
  int W = 0, H = 0;
  if (LoadPhotoAndTime(item, buffer, W, H)) {
    featuredetect::Header image(TqCreateImageHeader(TqSize{W, H}, 8, 3));
    if (image && TqSetImageData(image.get(), buffer.get(), static_cast<int>(PackedBGRStride(W)))) {
      TqRect turned = OrientedRect(rect, item.orientation, W, H);
      CalcFaceFeatureByRect(turned, item, image.get());
      return;
    }
  }
  // Not loaded: one zeroed histogram and an empty descriptor set.
  Clear();
  auto lbp = std::make_unique<CLBP>();
  lbp->SetSize(96, 96);
  lbp->AllocBuffer();
  lbp->ZeroBuffer();
  m_LBPs.push_back(std::move(lbp));
  m_SIFTs.push_back(std::make_unique<FaceSIFT>());
}

void CFeatureSelect::CalcFaceFeatureByRect(TqRect& rect, const FR_PhotoItem& item, TqImage* image) {
  Clear();
  m_LBPs.push_back(std::make_unique<CLBP>());
  m_SIFTs.push_back(std::make_unique<FaceSIFT>());
  m_Faces.push_back(FR_Face{});
  if (!image) return;
  struct ImageDeleter {
    void operator()(TqImage* p) const { TqReleaseImage(&p); }
  };
  std::unique_ptr<TqImage, ImageDeleter> grey(TqCreateImage(TqSize{image->width, image->height}, 8, 1));
  if (!grey || ippiBGRToGray(image, grey.get()) != 0) return;
  ExtractFaceFeatures(m_LBPs.back().get(), m_SIFTs.back().get(), rect, 1, grey.get());
}

uint32_t CFeatureSelect::GetCheckSumValue(const TqImage* image) {
  if (!image || image->width <= 0 || image->height <= 0 || !image->imageData) return 0;
  const int64_t pixels = int64_t{image->width} * image->height;
  const int64_t step = pixels / 100000 > 0 ? pixels / 100000 : 1;
  const int64_t channels = image->channels > 0 ? image->channels : 1;
  uint32_t sum = 0;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(image->imageData) + int64_t{y} * image->rowStride;
    for (int64_t x = 0; x < image->width; x += step) sum += row[x * channels];
  }
  return sum;
}

}  // namespace VX_FACE_NS
}  // namespace face
