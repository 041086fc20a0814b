// The staged access plug-in opened as the device-import module opens it: the
// plug-in loader looking from a working folder that holds the application
// tree (the staged one or a private copy).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "TestHarness.h"
#include "ingest/MasterAccess.h"
#include "support/PluginLoader.h"

namespace ingesttest {

// Changes the working folder for the scope.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof(buffer))) m_strBefore = buffer;
    m_bChanged = chdir(folder.c_str()) == 0;
  }
  ~WorkingFolder() {
    if (m_bChanged && !m_strBefore.empty()) static_cast<void>(chdir(m_strBefore.c_str()));
  }
  bool Changed() const { return m_bChanged; }

 private:
  std::string m_strBefore;
  bool m_bChanged = false;
};

// The plug-in loaded from `tree` (a folder holding Kernel/Photo/).
class LoadedAccess {
 public:
  explicit LoadedAccess(const std::string& tree) : m_folder(tree) {
    m_nLoad = m_loader.Load("VxMasterAccess.so");
    m_pAccess = static_cast<IMasterAccess*>(m_loader.Query("IMasterAccess"));
  }
  IMasterAccess* get() const { return m_pAccess; }
  int LoadResult() const { return m_nLoad; }

 private:
  WorkingFolder m_folder;  // the loaders below look from here
  MacUtil::Soloader m_loader;
  int m_nLoad = 0;
  IMasterAccess* m_pAccess = nullptr;
};

inline std::string StagedPlugin() { return vxtest::AppDir() + "/Kernel/Photo/VxMasterAccess.so"; }

// A file of the given bytes.
inline std::string WriteBytes(const std::string& path, const std::string& bytes) {
  vxtest::WriteFile(path, bytes);
  return path;
}

inline std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// What exiftool reads of one tag of a file ("-s3" form), or "".
inline std::string ExifToolTag(const std::string& path, const std::string& tag) {
  const vxtest::ProcessResult run =
      vxtest::RunProcess("/usr/bin/exiftool", {"exiftool", "-s3", "-n", "-" + tag, path}, ".");
  std::string out = run.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A small JPEG that exiftool has given camera, exposure, GPS, IPTC and XMP
// tags.
inline std::string TaggedJpeg(const std::string& path) {
  vxtest::CopyFile(TEST_JPEG, path);
  const vxtest::ProcessResult run = vxtest::RunProcess(
      "/usr/bin/exiftool",
      {"exiftool", "-overwrite_original", "-Make=Vendor", "-Model=Body 9", "-ExposureTime=1/250",
       "-FNumber=2.8", "-ISO=200", "-GPSLatitude=59.9", "-GPSLatitudeRef=N", "-GPSLongitude=10.7",
       "-GPSLongitudeRef=E", "-IPTC:City=Oslo", "-XMP:Rating=3", path},
      ".");
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  return path;
}

}  // namespace ingesttest
