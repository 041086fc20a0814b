// Export with metadata through the codec, and the size prediction.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>
#include <string>
#include <vector>

#include "CMasterAccess.h"
#include "support/CallTrace.h"
#include "MetadataItems.h"
#include "codec/CodecModuleResults.h"
#include "support/CocoaHelper.h"

namespace vxingest {

namespace {

constexpr size_t kMaxTargetChars = 1023;

// Makes the folder of `target` with every missing parent, adding each folder
// it made to `made` in the order made. False when a part cannot be made or
// is not a folder.
bool MakeTargetFolder(const wchar_t* target, std::vector<std::string>& made) {
  const std::string path = convertWideCharStringToCppStdString(target);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = path.substr(0, slash);
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && part.back() != '/') {
      if (mkdir(part.c_str(), 0777) == 0)
        made.push_back(part);
      else if (errno != EEXIST)
        return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder made only so that a ".." after it could be followed
// ("a/new/../x.jpg") holds nothing the export wrote: once the target is
// written, each made folder the target's folder does not lie in is removed
// again (rmdir, so only while it is empty), newest first. A name from a
// script must not leave folders in the user's tree that hold nothing the
// call wrote (a "../" name would otherwise plant empty folders wherever it
// passes, in folders other processes may share).
void RemoveFoldersOffTheTarget(const wchar_t* target, const std::vector<std::string>& made) {
  if (made.empty()) return;
  const std::string path = convertWideCharStringToCppStdString(target);
  char* resolved = realpath(path.substr(0, path.rfind('/')).c_str(), nullptr);
  if (!resolved) return;
  const std::string home = std::string(resolved) + "/";
  free(resolved);
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    char* real = realpath(it->c_str(), nullptr);
    if (!real) continue;
    const std::string folder = std::string(real) + "/";
    free(real);
    if (home.compare(0, folder.size(), folder) != 0) rmdir(it->c_str());
  }
}

tagEncodeParam EncodeParameters(tagImageData* image, const tagEncodeSetting& s, int orientation) {
  tagEncodeParam p{};
  const int32_t f = s.nFormat;
  p.nFormat = (f == 1 || f == 2 || f == 3 || f == 5) ? f : 0;
  p.nOutputColorSpace = (s.nColorSpace >= 1 && s.nColorSpace <= 3) ? s.nColorSpace : 0;
  p.nOrientation = (orientation >= 1 && orientation <= 8) ? orientation : 1;
  p.nQuality = s.nQuality;
  p.nBytesPerPixel = s.nBytesPerPixel;
  p.nThreadCount = s.nThreadCount;
  p.pThumbnail = s.pThumbnail;
  p.nTiffCompression = (s.nTiffCompression == 1 || s.nTiffCompression == 2) ? s.nTiffCompression : 0;
  if (p.nTiffCompression != 0) image->nFormat = 1;
  p.nEncodeOption = 3;
  return p;
}

HRESULT TranslateEncodeResult(HRESULT codec) {
  for (const CodecResultTranslation& entry : kCodecResultTranslations)
    if (entry.codecResult == codec) return entry.moduleCode;
  return codec < 0 ? E_FAIL : S_OK;
}

// Steps 1 to 3 shared by both operations: arguments, target length, folder.
HRESULT CheckTarget(const wchar_t* target, std::vector<std::string>& made) {
  if (wcslen(target) > kMaxTargetChars) return PY_VxQEL_E_FILENAME_TOO_LONG;
  if (!MakeTargetFolder(target, made)) return PY_VxQEL_E_TARGET_PATH_MISSING;
  return S_OK;
}

}  // namespace

HRESULT CMasterAccess::ExportFile(tagImageData* image, tagEncodeSetting* settings, const wchar_t* target, int,
                                  unsigned int flags, Metadata* metadata, const wchar_t* source,
                                  int orientation, BOOL skipSourceItems, BOOL configureMetadataHandler) {
  VX_CALL_TRACE();
  if (!m_pCodec || !image || !settings || !target) return E_POINTER;
  std::vector<std::string> made;
  const HRESULT checked = CheckTarget(target, made);
  if (checked != S_OK) return checked;
  tagEncodeParam param = EncodeParameters(image, *settings, orientation);
  ItemArray items;
  CombineMetadata(m_pMetadataControl, source, metadata, flags, skipSourceItems != 0, items);
  if (configureMetadataHandler) m_pCodec->ConfigCodec(VXCODEC_LIB_METADATA, vxmeta::VX_META_CONFIG_PANORAMA_OFF);
  const HRESULT encoded = TranslateEncodeResult(m_pCodec->Encode(image, &param, target, items.count, items.items));
  RemoveFoldersOffTheTarget(target, made);
  return encoded;
}

HRESULT CMasterAccess::GetPredictEncodeSize(tagImageData* image, tagEncodeSetting* settings,
                                            const wchar_t* target, int, unsigned int flags, Metadata* metadata,
                                            const wchar_t* source, int orientation, BOOL skipSourceItems, BOOL,
                                            int width, int height, unsigned long* size) {
  VX_CALL_TRACE();
  // The predictor writes its answer through `size`: without one there is
  // nowhere to put it, and the call would end the process.
  if (!m_pCodec2 || !m_pPredictor || !image || !settings || !target || !size) return E_POINTER;
  std::vector<std::string> made;
  const HRESULT checked = CheckTarget(target, made);
  if (checked != S_OK) return checked;
  tagEncodeParam param = EncodeParameters(image, *settings, orientation);
  ItemArray items;
  CombineMetadata(m_pMetadataControl, source, metadata, flags, skipSourceItems != 0, items);
  m_pPredictor->SetEncodeParameters(image, &param, target, items.count, items.items);
  static_assert(sizeof(unsigned long) == sizeof(uint64_t), "the size crosses as 64 bits");
  const HRESULT predicted =
      m_pPredictor->GetPredictEncodeSize(&param, width, height, reinterpret_cast<uint64_t*>(size));
  RemoveFoldersOffTheTarget(target, made);
  return predicted;
}

}  // namespace vxingest
