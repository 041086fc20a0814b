// The private application tree of the module's native tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestHarness.h"

namespace edittool_test {

// The Uninitialize lines of an object whose fill and HDR tools were never
// used; every other step succeeds.
inline constexpr char kUnusedToolLines[] =
    "[Assert]FUNCTION : file:  , Null Pointer : m_pContentAwareFill\n"
    "[Assert] ReleaseFillImage() , Error! hr=80004003\n"
    "[Assert]FUNCTION : file:  , Null Pointer : m_pMultiFrameHDR\n"
    "[Assert] ReleaseMutiFrameHDR() , Error! hr=80004003\n";

// A private application tree: Modules/ (the folder the loaders look from)
// and the plug-in folders, with the real allocator and photo engine and the
// counting stand-in as the three engines the module only opens.
class EditToolTree : public testing::Test {
 protected:
  void SetUp() override {
    m_strLog = m_Dir / "plugins.log";
    setenv("VX_FAKE_PLUGIN_LOG", m_strLog.c_str(), 1);
    vxtest::CopyFile(vxtest::AppDir() + "/Kernel/Photo/VxBufferAllocator.so", Photo("VxBufferAllocator.so"));
    vxtest::CopyFile(vxtest::AppDir() + "/Kernel/ImageRetouch/Ambrel5.so", Retouch("Ambrel5.so"));
    for (const char* szName : {"Panorama.so", "Yoska.so", "Faryn.so"}) vxtest::CopyFile(FAKE_PLUGIN, Photo(szName));
    std::filesystem::create_directories(Modules());
  }
  void TearDown() override { unsetenv("VX_FAKE_PLUGIN_LOG"); }

  std::string Photo(const std::string& name) const { return m_Dir / ("Contents/Kernel/Photo/" + name); }
  std::string Retouch(const std::string& name) const { return m_Dir / ("Contents/Kernel/ImageRetouch/" + name); }
  std::string Modules() const { return m_Dir / "Contents/Modules"; }
  std::string Log() const {
    return std::filesystem::exists(m_strLog) ? vxtest::ReadFile(m_strLog) : std::string();
  }

  vxtest::TempDir m_Dir;
  std::string m_strLog;
};

}  // namespace edittool_test
