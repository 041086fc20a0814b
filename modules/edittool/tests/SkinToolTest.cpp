// The skin-retouch tool's row form on buffer layouts no script can make (the
// allocator makes one-block buffers only), against the logging stand-in
// engine in a private tree, with an embedded interpreter for the results.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "TestHarness.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/QELImageBuffer.h"
#include "edittool/PyEditToolkit.h"

namespace {

// Pixels as the allocator makes them, then relabelled with another layout.
class LaidOutBuffer : public CQELImageBuffer {
 public:
  LaidOutBuffer(uint nWidth, uint nHeight, int nType) {
    EXPECT_TRUE(Allocate(nWidth, nHeight, 8));
    m_nAllocateType = nType;
  }
};

class SkinToolTree : public testing::Test {
 protected:
  void SetUp() override {
    m_strLog = m_Dir / "faryn.log";
    setenv("VX_FAKE_FARYN_LOG", m_strLog.c_str(), 1);
    const std::string photo = m_Dir / "Contents/Kernel/Photo/";
    vxtest::CopyFile(vxtest::AppDir() + "/Kernel/Photo/VxBufferAllocator.so", photo + "VxBufferAllocator.so");
    vxtest::CopyFile(FAKE_FARYN, photo + "Faryn.so");
    std::filesystem::create_directories(m_Dir / "Contents/Modules");
  }
  void TearDown() override { unsetenv("VX_FAKE_FARYN_LOG"); }
  // The engine's row-form calls, one a line.
  std::string ChunkCalls() const {
    std::istringstream log(std::filesystem::exists(m_strLog) ? vxtest::ReadFile(m_strLog) : "");
    std::string calls;
    for (std::string line; std::getline(log, line);)
      if (line.rfind("AntiShineImageChunk ", 0) == 0) calls += line + "\n";
    return calls;
  }
  std::string Modules() const { return m_Dir / "Contents/Modules"; }

  vxtest::TempDir m_Dir;
  std::string m_strLog;
};

TEST_F(SkinToolTree, RowFormTakesRowTablesAndRefusesPlanes) {
  struct Case {
    int nType;
    const char* szCall;  // the engine's line, empty when it must not be called
  };
  testing::internal::CaptureStdout();
  for (const Case& c : {Case{BUFFER_ALLOCATE_TYPE_BYTE, "AntiShineImageChunk 9 5 9 5 1 1 35\n"},
                        Case{BUFFER_ALLOCATE_TYPE_CHUNK, "AntiShineImageChunk 9 5 9 5 1 1 35\n"},
                        Case{BUFFER_ALLOCATE_TYPE_PLANAR, ""}}) {
    std::filesystem::remove(m_strLog);
    PyEditToolkit kit(Modules());
    ASSERT_EQ(kit.InitialSkinBeautify(), S_OK);
    LaidOutBuffer src(9, 5, c.nType), dst(9, 5, c.nType);
    PyObject* pResult = kit.AntiShineImageChunk(&dst, &src, 35);
    EXPECT_EQ(ChunkCalls(), c.szCall) << c.nType;
    EXPECT_EQ(pResult != nullptr, *c.szCall != '\0') << c.nType;
    Py_XDECREF(pResult);
  }
  testing::internal::GetCapturedStdout();  // the fill and HDR tools' lines
}

}  // namespace
