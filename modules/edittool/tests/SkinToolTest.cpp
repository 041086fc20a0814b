// The skin-retouch tool's row form on buffer layouts no script can make (the
// allocator makes one-block buffers only), against the logging stand-in
// engine in a private tree, with an embedded interpreter for the results;
// two calls on one tool at once; what anti-shine answers with no face; the
// library kept while the engine object lives.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "TestHarness.h"
#include "ScriptAnswer.h"
#include "TwoCallers.h"
#include "buffers/BufferAllocateType.h"
#include "buffers/QELImageBuffer.h"
#include "edittool/PyEditToolkit.h"

namespace {

using edittool_test::Text;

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
  // The model files beside the engine, so that its models count as loaded.
  void StageModels() const {
    for (const char* szName : {"Selvan.cade", "Faryn.regressor"}) {
      std::ofstream file(m_Dir / (std::string("Contents/Kernel/Photo/") + szName));
    }
  }
  std::string Calls() const {
    return std::filesystem::exists(m_strLog) ? vxtest::ReadFile(m_strLog) : std::string();
  }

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

TEST_F(SkinToolTree, TwoCallsOnOneToolAreOneAtATime) {
  // Each call answers the busy answer (None) or what it answers alone; the
  // engine object is never entered by both (its log would say "overlap").
  StageModels();
  setenv("VX_FAKE_FARYN_ANALYZE_MS", "20", 1);
  testing::internal::CaptureStdout();
  {
    PyEditToolkit kit(Modules());
    ASSERT_EQ(kit.InitialSkinBeautify(), S_OK);
    LaidOutBuffer a(9, 5, BUFFER_ALLOCATE_TYPE_BYTE), b(9, 5, BUFFER_ALLOCATE_TYPE_BYTE);
    const std::string faces = Text(kit.GetFaceData(&a, Py_None));
    ASSERT_EQ(0u, faces.rfind("[((10, 20, 30, 40), [(0.0, 0.0), (1.0, 2.0)", 0)) << faces;
    const std::function<std::string()> findFaces = [&] { return Text(kit.GetFaceData(&a, Py_None)); };
    const std::function<std::string()> antiShine = [&] { return Text(kit.AntiShine(&b, &a, 35)); };
    const std::function<std::string()> antiShineSwapped = [&] { return Text(kit.AntiShine(&a, &b, 35)); };
    struct Pair {
      const std::function<std::string()>* pFirst;
      const std::function<std::string()>* pSecond;
    };
    for (const Pair& pair : {Pair{&findFaces, &findFaces}, Pair{&findFaces, &antiShine},
                             Pair{&antiShine, &antiShineSwapped}}) {
      for (int run = 0; run < 5; ++run) {
        std::string first, second;
        edittool_test::RunTogether([&] { first = (*pair.pFirst)(); }, [&] { second = (*pair.pSecond)(); });
        for (const auto& [pCall, answer] : {std::pair(pair.pFirst, first), std::pair(pair.pSecond, second)})
          EXPECT_TRUE(answer == "None" || answer == (pCall == &findFaces ? faces : "(1, 2, 3, 4)")) << answer;
      }
    }
    EXPECT_EQ(std::string::npos, Calls().find("overlap"));
    kit.Uninitialize();
  }
  unsetenv("VX_FAKE_FARYN_ANALYZE_MS");
  testing::internal::GetCapturedStdout();
}

TEST_F(SkinToolTree, AntiShineOfTwoToolsWithTheBuffersSwapped) {
  // One lock order whichever role a buffer plays: neither call waits for
  // the other for ever.
  testing::internal::CaptureStdout();
  {
    PyEditToolkit one(Modules()), other(Modules());
    ASSERT_EQ(one.InitialSkinBeautify(), S_OK);
    ASSERT_EQ(other.InitialSkinBeautify(), S_OK);
    LaidOutBuffer a(64, 64, BUFFER_ALLOCATE_TYPE_BYTE), b(64, 64, BUFFER_ALLOCATE_TYPE_BYTE);
    for (int run = 0; run < 50; ++run) {
      std::string first, second;
      edittool_test::RunTogether([&] { first = Text(one.AntiShine(&a, &b, 35)); },
                                 [&] { second = Text(other.AntiShine(&b, &a, 35)); });
      EXPECT_EQ("(1, 2, 3, 4)", first);
      EXPECT_EQ("(1, 2, 3, 4)", second);
    }
    one.Uninitialize();
    other.Uninitialize();
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(SkinToolTree, AntiShineWithNoFaceAnswersAnEmptyArea) {
  testing::internal::CaptureStdout();
  {
    PyEditToolkit kit(Modules());
    ASSERT_EQ(kit.InitialSkinBeautify(), S_OK);
    LaidOutBuffer src(9, 5, BUFFER_ALLOCATE_TYPE_BYTE), dst(9, 5, BUFFER_ALLOCATE_TYPE_BYTE);
    EXPECT_EQ("(1, 2, 3, 4)", Text(kit.AntiShine(&dst, &src, 35)));
    setenv("VX_FAKE_FARYN_NO_FACE", "1", 1);
    EXPECT_EQ("(0, 0, 0, 0)", Text(kit.AntiShine(&dst, &src, 35)));
    EXPECT_EQ("(0, 0, 0, 0)", Text(kit.GetAntiShineModifiedRect()));
    unsetenv("VX_FAKE_FARYN_NO_FACE");
    // A refused call leaves the last area as it was.
    LaidOutBuffer small(3, 5, BUFFER_ALLOCATE_TYPE_BYTE);
    EXPECT_EQ("(1, 2, 3, 4)", Text(kit.AntiShine(&dst, &src, 35)));
    EXPECT_EQ("None", Text(kit.AntiShine(&small, &src, 35)));
    EXPECT_EQ("(1, 2, 3, 4)", Text(kit.GetAntiShineModifiedRect()));
    kit.Uninitialize();
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(SkinToolTree, LibraryStaysWhileTheEngineObjectLives) {
  testing::internal::CaptureStdout();
  {
    PyEditToolkit kit(Modules());
    ASSERT_EQ(kit.InitialSkinBeautify(), S_OK);
    EXPECT_EQ(E_FAIL, kit.FreeFaryn());
    EXPECT_NE(nullptr, kit.GetFarynHandle());
    LaidOutBuffer src(9, 5, BUFFER_ALLOCATE_TYPE_BYTE), dst(9, 5, BUFFER_ALLOCATE_TYPE_BYTE);
    EXPECT_EQ("(1, 2, 3, 4)", Text(kit.AntiShine(&dst, &src, 35)));  // still in a mapped library
    EXPECT_EQ(S_OK, kit.ReleaseSkinBeautify());
    EXPECT_EQ(S_OK, kit.FreeFaryn());
    EXPECT_EQ(nullptr, kit.GetFarynHandle());
    kit.Uninitialize();
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
