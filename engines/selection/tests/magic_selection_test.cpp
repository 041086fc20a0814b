// The magic selection object: binding interleaved and planar sources at the
// working scale, refusals, rebinding with the dump file, the switches,
// failed allocations and workers, and the staged file's object by slot.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "FailingAlloc.h"
#include "selection/tests/StagedKelto.h"
#include "engutil/core/Common.h"
#include "SlotCall.h"
#include "selection/magicselect/MagicSelection.h"

// Thread starts fail on demand: the program's own pthread_create in front
// of the library's.
namespace {
std::atomic<int> g_failThreadStarts{0};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (g_failThreadStarts.load() > 0) {
    --g_failThreadStarts;
    return EAGAIN;
  }
  return next(thread, attr, start, arg);
}

namespace {

using kelto::MagicSelection;
using kelto::QvImage;

// W x H pixels of `channels` bytes (format 0: 3, 1: 4), a gradient with a
// bright square, rows padded by `padding` bytes.
struct Interleaved {
  Interleaved(int w, int h, int format, int padding = 0) {
    const int c = format == 0 ? 3 : 4;
    image.width = w;
    image.height = h;
    image.channels = c;
    image.format = format;
    image.stride = w * c + padding;
    bytes.assign(size_t(image.stride) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned char* p = &bytes[size_t(y) * size_t(image.stride) + size_t(x) * size_t(c)];
        const bool inside = x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
        p[0] = static_cast<unsigned char>(inside ? 200 : x % 256);
        p[1] = static_cast<unsigned char>(inside ? 40 : y % 256);
        p[2] = static_cast<unsigned char>(inside ? 90 : (x + y) % 256);
        if (c == 4) p[3] = static_cast<unsigned char>(inside ? 255 : 0);
      }
    image.pixels = bytes.data();
  }
  KT_Image image;
  std::vector<unsigned char> bytes;
};

// Three planes of constant values, or all three on one buffer.
struct Planar {
  Planar(int w, int h, unsigned char r, unsigned char g, unsigned char b, bool shared = false)
      : red(size_t(w) * h, r), green(shared ? 0 : size_t(w) * h, g), blue(shared ? 0 : size_t(w) * h, b) {
    image.width = w;
    image.height = h;
    image.stride = w;
    image.pRed = red.data();
    image.pGreen = shared ? red.data() : green.data();
    image.pBlue = shared ? red.data() : blue.data();
  }
  KT_SplitImage image;
  std::vector<unsigned char> red, green, blue;
};

// Every image, map and worker a binding makes is gone.
void ExpectReleased(const MagicSelection& m) {
  EXPECT_FALSE(m.m_bInitialized);
  EXPECT_EQ(m.m_pSourceImage, nullptr);
  EXPECT_EQ(m.m_pSourcePlaneR, nullptr);
  EXPECT_EQ(m.m_pScaleImage, nullptr);
  EXPECT_EQ(m.m_pStrokeMap, nullptr);
  EXPECT_EQ(m.m_pCacheStrokeMap, nullptr);
  EXPECT_EQ(m.m_pPackedSourceMap, nullptr);
  EXPECT_EQ(m.m_pBackupPackedMap, nullptr);
  EXPECT_EQ(m.m_pThreads, nullptr);
  EXPECT_EQ(m.m_pDumpFile, nullptr);
  EXPECT_EQ(m.m_grabcut.sourceImage, nullptr);
}

TEST(MagicSelectionBinding, WorkingSizeAndScaleFactors) {
  struct Case {
    int w, h, sw, sh;
  } cases[] = {{4000, 3000, 800, 600}, {300, 2000, 120, 800}, {640, 480, 640, 480}, {1, 10000, 1, 800}};
  MagicSelection m;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    Planar p(c.w, c.h, 10, 20, 30, true);
    ASSERT_EQ(m.Initialize(p.image), S_OK);
    EXPECT_EQ(m.m_nScaleWidth, c.sw);
    EXPECT_EQ(m.m_nScaleHeight, c.sh);
    EXPECT_EQ(m.m_fScaleX, c.sw == c.w ? 1.0f : float(c.sw) / float(c.w));
    EXPECT_EQ(m.m_fInvScaleY, c.sh == c.h ? 1.0f : float(c.h) / float(c.sh));
    EXPECT_EQ(m.m_nPackedMapStride, (c.w + 3) / 4);
    EXPECT_EQ(m.m_pStrokeMap->imageData[0], 3);
    EXPECT_EQ(m.m_pPackedSourceMap[0], 0xFF);
    EXPECT_EQ(m.m_nActionPosition, 0);
    EXPECT_EQ(m.m_nLastProcessTime, INT64_MIN);
  }
}

TEST(MagicSelectionBinding, SourcesAndTheirWorkingColour) {
  MagicSelection m;
  // Planes give B, G, R from the blue, green and red planes.
  Planar p(20, 10, 10, 20, 30);
  ASSERT_EQ(m.Initialize(p.image), S_OK);
  EXPECT_TRUE(m.m_bPlanarSource);
  const unsigned char* bgr = m.m_pScaleImage->imageData;
  EXPECT_EQ(bgr[0], 30);
  EXPECT_EQ(bgr[1], 20);
  EXPECT_EQ(bgr[2], 10);

  // Format 0 has no alpha: the colour is used.
  Interleaved colour(64, 48, 0, 5);
  ASSERT_EQ(m.Initialize(colour.image, true), S_OK);
  EXPECT_FALSE(m.m_bSelectAlpha);
  EXPECT_FALSE(m.m_bPlanarSource);
  EXPECT_EQ(m.m_pSourceImage->imageData, colour.bytes.data());  // a view, not a copy
  EXPECT_EQ(m.m_pScaleImage->imageData[0], colour.bytes[0]);
  EXPECT_EQ(m.m_pScaleImage->imageData[2], colour.bytes[2]);

  // Format 1 with bSelectAlpha: the alpha channel in B, G and R.
  Interleaved bgra(64, 48, 1);
  ASSERT_EQ(m.Initialize(bgra.image, true), S_OK);
  EXPECT_TRUE(m.m_bSelectAlpha);
  const unsigned char* centre = m.m_pScaleImage->imageData + 24 * m.m_pScaleImage->rowStride + 32 * 3;
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 255);
  EXPECT_EQ(m.m_pScaleImage->imageData[0], 0);
  ASSERT_EQ(m.Initialize(bgra.image, false), S_OK);
  centre = m.m_pScaleImage->imageData + 24 * m.m_pScaleImage->rowStride + 32 * 3;
  EXPECT_EQ(centre[0], 200);
  EXPECT_EQ(centre[1], 40);
  EXPECT_EQ(centre[2], 90);

  // Reduced to 800 x 400: the square's colour, or its alpha, in B, G, R.
  for (int format : {0, 1}) {
    for (bool onAlpha : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "format " << format << (onAlpha ? ", alpha" : ""));
      Interleaved large(1000, 500, format, 3);
      ASSERT_EQ(m.Initialize(large.image, onAlpha), S_OK);
      ASSERT_EQ(m.m_nScaleWidth, 800);
      const unsigned char* p = m.m_pScaleImage->imageData + 200 * m.m_pScaleImage->rowStride + 400 * 3;
      const bool alpha = onAlpha && format == 1;
      EXPECT_EQ(p[0], alpha ? 255 : 200);
      EXPECT_EQ(p[1], alpha ? 255 : 40);
      EXPECT_EQ(p[2], alpha ? 255 : 90);
    }
  }
}

TEST(MagicSelectionBinding, RefusedSourcesLeaveTheObjectUnbound) {
  MagicSelection m;
  Interleaved good(32, 32, 0);
  struct Case {
    const char* name;
    KT_Image image;
  } cases[] = {{"format 3", good.image}, {"a stride one byte short", good.image}, {"no pixels", good.image},
               {"no width", good.image}};
  cases[0].image.format = 3;
  cases[1].image.stride -= 1;
  cases[2].image.pixels = nullptr;
  cases[3].image.width = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m.Initialize(good.image, false), S_OK);
    EXPECT_EQ(m.Initialize(c.image, false), E_FAIL);
    ExpectReleased(m);
  }
  Planar p(8, 8, 1, 2, 3);
  KT_SplitImage narrow = p.image;
  narrow.stride = 7;
  EXPECT_EQ(m.Initialize(narrow), E_FAIL);
  KT_SplitImage missing = p.image;
  missing.pGreen = nullptr;
  EXPECT_EQ(m.Initialize(missing), E_FAIL);
  ExpectReleased(m);
  EXPECT_EQ(m.Uninitialize(), S_OK);
}

TEST(MagicSelectionBinding, SwitchesSurviveInitializeAndRebindingOpensANewDumpFile) {
  char folder[] = "/tmp/kelto-home-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", folder, 1);
  const int64_t savedDump = engutil::g_my_config.m_nDumpInfo;
  engutil::g_my_config.m_nDumpInfo = 1;

  MagicSelection m;
  EXPECT_EQ(m.SetDoThickEdgeExtension(false), S_OK);
  EXPECT_EQ(m.SetEnableNewAlgorithm(true), S_OK);
  EXPECT_EQ(m.SetAggressiveSelectionMode(false), S_OK);
  EXPECT_EQ(m.NotifyBatchTest(), S_OK);
  Interleaved image(40, 30, 0);
  // Only the two inner folders are made: without a desktop there is no
  // dump, which is no error.
  ASSERT_EQ(m.Initialize(image.image, false), S_OK);
  EXPECT_EQ(m.m_pDumpFile, nullptr);
  ASSERT_EQ(mkdir((std::string(folder) + "/Desktop").c_str(), 0700), 0);
  ASSERT_EQ(m.Initialize(image.image, false), S_OK);
  ASSERT_NE(m.m_pDumpFile, nullptr);
  const std::string dumpFolder = std::string(folder) + "/Desktop/Kelto/Magic Selection";
  struct stat info;
  ASSERT_EQ(stat(dumpFolder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(m.Initialize(image.image, false), S_OK);
  EXPECT_NE(m.m_pDumpFile, nullptr);
  EXPECT_FALSE(m.m_bDoThickEdgeExtension);
  EXPECT_TRUE(m.m_bEnableNewAlgorithm);
  EXPECT_TRUE(m.m_grabcut.enableNewAlgorithm);
  EXPECT_FALSE(m.m_grabcut.aggressiveSelectionMode);
  EXPECT_EQ(m.Uninitialize(), S_OK);
  ExpectReleased(m);

  engutil::g_my_config.m_nDumpInfo = savedDump;
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  std::string remove = std::string("rm -rf '") + folder + "'";
  EXPECT_EQ(system(remove.c_str()), 0);
}

TEST(MagicSelectionBinding, ExactGreyTakesEffectAtTheNextInitialize) {
  MagicSelection m;
  Planar p(16, 16, 200, 10, 10);
  ASSERT_EQ(m.Initialize(p.image), S_OK);
  bool owned = false;
  QvImage* jpeg = m.PrepareSourceGreyImage(owned);
  ASSERT_TRUE(jpeg && owned);
  m.SetExactGraySimulation(true);
  EXPECT_TRUE(m.m_bExactGraySimulation);
  QvImage* exact = m.PrepareSourceGreyImage(owned);
  ASSERT_TRUE(exact && owned);
  // 0.299 R + 0.587 G + 0.114 B against the JPEG weights: both near 67.
  EXPECT_NEAR(jpeg->imageData[0], 67, 1);
  EXPECT_NEAR(exact->imageData[0], 67, 1);
  engutil::qvReleaseImage(&jpeg);
  engutil::qvReleaseImage(&exact);
}

// The rows of an 8-bit one-channel image (none for null).
std::vector<unsigned char> MapBytes(const QvImage* image) {
  std::vector<unsigned char> out;
  if (!image) return out;
  for (int y = 0; y < image->height; ++y) {
    const unsigned char* row = image->imageData + ptrdiff_t(y) * image->rowStride;
    out.insert(out.end(), row, row + image->width);
  }
  return out;
}

TEST(MagicSelectionBinding, FailedAllocationsAndWorkersFailTheBinding) {
  MagicSelection m;
  Interleaved image(48, 40, 1);
  Planar planes(48, 40, 1, 2, 3);
  for (int planar = 0; planar < 2; ++planar) {
    // The band map of a binding without failures.
    ASSERT_EQ(planar ? m.Initialize(planes.image) : m.Initialize(image.image, true), S_OK);
    const std::vector<unsigned char> bands = MapBytes(m.m_pThickEdgeMap);
    bool reachedEnd = false;
    for (int k = 0; k < 400 && !reachedEnd; ++k) {
      failalloc::FailAfter(k);
      const HRESULT hr = planar ? m.Initialize(planes.image) : m.Initialize(image.image, true);
      const bool failed = failalloc::Failed();
      failalloc::FailNone();
      if (!failed) {
        EXPECT_EQ(hr, S_OK) << k;
        reachedEnd = true;
        break;
      }
      if (hr == S_OK) {
        // Only the optional thick-edge map gives way: the binding stands
        // without it, or with the map another worker built again from the
        // failed block.
        if (m.m_pThickEdgeMap) {
          EXPECT_EQ(MapBytes(m.m_pThickEdgeMap), bands) << k;
        }
        EXPECT_NE(m.m_pEdgeMap, nullptr) << k;
        continue;
      }
      EXPECT_EQ(hr, E_FAIL) << k;
      ExpectReleased(m);
    }
    EXPECT_TRUE(reachedEnd);
  }
  // A worker that cannot be started.
  m.m_nThreadCount = 3;
  g_failThreadStarts = 1;
  EXPECT_EQ(m.Initialize(image.image, false), E_FAIL);
  g_failThreadStarts = 0;
  ExpectReleased(m);
  EXPECT_EQ(m.Initialize(image.image, false), S_OK);
  EXPECT_EQ(m.m_nThreadCount, 3);
}

// The staged file binds a photo-like picture by slot, as the core's loader
// calls it: slot 3 Initialize (KT_Image&, bool), 4 Initialize
// (KT_SplitImage&), 5 Uninitialize, and answers the history operations.
TEST(MagicSelectionModule, BindsThroughTheExportedSlots) {
  kelto_test::StagedKelto staged;
  ASSERT_TRUE(staged.Usable()) << dlerror();
  void* out = nullptr;
  ASSERT_EQ(staged.create(IID_MAGIC_SELECTION, &out), S_OK);
  IKeltoBase* selection = static_cast<IMagicSelection*>(out);
  Interleaved photo(1200, 900, 1);
  EXPECT_EQ(CallSlot(selection, 3, &photo.image, true), S_OK);
  Planar planes(300, 200, 5, 6, 7);
  EXPECT_EQ(CallSlot(selection, 4, &planes.image), S_OK);
  // The history by slot: 7 ClearStrokeHistory, 8 GetCurrentTimeStamp,
  // 9 Undo, 10 Redo, 11 UpdateAlphaImage.
  std::vector<unsigned char> alpha(300 * 200, 0);
  KT_AlphaImage mask;
  mask.width = 300, mask.height = 200, mask.stride = 300, mask.pixels = alpha.data();
  SelectionStroke strokes[2];
  strokes[0].nX = 50, strokes[0].nY = 50, strokes[0].nRadius = 8;
  strokes[1].nX = 150, strokes[1].nY = 60, strokes[1].nRadius = 8, strokes[1].nTimeStamp = 500;
  EXPECT_EQ(CallSlot(selection, 11, &mask, static_cast<const SelectionStroke*>(strokes), 2, 2), S_OK);
  EXPECT_EQ(CallSlot(selection, 9, 1), S_OK);
  EXPECT_EQ(CallSlot(selection, 10, 1), S_OK);
  EXPECT_EQ(CallSlot(selection, 9, 0), E_FAIL);
  int64_t stamp = -1;
  EXPECT_EQ(CallSlot(selection, 8, &stamp), S_OK);
  EXPECT_GE(stamp, 0);
  EXPECT_EQ(CallSlot(selection, 7), S_OK);
  KT_Image bad = photo.image;
  bad.format = 3;
  EXPECT_EQ(CallSlot(selection, 3, &bad, false), E_FAIL);
  EXPECT_EQ(CallSlot(selection, 5), S_OK);
  void* ex = nullptr;
  ASSERT_EQ(CallSlot(selection, 2, &IID_MAGIC_SELECTION_EX, &ex), S_OK);
  // IMagicSelectionEx: 3 NotifyBatchTest, 6 SetExactGraySimulation.
  EXPECT_EQ(CallSlot(static_cast<IKeltoBase*>(ex), 3), S_OK);
  EXPECT_EQ(CallSlot(static_cast<IKeltoBase*>(ex), 6, true), S_OK);
  EXPECT_EQ(staged.release(&selection), 0);
}

}  // namespace
