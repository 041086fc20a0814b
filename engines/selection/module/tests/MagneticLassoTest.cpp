// The magnetic lasso's native paths that no script can reach: buffers laid
// out in rows or planes of their own (the allocator makes neither), and the
// wrapper's own refusals, against the stand-in engine and its call log.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PySelectionKit.h"
#include "buffers/BufferAllocateType.h"
#include "Interpreter.h"

using namespace selkit;
using retouch_module_test::Eval;

namespace {

// Pixels as the allocator makes them, then relabelled: planes of their own
// whose first bytes are 10, 20, 30 in table order, or rows (the label only:
// nothing reads a chunked buffer's pixels here).
class LaidOutBuffer : public CQELImageBuffer {
 public:
  LaidOutBuffer(uint nWidth, uint nHeight, uint nBytesPerPixel, int nType) {
    EXPECT_TRUE(Allocate(nWidth, nHeight, nBytesPerPixel));
    m_nAllocateType = nType;
    if (nType != BUFFER_ALLOCATE_TYPE_PLANAR) return;
    m_planes.assign(4, std::vector<BYTE>(size_t(nWidth) * nHeight, 0));
    m_ppPlanarBuffer = new BYTE*[4];
    for (size_t i = 0; i < 4; ++i) {
      m_planes[i][0] = BYTE(10 * (i + 1));
      m_ppPlanarBuffer[i] = m_planes[i].data();
    }
  }

 private:
  std::vector<std::vector<BYTE>> m_planes;
};

// The stand-in engine's own handle: its log, read and cleared.
struct FakeLog {
  FakeLog() : handle(dlopen(FAKE_KELTO, RTLD_NOW | RTLD_LOCAL)) {}
  ~FakeLog() {
    if (handle) dlclose(handle);
  }
  std::string Take() {
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeKelto_Calls"));
    auto clear = reinterpret_cast<void (*)()>(dlsym(handle, "FakeKelto_ClearCalls"));
    // The lasso's own calls, one a line: the objects' creation and release
    // entries are left out (the fake's live objects count those).
    std::istringstream all(calls ? calls() : "no log\n");
    std::string log;
    for (std::string line; std::getline(all, line);)
      if (line.rfind("Create@", 0) != 0 && line.rfind("Release@", 0) != 0) log += line + "\n";
    if (clear) clear();
    return log;
  }
  void* handle;
};

class MagneticLassoTest : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();  // the plug-ins are not beside a test program
    m_pKit = new PySelectionKit;
    testing::internal::GetCapturedStdout();
    // The module's loader takes the stand-in as if it had opened it.
    KeltoLoader& loader = m_pKit->m_KeltoLoader;
    loader.m_hKeltoLibrary = dlopen(FAKE_KELTO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, loader.m_hKeltoLibrary);
    loader.m_pKeltoCreateKeltoObject =
        reinterpret_cast<KeltoCreateObjectFn>(dlsym(loader.m_hKeltoLibrary, "CreateKeltoObject"));
    loader.m_pKeltoReleaseKeltoObject =
        reinterpret_cast<KeltoReleaseObjectFn>(dlsym(loader.m_hKeltoLibrary, "ReleaseKeltoObject"));
    m_log.Take();
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    delete m_pKit;
    testing::internal::GetCapturedStdout();
  }
  // Initialize's answer, what it printed and what the engine got.
  struct Answer {
    HRESULT hr;
    std::string printed, calls;
  };
  Answer Initialize(CQELImageBuffer* pBuffer, const char* szRuns, bool bSelectAlpha) {
    PyObject* pRuns = Eval(szRuns);
    testing::internal::CaptureStdout();
    const HRESULT hr = m_pKit->MagLasso_Initialize(pBuffer, pRuns, bSelectAlpha);
    const std::string printed = testing::internal::GetCapturedStdout();
    Py_XDECREF(pRuns);
    return {hr, printed, m_log.Take()};
  }
  std::vector<unsigned char> Latest() const {
    const tagSelectData& m = m_pKit->LatestSelection().mask;
    if (!m.pBuffer) return {};
    return std::vector<unsigned char>(m.pBuffer, m.pBuffer + size_t(m.nWidth) * m.nHeight);
  }

  FakeLog m_log;
  PySelectionKit* m_pKit = nullptr;
};

}  // namespace

TEST_F(MagneticLassoTest, BuffersAreDescribedByTheirLayout) {
  LaidOutBuffer* pInterleaved = new LaidOutBuffer(4, 2, 3, BUFFER_ALLOCATE_TYPE_BYTE);
  ASSERT_EQ(S_OK, Initialize(pInterleaved, "[(0, 0, 2)]", false).hr);
  const std::vector<unsigned char> latest = {255, 255, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(latest, Latest());

  struct Case {
    uint nBytesPerPixel;
    int nType;
    HRESULT hr;
    const char* calls;
    std::string printed;
  };
  const Case cases[] = {
      // Rows of their own and unknown layouts are refused before the engine
      // or the latest selection is touched.
      {3, BUFFER_ALLOCATE_TYPE_CHUNK, E_FAIL, "", ""},
      {3, 7, E_FAIL, "", ""},
      // Planes go to the engine red first (table order 2, 1, 0), without
      // bSelectAlpha; the old object is given back first.
      {3, BUFFER_ALLOCATE_TYPE_PLANAR, S_OK,
       "Uninitialize()\n~FakeLasso\nInitialize(split 4x2 stride=4 reserved=0 planes=30,20,10)\n", ""},
      {4, BUFFER_ALLOCATE_TYPE_PLANAR, S_OK,
       "Uninitialize()\n~FakeLasso\nInitialize(split 4x2 stride=16 reserved=0 planes=30,20,10)\n", ""},
      // A planar depth without three planes is one the lasso cannot take:
      // refused before the engine, as an unknown layout is.
      {1, BUFFER_ALLOCATE_TYPE_PLANAR, E_FAIL, "", ""},
  };
  for (const Case& c : cases) {
    LaidOutBuffer* pBuffer = new LaidOutBuffer(4, 2, c.nBytesPerPixel, c.nType);
    const std::vector<unsigned char> before = Latest();
    const Answer answer = Initialize(pBuffer, "[(1, 1, 3)]", true);
    EXPECT_EQ(c.hr, answer.hr) << c.nType << " " << c.nBytesPerPixel;
    EXPECT_EQ(c.calls, answer.calls) << c.nType << " " << c.nBytesPerPixel;
    EXPECT_EQ(c.printed, answer.printed) << c.nType << " " << c.nBytesPerPixel;
    const std::vector<unsigned char> drawn = {0, 0, 0, 0, 0, 255, 255, 255};
    EXPECT_EQ(c.hr == S_OK ? drawn : before, Latest()) << c.nType << " " << c.nBytesPerPixel;
    pBuffer->Release();
  }
  pInterleaved->Release();
}

TEST_F(MagneticLassoTest, WrapperRefusesMissingLoaderArrayAndEngine) {
  CMagneticLasso lasso;
  tagSelectData source;
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, lasso.Initialize(nullptr, source));
  tagLassoPoint point;
  EXPECT_EQ(E_POINTER, lasso.GetBoundary(&point));
  KeltoLoader missing{std::string("/nonexistent/Kelto.so")};
  EXPECT_EQ(E_POINTER, lasso.Initialize(&missing, source));
  EXPECT_EQ("[Assert]FUNCTION : file:  , Null Pointer : pKeltoLoader\n"
            "[Assert]FUNCTION : file:  , Null Pointer : m_pMagneticLasso\n"
            "[Assert]FUNCTION : file:  , Null Pointer : m_hKeltoLibrary\n"
            "[Assert] m_fnLoadKelto() , Error! hr=80004003\n"
            "[Assert]FUNCTION : file:  , Null Pointer : m_pMagneticLasso\n",
            testing::internal::GetCapturedStdout());

  // An object made earlier goes on when the engine does not load again.
  std::vector<unsigned char> pixels(12, 1);
  source.pBuffer = pixels.data();
  source.nWidth = 2;
  source.nHeight = 2;
  source.nBytesPerPixel = 3;
  source.nStride = 6;
  ASSERT_EQ(S_OK, lasso.Initialize(&m_pKit->m_KeltoLoader, source, true));
  testing::internal::CaptureStdout();
  EXPECT_EQ(S_OK, lasso.Initialize(&missing, source));
  EXPECT_EQ(E_POINTER, lasso.GetBoundary(nullptr));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "Initialize(image 2x2 channels=3 stride=6 format=0 first=1 alpha=1)\n"
      "Initialize(image 2x2 channels=3 stride=6 format=0 first=1 alpha=0)\n",
      m_log.Take());
  EXPECT_EQ(S_OK, lasso.Uninitialize(&m_pKit->m_KeltoLoader));
  EXPECT_EQ(nullptr, lasso.Object());
}
