// The module's soft-masking wrapper against the fake selection engine,
// whose soft masking logs each call with the records it was handed.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AlphaMatting.h"
#include "KeltoLoader.h"

using namespace selkit;

namespace {

std::string TakeLog(const KeltoLoader& loader) {
  auto pTake = reinterpret_cast<int (*)(char*, int)>(dlsym(loader.m_hKeltoLibrary, "FakeKelto_TakeSoftLog"));
  if (!pTake) return "no log";
  std::vector<char> text(1 << 14);
  pTake(text.data(), int(text.size()));
  return text.data();
}

int LiveObjects(const KeltoLoader& loader) {
  auto pLive = reinterpret_cast<int (*)()>(dlsym(loader.m_hKeltoLibrary, "FakeKelto_Live"));
  return pLive ? pLive() : -1;
}

struct Record {
  Record(int w, int h, int bpp) : bytes(size_t(w) * h * bpp, 0) {
    data.pBuffer = bytes.data();
    data.nWidth = w;
    data.nHeight = h;
    data.nStride = w * bpp;
    data.nBytesPerPixel = bpp;
  }
  std::vector<unsigned char> bytes;
  tagSelectData data;
};

}  // namespace

TEST(AlphaMattingTest, RecordsReachTheEngineAsItsOwn) {
  KeltoLoader loader{std::string(FAKE_KELTO)};
  CAlphaMatting matting;
  // A source of 3 bytes a pixel is still told 4 channels and format 1: the
  // module refuses such sources before they get here.
  Record source(8, 6, 3), matte(8, 6, 1), stroke(4, 3, 1);
  source.data.nStride = 40;  // rows padded
  source.bytes.resize(40 * 6);
  source.data.pBuffer = source.bytes.data();
  ASSERT_EQ(S_OK, matting.Initialize(&loader, source.data, matte.data, 0.5f));
  EXPECT_EQ("Initialize 8 6 4 40 1 alpha 8 6 8 scale 0.5\n", TakeLog(loader));

  stroke.data.nLeft = 2;
  stroke.data.nTop = 1;
  EXPECT_EQ(S_OK, matting.StartStroke(3));
  EXPECT_EQ(S_OK, matting.UpdateStroke(5, 4, 16, 12, 2, stroke.data));
  EXPECT_EQ("StartStroke 3\nUpdateStroke 5 4 2\nStrokeMask 16 12 2 1 4 3 4\n", TakeLog(loader));
  // The stroke kinds are 0 to 3; others never reach the engine.
  for (int nKind : {4, -1, INT32_MIN}) EXPECT_EQ(E_INVALIDARG, matting.StartStroke(nKind)) << nKind;
  EXPECT_EQ("", TakeLog(loader));

  Record fore(5, 4, 4), alpha(5, 4, 1);
  for (tagSelectData* p : {&fore.data, &alpha.data}) {
    p->nLeft = 3;
    p->nTop = 2;
    p->nRight = 8;
    p->nBottom = 6;
  }
  EXPECT_EQ(S_OK, matting.UpdateViewROIImages(0.5f, fore.data, alpha.data));
  EXPECT_EQ("Run 0.5 3 2 5 4\nViewImage 3 2 5 4 20\nMatte 3 2 5 4 5\n", TakeLog(loader));
  EXPECT_EQ(S_OK, matting.GetAlphaMattingMask(2, 1, alpha.data));
  EXPECT_EQ("Matte 3 2 2 1 5\n", TakeLog(loader));
  EXPECT_EQ(S_OK, matting.EndStroke(7.0f));
  EXPECT_EQ(S_OK, matting.Undo(7.0f, 1));
  EXPECT_EQ(E_FAIL, matting.Redo(7.0f, 2));
  EXPECT_EQ("EndStroke\nUndo 1\nRedo 2\n", TakeLog(loader));
  // The platform's refusals come back as they are.
  EXPECT_EQ(E_FAIL, matting.Confirm(fore.data, alpha.data));
  fore.data.bPlanar = true;
  EXPECT_EQ(E_FAIL, matting.Confirm(fore.data, alpha.data));
  EXPECT_EQ(E_FAIL, matting.Restore(fore.data, alpha.data));
  int nProgress = 0;
  EXPECT_EQ(E_FAIL, matting.GetConfirmProgress(nProgress));

  // A second initialisation gives the first object back.
  ASSERT_EQ(S_OK, matting.Initialize(&loader, source.data, matte.data, 1.0f));
  EXPECT_EQ(1, LiveObjects(loader));
  EXPECT_EQ(S_OK, matting.Uninitialize(&loader));
  EXPECT_EQ(0, LiveObjects(loader));
  EXPECT_EQ(nullptr, matting.Object());
}

TEST(AlphaMattingTest, MissingPiecesArePrintedAndRefused) {
  KeltoLoader loader{std::string(FAKE_KELTO)};
  CAlphaMatting matting;
  Record source(4, 4, 4), matte(4, 4, 1);
  tagSelectData none;
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, matting.Initialize(nullptr, source.data, matte.data, 1.0f));
  EXPECT_EQ(E_POINTER, matting.Initialize(&loader, none, matte.data, 1.0f));
  EXPECT_EQ(E_POINTER, matting.Initialize(&loader, source.data, none, 1.0f));
  EXPECT_EQ(E_POINTER, matting.StartStroke(4));  // the object is looked for first
  EXPECT_EQ(E_POINTER, matting.Uninitialize(nullptr));
  EXPECT_EQ(E_POINTER, matting.Uninitialize(&loader));
  // No engine call: these need no object.
  EXPECT_EQ(S_OK, matting.ChangeScale(2.0f));
  EXPECT_EQ(S_OK, matting.InformConfirmOrRestore(ALPHAMATTING_RESTORE));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string missing = "[Assert]FUNCTION : file:  , Null Pointer : ";
  EXPECT_EQ(missing + "pKeltoLoader\n" + missing + "input.pBuffer\n" + missing + "alphaImage.pBuffer\n" + missing +
                "m_pAlphaMatting\n" + missing + "pKeltoLoader\n" + missing + "m_pAlphaMatting\n",
            out);

  // An engine that cannot be loaded leaves the tool without an object.
  KeltoLoader absent{std::string("/nonexistent/Kelto.so")};
  testing::internal::CaptureStdout();
  EXPECT_EQ(E_POINTER, matting.Initialize(&absent, source.data, matte.data, 1.0f));
  EXPECT_EQ(missing + "m_hKeltoLibrary\n" + "[Assert] m_fnLoadKelto() , Error! hr=80004003\n" + missing +
                "m_pAlphaMatting\n",
            testing::internal::GetCapturedStdout());
}
