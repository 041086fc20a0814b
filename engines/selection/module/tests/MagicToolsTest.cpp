// The magic selection, magic wand and post-processing against the selection
// engine stand-in, whose call log shows every record the module built.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MagicSelectionWrapper.h"
#include "PostProcessingWrapper.h"
#include "PySelectionKit.h"
#include "platform/SystemLog.h"
#include "buffers/BufferAllocateType.h"
#include "Interpreter.h"
#include "support/DebugLog.h"

using namespace selkit;
using retouch_module_test::Eval;

namespace {

std::string Ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// The stand-in engine file, opened on its own to read its log.
class FakeEngine {
 public:
  explicit FakeEngine(const char* szPath = FAKE_KELTO) : m_strPath(szPath), m_h(dlopen(szPath, RTLD_LOCAL | RTLD_LAZY)) {
    Clear();
  }
  ~FakeEngine() {
    if (m_h) dlclose(m_h);
  }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // The calls since the last Clear, one entry a string.
  std::vector<std::string> Calls() const {
    auto pCalls = reinterpret_cast<const char* (*)()>(dlsym(m_h, "FakeKelto_Calls"));
    std::vector<std::string> entries;
    std::istringstream in(pCalls ? pCalls() : "");
    for (std::string entry; in >> entry;) entries.push_back(entry);
    return entries;
  }
  void Clear() const {
    if (auto pClear = reinterpret_cast<void (*)()>(dlsym(m_h, "FakeKelto_ClearCalls"))) pClear();
  }
  int Live() const {
    auto pLive = reinterpret_cast<int (*)()>(dlsym(m_h, "FakeKelto_Live"));
    return pLive ? pLive() : -1;
  }
  // Makes `loader` use this file, through an open of its own that the
  // loader closes.
  void Lend(KeltoLoader& loader) const {
    loader.UnloadKelto();
    loader.m_hKeltoLibrary = dlopen(m_strPath.c_str(), RTLD_LOCAL | RTLD_LAZY);
    loader.m_pKeltoCreateKeltoObject =
        reinterpret_cast<KeltoCreateObjectFn>(dlsym(loader.m_hKeltoLibrary, "CreateKeltoObject"));
    loader.m_pKeltoReleaseKeltoObject =
        reinterpret_cast<KeltoReleaseObjectFn>(dlsym(loader.m_hKeltoLibrary, "ReleaseKeltoObject"));
  }

 private:
  std::string m_strPath;
  void* m_h;
};

// The name of a log entry without its arguments and object.
std::string Name(const std::string& entry) { return entry.substr(0, entry.find_first_of("(@=")); }
std::string Object(const std::string& entry) {
  const size_t at = entry.rfind('@');
  return at == std::string::npos ? "" : entry.substr(at + 1);
}

// A buffer whose pixels are one block, rows of their own or planes of their
// own (which the allocator never makes).
class TestBuffer : public CQELImageBuffer {
 public:
  TestBuffer(uint nWidth, uint nHeight, uint nBytesPerPixel, int nType = BUFFER_ALLOCATE_TYPE_BYTE) {
    EXPECT_TRUE(Allocate(nWidth, nHeight, nBytesPerPixel));
    m_nAllocateType = nType;
    if (nType == BUFFER_ALLOCATE_TYPE_PLANAR) {
      m_planes.assign(nBytesPerPixel, std::vector<BYTE>(size_t(nWidth) * nHeight, 0));
      m_ppPlanarBuffer = new BYTE*[nBytesPerPixel];
      for (uint i = 0; i < nBytesPerPixel; ++i) m_ppPlanarBuffer[i] = m_planes[i].data();
    }
  }
  BYTE* Plane(size_t i) { return m_planes[i].data(); }
  BYTE* Data() { return m_pData; }

 private:
  std::vector<std::vector<BYTE>> m_planes;
};

// The module's debug-log lines, the switch on, while it lives.
class DebugLines {
 public:
  DebugLines() : m_bWas(_check_reg.m_bEnable) {
    _check_reg.m_bEnable = true;
    m_previous = vxsys::SetSystemLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines += line + "\n";
    });
  }
  ~DebugLines() {
    vxsys::SetSystemLogSink(m_previous);
    _check_reg.m_bEnable = m_bWas;
  }
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines.find(text) != std::string::npos;
  }

 private:
  bool m_bWas;
  std::mutex m_lock;
  std::string m_lines;
  vxsys::LogSink m_previous;
};

// A module object on the stand-in engine (no allocator beside a test
// program: operations that answer buffers are the script tests').
class MagicScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    m_pKit = new PySelectionKit;
    testing::internal::GetCapturedStdout();
    m_engine.Lend(m_pKit->Loader());
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    delete m_pKit;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, m_engine.Live());
  }
  PyObject* Runs(const char* szRuns) {
    PyObject* p = Eval(szRuns);
    m_runs.push_back(p);
    return p;
  }
  ~MagicScriptTest() override {
    for (PyObject* p : m_runs) Py_XDECREF(p);
  }

  FakeEngine m_engine;
  PySelectionKit* m_pKit = nullptr;
  std::vector<PyObject*> m_runs;
};

}  // namespace

TEST_F(MagicScriptTest, SelectionInitializeDescribesTheSourceAndGivesTheOldObjectBack) {
  struct Case {
    uint nBytesPerPixel;
    int nType;
    bool bSelectAlpha;
  };
  const Case cases[] = {
      {4, BUFFER_ALLOCATE_TYPE_BYTE, true},
      {3, BUFFER_ALLOCATE_TYPE_BYTE, true},
      {3, BUFFER_ALLOCATE_TYPE_PLANAR, true},
  };
  std::string previous;  // the engine object of the case before
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nBytesPerPixel << " bytes, type " << c.nType);
    TestBuffer* pBuffer = new TestBuffer(8, 6, c.nBytesPerPixel, c.nType);
    m_engine.Clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(S_OK, m_pKit->Selection_Initialize(pBuffer, Runs("[(1, 1, 2)]"), c.bSelectAlpha));
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::vector<std::string> calls = m_engine.Calls();
    ASSERT_FALSE(calls.empty());
    const std::string made = Object(calls.back());
    std::string record;
    if (c.nType == BUFFER_ALLOCATE_TYPE_PLANAR) {
      // Planes in the table's order, stride one byte a pixel, no bSelectAlpha.
      record = "Magic.InitializePlanar(8,6,8,0," + Ptr(pBuffer->Plane(0)) + "," + Ptr(pBuffer->Plane(1)) + "," +
               Ptr(pBuffer->Plane(2)) + ")@" + made;
      // The stand-in refuses planes: printed, not answered.
      EXPECT_EQ("[Assert] m_MagicSelection.Initialize(&m_KeltoLoader, srcBufferData) , Error! hr=80000008\n",
                printed);
    } else {
      const int nFormat = c.nBytesPerPixel == 4 ? 1 : 0;
      record = "Magic.Initialize(8,6," + std::to_string(c.nBytesPerPixel) + "," + std::to_string(8 * c.nBytesPerPixel) +
               "," + std::to_string(nFormat) + "," + Ptr(pBuffer->Data()) + ",1)@" + made;
      EXPECT_EQ("", printed);
    }
    std::vector<std::string> expected;
    if (!previous.empty()) expected = {"Magic.Uninitialize@" + previous, "Release@" + previous};
    expected.push_back("Create@" + made);
    expected.push_back(record);
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(1, m_engine.Live());
    previous = made;
    // The latest selection: the runs over the image's size.
    const tagSelectData& mask = m_pKit->LatestSelection().mask;
    ASSERT_NE(nullptr, mask.pBuffer);
    EXPECT_EQ(8, mask.nWidth);
    EXPECT_EQ(6, mask.nHeight);
    EXPECT_EQ(255, mask.pBuffer[9]);
    EXPECT_EQ(255, mask.pBuffer[10]);
    EXPECT_EQ(0, mask.pBuffer[11]);
    pBuffer->Release();
  }
}

TEST_F(MagicScriptTest, SourcesTheToolsDoNotTakeAreRefusedAfterTheWorkingSize) {
  DebugLines log;
  struct Case {
    int nType;
    bool bWand;
    const char* szLine;
  };
  const Case cases[] = {
      {BUFFER_ALLOCATE_TYPE_CHUNK, false, "selection does not support CHUNK, use PLANAR instead."},
      {7, false, "unknow buffer type(7), suggest to use PLANAR"},
      {BUFFER_ALLOCATE_TYPE_PLANAR, true, "Magic Wand selection not support CHUNK/PLANAR "},
      {BUFFER_ALLOCATE_TYPE_CHUNK, true, "Magic Wand selection not support CHUNK/PLANAR "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szLine);
    TestBuffer* pBuffer = new TestBuffer(5, 3, 3, c.nType);
    m_engine.Clear();
    m_pKit->SetWorkingSize(0, 0);
    PyObject* pRuns = Runs("[]");
    EXPECT_EQ(E_FAIL, c.bWand ? m_pKit->MagicWand_Initialize(pBuffer, pRuns)
                              : m_pKit->Selection_Initialize(pBuffer, pRuns));
    EXPECT_TRUE(log.Has(c.szLine));
    EXPECT_TRUE(m_engine.Calls().empty());
    // The working size is the buffer's: runs set now make a 5 x 3 mask.
    EXPECT_EQ(S_OK, m_pKit->m_fnSetSelectionResultMaskData(pRuns, false));
    EXPECT_EQ(5, m_pKit->LatestSelection().mask.nWidth);
    EXPECT_EQ(3, m_pKit->LatestSelection().mask.nHeight);
    pBuffer->Release();
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, m_pKit->Selection_Initialize(nullptr, Runs("[]")));
  EXPECT_EQ(E_POINTER, m_pKit->MagicWand_Initialize(nullptr, Runs("[]")));
  EXPECT_EQ("[Assert]FUNCTION : file:  , Null Pointer : pBufferData\n"
                "[Assert]FUNCTION : file:  , Null Pointer : pBufferData\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(MagicScriptTest, WandInitialisedTwiceGivesTheFirstObjectBackFirst) {
  TestBuffer* pBuffer = new TestBuffer(8, 6, 4);
  ASSERT_EQ(S_OK, m_pKit->MagicWand_Initialize(pBuffer, Runs("[]")));
  ASSERT_EQ(S_OK, m_pKit->MagicWand_Initialize(pBuffer, Runs("[]")));
  const std::vector<std::string> calls = m_engine.Calls();
  ASSERT_EQ(6u, calls.size());
  const std::string first = Object(calls[0]), second = Object(calls[4]);
  const std::string record = "Wand.Initialize(8,6,4,32,1," + Ptr(pBuffer->Data()) + ")@";
  EXPECT_EQ((std::vector<std::string>{"Create@" + first, record + first, "Wand.Uninitialize@" + first,
                                      "Release@" + first, "Create@" + second, record + second}),
            calls);
  EXPECT_EQ(1, m_engine.Live());
  EXPECT_EQ(S_OK, m_pKit->MagicWand_Uninitialize());
  EXPECT_EQ(0, m_engine.Live());
  pBuffer->Release();
}

TEST_F(MagicScriptTest, HistoryCallsMoveOnlyTheEngineAndAnswerSOk) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(S_OK, m_pKit->Selection_Undo(1));
  EXPECT_EQ(S_OK, m_pKit->Selection_Uninitialize());
  EXPECT_EQ(
      "[Assert]FUNCTION : file:  , Null Pointer : m_pMagicSelection\n"
      "[Assert] m_MagicSelection.Undo(nStep) , Error! hr=80004003\n"
      "[Assert]FUNCTION : file:  , Null Pointer : m_pMagicSelection\n"
      "[Assert] m_MagicSelection.Uninitialize(&m_KeltoLoader) , Error! hr=80004003\n",
      testing::internal::GetCapturedStdout());

  TestBuffer* pBuffer = new TestBuffer(8, 6, 4);
  ASSERT_EQ(S_OK, m_pKit->Selection_Initialize(pBuffer, Runs("[(0, 0, 8)]")));
  const std::vector<unsigned char> before(m_pKit->LatestSelection().mask.pBuffer,
                                          m_pKit->LatestSelection().mask.pBuffer + 48);
  m_engine.Clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(S_OK, m_pKit->Selection_Undo(2));
  EXPECT_EQ(S_OK, m_pKit->Selection_Redo(0));  // the stand-in refuses 0 steps
  EXPECT_EQ(S_OK, m_pKit->Selection_ClearStrokeHistory());
  EXPECT_EQ("[Assert] m_MagicSelection.Redo(nStep) , Error! hr=80000008\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ((std::vector<std::string>{"Magic.Undo(2)", "Magic.Redo(0)", "Magic.ClearStrokeHistory"}),
            m_engine.Calls());
  EXPECT_EQ(before, std::vector<unsigned char>(m_pKit->LatestSelection().mask.pBuffer,
                                               m_pKit->LatestSelection().mask.pBuffer + 48));
  EXPECT_EQ(S_OK, m_pKit->Selection_Uninitialize());
  EXPECT_EQ(nullptr, m_pKit->LatestSelection().mask.pBuffer);
  EXPECT_EQ(0, m_engine.Live());
  pBuffer->Release();
}

TEST(MagicSelectionWrapperTest, StrokeAndMaskReachTheEngineFieldByField) {
  FakeEngine engine;
  KeltoLoader loader{std::string(FAKE_KELTO)};
  CMagicSelection tool;
  std::vector<unsigned char> pixels(4 * 3 * 4, 1), bytes(5 * 3, 0);
  tagSelectData source;
  m_fnImageBufferToSelectData(4, 3, 4, false, source);
  source.pBuffer = pixels.data();
  ASSERT_EQ(S_OK, tool.Initialize(&loader, source, false));
  tagSelectResult result;
  result.mask.nWidth = 4;
  result.mask.nHeight = 3;
  result.mask.nStride = 5;  // a padded mask: the stride is the mask's own
  result.mask.pBuffer = bytes.data();
  tagMagicStroke stroke;
  stroke.nX = 1, stroke.nY = 2, stroke.nRadius = 0, stroke.bForeground = true, stroke.bContinue = false;
  stroke.bStrokeEnd = true, stroke.nTimeStamp = 1234567890123LL;
  engine.Clear();
  EXPECT_EQ(S_OK, tool.MagicSelect(stroke, result));
  EXPECT_EQ((std::vector<std::string>{"Magic.MagicSelect(1,2,0,1,0,1,1234567890123;4,3,5," + Ptr(bytes.data()) + ")"}),
            engine.Calls());
  EXPECT_EQ(255, bytes[2 * 5 + 1]);

  // A rebuild: the first stroke only recorded, the second drawn.
  tagMagicStroke strokes[2] = {stroke, stroke};
  strokes[1].nX = 3;
  strokes[1].nY = 0;
  bytes.assign(bytes.size(), 0);
  EXPECT_EQ(S_OK, tool.UpdateAlphaImage(result, strokes, 1, 2));
  EXPECT_EQ(0, bytes[2 * 5 + 1]);
  EXPECT_EQ(255, bytes[3]);
  EXPECT_EQ(E_INVALIDARG, tool.UpdateAlphaImage(result, strokes, 2, 1));

  testing::internal::CaptureStdout();
  tagSelectResult none;
  EXPECT_EQ(E_POINTER, tool.MagicSelect(stroke, none));
  EXPECT_EQ(E_POINTER, tool.Initialize(nullptr, source));
  EXPECT_EQ(S_OK, tool.Uninitialize(&loader));
  EXPECT_EQ(E_POINTER, tool.MagicSelect(stroke, result));
  EXPECT_EQ(
      "[Assert]FUNCTION : file:  , Null Pointer : result.mask.pBuffer\n"
      "[Assert]FUNCTION : file:  , Null Pointer : pKeltoLoader\n"
      "[Assert]FUNCTION : file:  , Null Pointer : m_pMagicSelection\n",
      testing::internal::GetCapturedStdout());
}

TEST(PostProcessingWrapperTest, EachCallMakesAndGivesBackItsOwnObject) {
  FakeEngine engine;
  KeltoLoader loader{std::string(FAKE_KELTO)};
  CPostProcessing post;
  std::vector<unsigned char> in(4 * 2, 9), out(4 * 2, 0);
  tagSelectData input, output;
  m_fnImageBufferToSelectData(4, 2, 1, false, input);
  m_fnImageBufferToSelectData(4, 2, 1, false, output);
  input.pBuffer = in.data();
  output.pBuffer = out.data();
  ASSERT_EQ(S_OK, post.ApplyFeather(&loader, input, output));
  ASSERT_EQ(S_OK, post.ApplyFeather(&loader, input, output));
  const std::vector<std::string> calls = engine.Calls();
  ASSERT_EQ(6u, calls.size());
  const std::string record = "Post.ApplyFeather(4,2,4," + Ptr(in.data()) + ";4,2,4," + Ptr(out.data()) + ";2)@";
  for (int i = 0; i < 2; ++i) {
    const std::string made = Object(calls[3 * i]);
    EXPECT_EQ("Create@" + made, calls[3 * i]);
    EXPECT_EQ(record + made, calls[3 * i + 1]);
    EXPECT_EQ("Release@" + made, calls[3 * i + 2]);
  }
  EXPECT_EQ(0, engine.Live());
  EXPECT_EQ(nullptr, post.Object());

  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, post.ApplyFeather(nullptr, input, output));
  EXPECT_EQ("[Assert]FUNCTION : file:  , Null Pointer : pKeltoLoader\n", testing::internal::GetCapturedStdout());
}

TEST(PostProcessingWrapperTest, RefineForegroundDescribesPlanesOrThreeByteColour) {
  FakeEngine engine;
  KeltoLoader loader{std::string(FAKE_KELTO)};
  CPostProcessing post;
  std::vector<unsigned char> matte(6 * 2, 255), a(12), b(12), c(12), d(12), e(12), f(12), colour(6 * 2 * 4),
      fore(6 * 2 * 3);
  tagSelectData alpha, image, output;
  m_fnImageBufferToSelectData(6, 2, 1, false, alpha);
  alpha.pBuffer = matte.data();

  m_fnImageBufferToSelectData(6, 2, 3, true, image);
  image.pPlane1 = a.data(), image.pPlane2 = b.data(), image.pPlane3 = c.data();
  m_fnImageBufferToSelectData(6, 2, 3, true, output);
  output.pPlane1 = d.data(), output.pPlane2 = e.data(), output.pPlane3 = f.data();
  engine.Clear();
  EXPECT_EQ(E_FAIL, post.RefineForeground(&loader, image, alpha, output));  // the stand-in's answer, passed on
  std::vector<std::string> calls = engine.Calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ("Post.RefineForegroundPlanar(6,2,6,0," + Ptr(a.data()) + "," + Ptr(b.data()) + "," + Ptr(c.data()) +
                ";6,2,6," + Ptr(matte.data()) + ";6,2,6,0," + Ptr(d.data()) + "," + Ptr(e.data()) + "," +
                Ptr(f.data()) + ")@" + Object(calls[0]),
            calls[1]);
  EXPECT_EQ("Release@" + Object(calls[0]), calls[2]);

  // A 4-byte image record is still handed over as 3-channel BGR.
  m_fnImageBufferToSelectData(6, 2, 4, false, image);
  image.pBuffer = colour.data();
  m_fnImageBufferToSelectData(6, 2, 3, false, output);
  output.pBuffer = fore.data();
  engine.Clear();
  EXPECT_EQ(S_OK, post.RefineForeground(&loader, image, alpha, output));
  calls = engine.Calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ("Post.RefineForeground(6,2,3,24,0," + Ptr(colour.data()) + ";6,2,6," + Ptr(matte.data()) + ";6,2,18,0," +
                Ptr(fore.data()) + ")@" + Object(calls[0]),
            calls[1]);
  EXPECT_EQ(0, engine.Live());
}

TEST(PostProcessingWrapperTest, WithoutTheReleaseEntryTheObjectIsKeptForTheNextCall) {
  FakeEngine engine(FAKE_KELTO_NO_RELEASE);
  KeltoLoader loader{std::string(FAKE_KELTO_NO_RELEASE)};
  CPostProcessing post;
  std::vector<unsigned char> in(4, 0), out(4, 0);
  tagSelectData input, output;
  m_fnImageBufferToSelectData(2, 2, 1, false, input);
  m_fnImageBufferToSelectData(2, 2, 1, false, output);
  input.pBuffer = in.data();
  output.pBuffer = out.data();
  testing::internal::CaptureStdout();
  // The first load finds no release entry; the handle it keeps serves the
  // next calls, whose one object stays.
  EXPECT_EQ(E_POINTER, post.ApplyFeather(&loader, input, output));
  EXPECT_EQ(S_OK, post.ApplyFeather(&loader, input, output));
  EXPECT_EQ(S_OK, post.ApplyFeather(&loader, input, output));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, printed.find("[Assert]FUNCTION : file:  , Null Pointer : m_pPostProcessing\n"));
  EXPECT_NE(std::string::npos, printed.find("[Assert]FUNCTION : file:  , Null Pointer : m_pKeltoReleaseKeltoObject\n"));
  std::vector<std::string> names;
  for (const std::string& entry : engine.Calls()) names.push_back(Name(entry));
  EXPECT_EQ((std::vector<std::string>{"Create", "Post.ApplyFeather", "Post.ApplyFeather"}), names);
  EXPECT_EQ(1, engine.Live());
  delete post.Object();  // the engine file cannot take it back
}
