#include "face/features/FeatureSelect.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>

#include "platform/ExifProperties.h"
#include "face/base/EngineServices.h"
#include "face/base/HostCallbacks.h"
#include "platform/PngJpeg.h"

namespace face {
inline namespace VX_FACE_NS {

namespace {

// The file name's extension as the JPEG test reads it: from the last "." of
// the part after the last "/" or "\", case as written.
bool HasJpegExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return false;
  const std::string ext = path.substr(dot);
  return ext == ".jpg" || ext == ".JPG" || ext == ".jpeg" || ext == ".JPEG";
}

// The day code of an EXIF date "YYYY:MM:DD HH:MM:SS"; -1 when it does not
// parse, is all zero or lies outside 1980 ... 2100.
int32_t ExifDayCode(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%04d:%02d:%02d %02d:%02d:%02d", &year, &month, &day, &hour, &minute,
                  &second) != 6)
    return -1;
  if (year == 0 && month == 0 && day == 0) return -1;
  if (year < 1980 || year > 2100) return -1;
  return DayCode(year, month, day);
}

// The file's bytes; false when it cannot be read or is beyond `limit`.
bool ReadFileBytes(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size <= 0 || uint64_t(size) > limit) return false;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  in.seekg(0);
  return bool(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

}  // namespace

CFeatureSelect::CFeatureSelect() { Construct(); }

CFeatureSelect::CFeatureSelect(const std::string& cascadePath) : m_Detector(cascadePath) { Construct(); }

void CFeatureSelect::Construct() {
  // The members above hold their empty states; the tables are what can
  // run out of memory.
  try {
    m_Gaussian.emplace(6, 0.65f, 1.2599207f);
    m_BlockStructure.SetupBlockStructure();
    m_bUsable = true;
  } catch (const std::bad_alloc&) {
    m_Gaussian.reset();
    m_bUsable = false;
  }
  InitFaceEmbedInterfaces();
  if (m_pFaceEmbed == nullptr || m_pFaceEmbedEx == nullptr) m_bUsable = false;
}

CFeatureSelect::~CFeatureSelect() {
  FreeResource();
  UnInitFaceEmbedInterfaces();
}

int32_t CFeatureSelect::AllocateResource() {
  bool ok = m_bUsable && m_DetectBuffer.Reserve(kDetectBytes) && m_FaceBuffer.Reserve(kFaceBytes) &&
            m_ExtractBuffer[0].Reserve(kFaceBytes) && m_Aligner.AllocateResources();
  if (ok) {
    try {
      m_GradientMap.Release();
      m_GradientMap.SetSize(kGradientSide, kGradientSide);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ok = ok && AllocateSIFTExtractionBuffers() == 1;
  if (ok) return 1;
  FreeResource();
  return 0;
}

void CFeatureSelect::FreeResource() {
  Clear();
  m_GreyBuffer.Free();
  m_DetectBuffer.Free();
  for (auto& b : m_RotatedBuffer) b.Free();
  m_FaceBuffer.Free();
  for (auto& b : m_ExtractBuffer) b.Free();
  m_BlobBuffer.Free();
  m_GradientMap.Release();
  m_Detector.FreeResources();
  m_Aligner.FreeResources();
  FreeSIFTExtractionBuffers();
}

void CFeatureSelect::Clear() {
  for (auto& lbp : m_LBPs) {
    if (lbp) lbp->FreeBuffer();
  }
  m_LBPs.clear();
  m_SIFTs.clear();
  m_Faces.clear();
  m_Tags.clear();
}

int32_t CFeatureSelect::GetFileCreateTime(const char* path) {
  struct stat st {};
  if (path == nullptr || ::stat(path, &st) != 0) return 0;
  const time_t when = st.st_ctime;
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return 0;
  return DayCode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int32_t CFeatureSelect::RequestImageSize(const char* path, int& width, int& height) {
  uint32_t w = 0, h = 0;
  const int32_t result = HostRequestImageSize(path, w, h);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return result;
}

int32_t CFeatureSelect::RequestImageBuffer(const char* path, unsigned char* buffer, int width, int height,
                                           int stride) {
  return HostRequestImageBuffer(path, buffer, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<uint32_t>(stride));
}

bool CFeatureSelect::LoadFromHost(const FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width,
                                  int& height) {
  if (!HostCanGiveImageSize()) return false;
  uint32_t w = 0, h = 0;
  if (HostRequestImageSize(item.path.c_str(), w, h) == 0) return false;
  // The host's size decides how much memory is taken and written: refuse
  // sizes that are empty, do not fit an int or make too large a picture.
  if (w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return false;
  const int64_t stride = PackedBGRStride(w);
  if (stride * int64_t(h) > kMaxPhotoBytes) return false;
  const uint64_t bytes = uint64_t(stride) * h;
  if (!buffer.Reserve(bytes)) return false;
  std::memset(buffer.get(), 0, size_t(bytes));
  // The host's answer is not examined: a photo it does not fill stays black.
  HostRequestImageBuffer(item.path.c_str(), buffer.get(), w, h, uint32_t(stride));
  width = int(w);
  height = int(h);
  return true;
}

int CFeatureSelect::LoadJpeg(const FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width,
                             int& height) {
  std::vector<uint8_t> file;
  if (!ReadFileBytes(item.path, uint64_t(kMaxPhotoBytes), file)) return 0;
  vxpngjpeg::DecodeLimits limits;
  limits.maxSide = uint32_t(INT32_MAX);
  limits.maxBytes = uint64_t(kMaxPhotoBytes);
  const vxpngjpeg::JpegRowMemory memory = [&buffer](uint32_t, uint32_t h, uint64_t stride) -> uint8_t* {
    if (!buffer.Reserve(stride * h)) return nullptr;
    // Rows a failed decode never reaches are black, not the last photo's.
    std::memset(buffer.get(), 0, size_t(stride * h));
    return buffer.get();
  };
  uint32_t w = 0, h = 0;
  switch (vxpngjpeg::DecodeJpegBgr(file.data(), file.size(), limits, memory, &w, &h)) {
    case vxpngjpeg::JpegBgrResult::kDecoded:
    // The decode's own status is not examined: a JPEG cut short or damaged
    // in its scan is loaded with the pixels it has.
    case vxpngjpeg::JpegBgrResult::kDecodeFailed:
      width = int(w);
      height = int(h);
      return 1;
    case vxpngjpeg::JpegBgrResult::kNoMemory:
      return -1;
    default:
      // Unreadable, or another colour model: the host is asked.
      return 0;
  }
}

bool CFeatureSelect::LoadPhotoAndTime(FR_PhotoItem& item, TqSmartPtr<unsigned char>& buffer, int& width,
                                      int& height) {
  Clear();
  const clock_t start = clock();
  item.width = 0;
  item.height = 0;
  item.orientation = 1;
  item.photo_time = GetFileCreateTime(item.path.c_str());

  int w = 0, h = 0;
  int jpeg = 0;
  if (!item.is_callback) {
    vximageio::ExifProperties exif;
    const bool exifRead = vximageio::ReadExifProperties(item.path, &exif);
    if (myConfig.m_nDumpInfo) {
      tq_dprintf("EXIF success: %d, orientation: %d, date: %s", exifRead ? 1 : 0,
                 exifRead ? exif.orientation : -1, exif.dateTimeDigitized.c_str());
    }
    if (exifRead) {
      if (exif.orientation >= 1 && exif.orientation <= 8) item.orientation = exif.orientation;
      const int32_t day = ExifDayCode(exif.dateTimeDigitized);
      if (day >= 0) item.photo_time = day;
    }
    if (HasJpegExtension(item.path)) {
      jpeg = LoadJpeg(item, buffer, w, h);
      if (jpeg < 0) {
        m_fLoadTime = float(clock() - start) / 1000000.0f;
        return false;
      }
      if (jpeg > 0 && exifRead && w < h) {
        if (myConfig.m_nDumpInfo) tq_dprintf("Ignore EXIF orientation for image size (%d,%d)", w, h);
        item.orientation = 1;
      }
    }
  }
  bool ok = true;
  if (jpeg == 0) {
    item.orientation = 1;
    ok = m_bHostRequests && LoadFromHost(item, buffer, w, h);
  }
  if (ok) {
    width = w;
    height = h;
    item.width = w;
    item.height = h;
    int step = int(PackedBGRStride(w));
    if (item.orientation == 8) {
      ok = tq_RotateImage270(buffer, width, height, step, 3) != nullptr;
    } else if (item.orientation == 6) {
      ok = tq_RotateImage90(buffer, width, height, step, 3) != nullptr;
    }
  }
  m_fLoadTime = float(clock() - start) / 1000000.0f;
  return ok;
}

}  // namespace VX_FACE_NS
}  // namespace face
