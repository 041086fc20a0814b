#include "CameraProfileReader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "imaging/common/RetouchDebug.h"
#include "LensDebugLines.h"
#include "platform/FileRead.h"
#include "support/CocoaHelper.h"

namespace {


template <size_t N>
std::wstring Field(const WCHAR (&field)[N]) {
  return std::wstring(field, wcsnlen(field, N));
}

template <size_t N>
void Store(WCHAR (&field)[N], const std::wstring& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  wmemcpy(field, text.data(), n);
  field[n] = 0;
}

std::wstring TrimSpaces(const std::wstring& text) {
  const size_t begin = text.find_first_not_of(L' ');
  if (begin == std::wstring::npos) return std::wstring();
  return text.substr(begin, text.find_last_not_of(L' ') - begin + 1);
}

// The narrow form of a wide text for the debug lines.
std::string Narrow(const std::wstring& text) {
  MacUtil::Utf8 utf8(text.c_str());
  return utf8.m_pszPath ? utf8.m_pszPath : "";
}

// The table file of a profile description: its path with the last
// extension replaced by ".mvcp".
std::wstring TablePath(const std::wstring& descriptionPath) {
  return descriptionPath.substr(0, descriptionPath.find_last_of(L'.')) + L".mvcp";
}

// The bytes a table file holds: -1 when it is not a regular file that opens
// (as the reader opens it).
int64_t TableBytes(FILE* file) {
  struct stat info;
  if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

// The table file at a wide path, opened for reading; null when it does not
// open, is not a regular file or its narrow path is too long.
std::unique_ptr<FILE, int (*)(FILE*)> OpenTable(const std::wstring& path) {
  MacUtil::Utf8 narrow(path.c_str());
  if (!narrow.m_pszPath || strlen(narrow.m_pszPath) >= 1024) return {nullptr, &fclose};
  return {vxfiles::OpenRegularStream(narrow.m_pszPath), &fclose};
}

// Whether a table file holds the 13 bytes of each of `cells` cells.
bool TableHolds(FILE* file, int64_t cells) {
  const int64_t bytes = TableBytes(file);
  return cells >= 0 && bytes >= 0 && cells <= bytes / 13;
}

// Whether a description's divisions of `cells` cells stand beside the table
// file at `path`: a table file there must hold them; without one they stand
// up to kCameraProfileCellsWithoutTable.
bool DivisionsStand(const std::wstring& path, int64_t cells) {
  if (cells < 0) return false;
  const std::unique_ptr<FILE, int (*)(FILE*)> file = OpenTable(path);
  if (!file) return cells <= kCameraProfileCellsWithoutTable;
  return TableHolds(file.get(), cells);
}

const std::vector<std::wstring>* ListOf(const std::map<std::wstring, std::vector<std::wstring>>& map,
                                        const std::wstring& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

CCameraProfile::CCameraProfile() {}

const ProfileSupportInfo* CCameraProfile::Info(int nVersion) const {
  const auto it = m_mapSupportInfo.find(nVersion);
  return it == m_mapSupportInfo.end() ? nullptr : &it->second;
}

HRESULT CCameraProfile::ReloadSupportInfo() {
  if (!m_pXMLWrapper) return E_POINTER;
  m_mapSupportInfo.clear();
  for (int version : {2, 1}) {
    ProfileSupportInfo info;
    const std::wstring path = m_wsMainFolder + L"/" + m_mapVersionFolders[version] + L"/SupportList.xml";
    if (m_pXMLWrapper->LoadFile(path.c_str()) == S_OK) m_pXMLWrapper->QueryProfileSupportInfo(&info);
    m_pXMLWrapper->Clear();
    m_mapSupportInfo[version] = std::move(info);
  }
  return S_OK;
}

HRESULT CCameraProfile::SetCameraProfileFolder(const wchar_t* wzFolder) {
  LENS_INTERFACE_LINES("CCameraProfile::SetCameraProfileFolder");
  if (!wzFolder) return E_POINTER;
  m_wsMainFolder = wzFolder;
  m_mapVersionFolders = {{CAMERAPROFILE_VERSION_1, L"1.0"}, {CAMERAPROFILE_VERSION_LATEST, L"2.0"}};
  ReloadSupportInfo();
  DebugMsg("[CCameraProfile][SetCameraProfileFolder] Main Folder: %s", Narrow(m_wsMainFolder).c_str());
  return S_OK;
}

bool CCameraProfile::MatchMaker(int nVersion, std::wstring& maker) const {
  const ProfileSupportInfo* info = Info(nVersion);
  if (!info) return false;
  const auto it = info->makerAliases.find(LensLower(maker));
  if (it == info->makerAliases.end()) return false;
  maker = it->second;
  return true;
}

bool CCameraProfile::MatchModel(int nVersion, const std::wstring& maker, std::wstring& model) const {
  const ProfileSupportInfo* info = Info(nVersion);
  const std::vector<std::wstring>* models = info ? ListOf(info->makerModels, maker) : nullptr;
  if (!models) return false;
  const std::wstring lower = LensLower(model);
  for (const std::wstring& name : *models) {
    const std::vector<std::wstring>* aliases = ListOf(info->modelAliases, name);
    if (!aliases) continue;
    for (const std::wstring& alias : *aliases) {
      if (alias == lower) {
        model = name;
        return true;
      }
    }
  }
  return false;
}

bool CCameraProfile::MatchMode(int nVersion, const std::wstring& model, std::wstring& mode) const {
  const ProfileSupportInfo* info = Info(nVersion);
  const std::vector<std::wstring>* modes = info ? ListOf(info->modelModes, model) : nullptr;
  if (!modes) return false;
  const std::wstring lower = LensLower(mode);
  for (const std::wstring& name : *modes) {
    if (LensLower(name) == lower) {
      mode = name;
      return true;
    }
  }
  return false;
}

bool CCameraProfile::m_fnCheckProfileSupported(int& nVersion, std::wstring& maker, std::wstring& model,
                                               std::wstring& mode) const {
  // The versions from the given one down to 1 that have support lists: no
  // other version can match.
  for (auto it = m_mapSupportInfo.upper_bound(nVersion); it != m_mapSupportInfo.begin();) {
    const int n = (--it)->first;
    if (n < 1) break;
    std::wstring mk = maker, md = model, mo = mode;
    if (MatchMaker(n, mk) && MatchModel(n, mk, md) && MatchMode(n, md, mo)) {
      nVersion = n;
      maker = mk;
      model = md;
      mode = mo;
      return true;
    }
  }
  return false;
}

HRESULT CCameraProfile::QueryCameraProfileModeCount(tagCameraModeQueryParam& param, int& nCount) {
  LENS_INTERFACE_LINES("CCameraProfile::QueryCameraProfileModeCount");
  nCount = 0;
  const int version = param.eProfileVersion;
  std::wstring maker = Field(param.wstrCameraMaker), model = Field(param.wstrCameraModel);
  if (MatchMaker(version, maker) && MatchModel(version, maker, model)) {
    const std::vector<std::wstring>* modes = ListOf(Info(version)->modelModes, model);
    nCount = modes ? static_cast<int>(modes->size()) : 0;
  }
  return S_OK;
}

HRESULT CCameraProfile::QueryCameraProfileMode(const tagCameraModeQueryParam& param, int nIndex,
                                               tagCameraProfileQueryParam* pOut) {
  LENS_INTERFACE_LINES("CCameraProfile::QueryCameraProfileMode");
  if (!pOut) return E_POINTER;
  const int version = param.eProfileVersion;
  std::wstring maker = Field(param.wstrCameraMaker), model = Field(param.wstrCameraModel);
  if (!MatchMaker(version, maker) || !MatchModel(version, maker, model)) return E_INVALIDARG;
  const std::vector<std::wstring>* modes = ListOf(Info(version)->modelModes, model);
  if (!modes || nIndex < 0 || static_cast<size_t>(nIndex) >= modes->size()) return E_INVALIDARG;
  Store(pOut->wstrCameraMaker, maker);
  Store(pOut->wstrCameraModel, model);
  Store(pOut->wstrCameraMode, (*modes)[nIndex]);
  return S_OK;
}

std::wstring CCameraProfile::DescriptionPath(const tagCameraProfileQueryParam& param) const {
  const auto folder = m_mapVersionFolders.find(param.eProfileVersion);
  std::wstring path = m_wsMainFolder + L"/" + (folder == m_mapVersionFolders.end() ? L"" : folder->second);
  const std::wstring maker = Field(param.wstrCameraMaker);
  if (!maker.empty()) path += L"/" + maker;
  path += L"/" + Field(param.wstrCameraModel) + L"/" + Field(param.wstrCameraMode) + L".xml";
  return path;
}

HRESULT CCameraProfile::QueryCameraProfileInfos(const tagCameraProfileQueryParam& param, tagCameraProfileInfos* pInfos) {
  LENS_INTERFACE_LINES("CCameraProfile::QueryCameraProfileInfos");
  if (!pInfos || !m_pXMLWrapper) return E_POINTER;
  const std::wstring path = DescriptionPath(param);
  DebugMsg("[CCameraProfile][QueryCameraProfileInfos] Profile Path: %s", Narrow(path).c_str());
  const tagCameraProfileInfos given = *pInfos;
  if (m_pXMLWrapper->LoadFile(path.c_str()) == S_OK) m_pXMLWrapper->QueryCameraProfileInfos(pInfos);
  m_pXMLWrapper->Clear();
  // A description naming more cells than its table file holds, or far more
  // than a profile without a table file holds, reads as one without
  // divisions, so that no caller sizes a table on its word alone.
  const int64_t cells = CameraProfileCellCount(pInfos->nHueDivisions, pInfos->nSatDivisions, pInfos->nValDivisions);
  if (cells != 0 && !DivisionsStand(TablePath(path), cells)) {
    DebugMsg("[CCameraProfile][QueryCameraProfileInfos] divisions %d/%d/%d without their table: not taken",
             pInfos->nHueDivisions, pInfos->nSatDivisions, pInfos->nValDivisions);
    pInfos->nHueDivisions = given.nHueDivisions;
    pInfos->nSatDivisions = given.nSatDivisions;
    pInfos->nValDivisions = given.nValDivisions;
  }
  return S_OK;
}

HRESULT CCameraProfile::QueryCameraProfile(const tagCameraProfileQueryParam& param, tagCameraProfile* pProfile) {
  LENS_INTERFACE_LINES("CCameraProfile::QueryCameraProfile");
  if (!pProfile || !m_pXMLWrapper) return E_POINTER;
  // The caller sized its table by the divisions it put in the record.
  const int64_t callerCells =
      CameraProfileCellCount(pProfile->nHueDivisions, pProfile->nSatDivisions, pProfile->nValDivisions);
  const std::wstring path = DescriptionPath(param);
  DebugMsg("[CCameraProfile][QueryCameraProfile] Profile Path: %s", Narrow(path).c_str());
  if (m_pXMLWrapper->LoadFile(path.c_str()) == S_OK) m_pXMLWrapper->QueryCameraProfile(pProfile);
  m_pXMLWrapper->Clear();
  m_fnReadTable(TablePath(path), pProfile, callerCells);
  return S_OK;
}

HRESULT CCameraProfile::m_fnReadTable(const std::wstring& path, tagCameraProfile* pProfile, int64_t nExpectedCells) {
  if (!pProfile || !pProfile->pTable) return E_POINTER;
  const int64_t cells = CameraProfileCellCount(pProfile->nHueDivisions, pProfile->nSatDivisions,
                                               pProfile->nValDivisions);
  if (cells < 0 || cells != nExpectedCells) return E_FAIL;  // the caller's array holds another size
  const std::unique_ptr<FILE, int (*)(FILE*)> file = OpenTable(path);
  if (!file) return E_POINTER;
  // A file too short for its cells is refused before its planes are made.
  if (!TableHolds(file.get(), cells)) return E_FAIL;
  const size_t n = static_cast<size_t>(cells);
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(13 * n);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (n && fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return E_FAIL;
  const unsigned char* hue = bytes.data();
  const unsigned char* sat = hue + n;
  const unsigned char* val = sat + n;
  const unsigned char* shift = val + n;
  const unsigned char* satScale = shift + 2 * n;
  const unsigned char* valScale = satScale + 4 * n;
  auto f32 = [](const unsigned char* p) {
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float value;
    memcpy(&value, &bits, sizeof value);
    return static_cast<double>(value);
  };
  for (size_t i = 0; i < n; ++i) {
    CameraProfileElement& cell = pProfile->pTable[i];
    cell.nHueDiv = hue[i];
    cell.nSatDiv = sat[i];
    cell.nValDiv = val[i];
    cell.nHueShift = static_cast<int16_t>(uint16_t(shift[2 * i]) | uint16_t(shift[2 * i + 1]) << 8);
    cell.dSatScale = f32(satScale + 4 * i);
    cell.dValScale = f32(valScale + 4 * i);
  }
  return S_OK;
}

HRESULT CCameraProfile::Redirector(const tagCameraProfileQueryParam& in, tagCameraProfileQueryParam& out) {
  LENS_INTERFACE_LINES("CCameraProfile::Redirector");
  int version = in.eProfileVersion;
  const std::wstring cameraMaker = TrimSpaces(Field(in.wstrCameraMaker));
  std::wstring maker = cameraMaker;
  std::wstring model = TrimSpaces(Field(in.wstrCameraModel));
  std::wstring mode = Field(in.wstrCameraMode);
  const std::wstring kVorlane = L"Vorlane", kVorlaneStandard = L"Vorlane Standard", kStandard = L"Standard";
  if (maker.empty() || model.empty()) {
    maker = kVorlane, model = kVorlaneStandard, mode = kStandard;
    m_fnCheckProfileSupported(version, maker, model, mode);
  } else if (m_fnCheckProfileSupported(version, maker, model, mode)) {
    DebugMsg("[CCameraProfile][Redirector] Profile match!!");
  } else {
    std::wstring standard = kStandard;
    if (m_fnCheckProfileSupported(version, maker, model, standard)) {
      DebugMsg("[CCameraProfile][Redirector] Mode is not supported. Use Standard mode!!");
      mode = standard;
    } else {
      DebugMsg("[CCameraProfile][Redirector] Profile is not found!!");
      model = cameraMaker;
      maker = kVorlane;
      // Each try on copies, so a failed one changes nothing.
      const std::wstring modes[] = {mode, kStandard, mode, kStandard};
      const std::wstring models[] = {model, model, kVorlaneStandard, kVorlaneStandard};
      bool found = false;
      for (int i = 0; i < 4 && !found; ++i) {
        std::wstring mk = maker, md = models[i], mo = modes[i];
        if (m_fnCheckProfileSupported(version, mk, md, mo)) {
          maker = mk, model = md, mode = mo;
          found = true;
        }
      }
      if (!found) maker = kVorlane, model = kVorlaneStandard, mode = kStandard;
    }
  }
  out.eProfileVersion = static_cast<CAMERAPROFILE_VERSION>(version);
  Store(out.wstrCameraMaker, maker);
  Store(out.wstrCameraModel, model);
  Store(out.wstrCameraMode, mode);
  return S_OK;
}
