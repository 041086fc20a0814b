// libFuzzer target of the camera colour profiles: a support list, a profile
// description and its table file from the input, laid out in a folder tree,
// and a camera's version, maker, model and mode; through the redirect, the
// mode lists, the description's sizes and the profile read. The sizes taken
// must be held by the table file, or, without one, name no more cells than
// a profile without a table file may.
//
// Input: a 32-bit little-endian version, then the support list, the
// description, the maker, the model and the mode, each ended by "\n--\n";
// the rest is the table file (none when there is no rest). The description and table are read as the
// profile of maker "M", model "X", mode "S".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "CameraProfileReader.h"
#include "XMLWrapper.h"

namespace {

// The profile folder of the run, under TMPDIR (or /tmp), removed at exit.
std::string g_root;

const std::string& Root() {
  if (g_root.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-camera-fuzz-XXXXXX";
    if (!mkdtemp(&folder[0])) abort();
    for (const char* sub : {"/1.0", "/2.0", "/2.0/M", "/2.0/M/X"})
      if (mkdir((folder + sub).c_str(), 0700) != 0) abort();
    g_root = folder;
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_root, ignored);
    });
  }
  return g_root;
}

// A new file each time: the file systems that flush a file rewritten in
// place cost each input a disk write.
void Write(const std::string& path, const std::string& bytes) {
  unlink(path.c_str());
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) abort();
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

template <size_t N>
void Store(WCHAR (&field)[N], const std::string& utf8) {
  const std::wstring wide = LensWide(utf8.c_str());
  const size_t n = std::min(wide.size(), N - 1);
  wmemcpy(field, wide.data(), n);
  field[n] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t version;
  memcpy(&version, data, 4);
  const std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t end; parts.size() < 5 && (end = input.find("\n--\n", at)) != std::string::npos; at = end + 4)
    parts.push_back(input.substr(at, end - at));
  if (parts.size() < 5) return 0;
  const std::string table = input.substr(at);

  const std::string& root = Root();
  Write(root + "/2.0/SupportList.xml", parts[0]);
  Write(root + "/1.0/SupportList.xml", parts[0]);
  Write(root + "/2.0/M/X/S.xml", parts[1]);
  if (table.empty()) {
    unlink((root + "/2.0/M/X/S.mvcp").c_str());
  } else {
    Write(root + "/2.0/M/X/S.mvcp", table);
  }

  CXMLWrapper xml;
  CCameraProfile camera;
  camera.Initialize(&xml);
  camera.SetCameraProfileFolder(LensWide(root.c_str()).c_str());

  tagCameraProfileQueryParam in, redirected;
  in.eProfileVersion = static_cast<CAMERAPROFILE_VERSION>(version);
  Store(in.wstrCameraMaker, parts[2]);
  Store(in.wstrCameraModel, parts[3]);
  Store(in.wstrCameraMode, parts[4]);
  camera.Redirector(in, redirected);
  tagCameraModeQueryParam modes;
  modes.eProfileVersion = redirected.eProfileVersion;
  wmemcpy(modes.wstrCameraMaker, redirected.wstrCameraMaker, 32);
  wmemcpy(modes.wstrCameraModel, redirected.wstrCameraModel, 64);
  int count = 0;
  camera.QueryCameraProfileModeCount(modes, count);
  for (int i = -1; i <= std::min(count, 64); ++i) {
    tagCameraProfileQueryParam mode;
    camera.QueryCameraProfileMode(modes, i, &mode);
  }

  tagCameraProfileQueryParam profileParam;
  Store(profileParam.wstrCameraMaker, "M");
  Store(profileParam.wstrCameraModel, "X");
  Store(profileParam.wstrCameraMode, "S");
  tagCameraProfileInfos infos;
  camera.QueryCameraProfileInfos(profileParam, &infos);
  const int64_t cells = CameraProfileCellCount(infos.nHueDivisions, infos.nSatDivisions, infos.nValDivisions);
  const int64_t held = table.empty() ? kCameraProfileCellsWithoutTable : static_cast<int64_t>(table.size() / 13);
  if (cells < 0 || cells > held) __builtin_trap();  // sizes the table lacks
  tagCameraProfile profile(infos.nHueDivisions, infos.nSatDivisions, infos.nValDivisions,
                           std::min(infos.nValAdjSize, 4096));
  camera.QueryCameraProfile(profileParam, &profile);
  return 0;
}
