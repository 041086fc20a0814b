// Pictures past the machine's memory: every selection entry that sizes
// memory from the picture refuses 100000 x 100000 with E_OUTOFMEMORY before
// it makes or reads anything. The records point at a small buffer: a call
// that read it at the stated size would leave it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engutil/core/RecordChecks.h"
#include "selection/magicselect/MagicSelection.h"
#include "selection/wand/MagicWand.h"
#include "selection/postprocess/PostProcessing.h"
#include "selection/lasso/SmartLasso.h"
#include "selection/softmask/SoftMasking.h"
#include "selection/tests/SoftMaskingFixture.h"

namespace {

constexpr int kSide = 100000;

uint64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return uint64_t(usage.ru_maxrss) * 1024;
}

struct Case {
  const char* name;
  std::function<HRESULT(unsigned char*)> call;
};

KT_Image Huge(unsigned char* pixels, int format, int channels) {
  KT_Image image;
  image.width = image.height = kSide;
  image.channels = channels;
  image.format = format;
  image.stride = kSide * (format == 0 ? 3 : 4);
  image.pixels = pixels;
  return image;
}

KT_AlphaImage HugeMask(unsigned char* pixels) { return KT_AlphaImage{kSide, kSide, kSide, 0, pixels}; }

KT_SplitImage HugePlanes(unsigned char* pixels) {
  KT_SplitImage image;
  image.width = image.height = image.stride = kSide;
  image.pRed = image.pGreen = image.pBlue = pixels;
  return image;
}

TEST(ToolSizes, PicturesPastMemoryAreRefusedBeforeTheyAreSized) {
  // The smallest working set below is four bytes a pixel.
  if (engutil::WorkingSetFits(kSide, kSide, 4)) GTEST_SKIP() << "this machine holds the picture";
  const std::vector<Case> cases = {
      {"MagicWand::Initialize",
       [](unsigned char* p) { return kelto::MagicWand().Initialize(Huge(p, 1, 4)); }},
      {"MagicSelection::Initialize, BGRA",
       [](unsigned char* p) { return kelto::MagicSelection().Initialize(Huge(p, 1, 4), false); }},
      {"MagicSelection::Initialize, planes",
       [](unsigned char* p) { return kelto::MagicSelection().Initialize(HugePlanes(p)); }},
      {"SmartLasso::Initialize, BGR",
       [](unsigned char* p) { return kelto::SmartLasso().Initialize(Huge(p, 0, 3), false); }},
      {"SmartLasso::Initialize, planes",
       [](unsigned char* p) { return kelto::SmartLasso().Initialize(HugePlanes(p)); }},
      {"SoftMasking::Initialize",
       [](unsigned char* p) {
         return softtest::MakeSoftMasking(1)->Initialize(Huge(p, 1, 4), HugeMask(p), 1.0f);
       }},
      {"PostProcessing::ApplyFeather",
       [](unsigned char* p) {
         KT_AlphaImage out = HugeMask(p + 32);
         return kelto::PostProcessing().ApplyFeather(HugeMask(p), out, 2);
       }},
      {"PostProcessing::RefineForeground",
       [](unsigned char* p) {
         KT_ForegroundImage fore{kSide, kSide, kSide * 3, 0, p};
         return kelto::PostProcessing().RefineForeground(Huge(p, 1, 4), HugeMask(p), fore);
       }},
  };
  const uint64_t before = PeakResidentBytes();
  for (const Case& c : cases) {
    std::vector<unsigned char> small(64, 0);
    EXPECT_EQ(c.call(small.data()), E_OUTOFMEMORY) << c.name;
  }
  EXPECT_LT(PeakResidentBytes() - before, uint64_t(256) << 20);
}

// A missing or mismatched selection is a bad argument whatever the
// picture's size: refused with E_FAIL ahead of the memory answer.
TEST(ToolSizes, SoftMaskingRefusesABadSelectionBeforeTheMemoryCheck) {
  if (engutil::WorkingSetFits(kSide, kSide, 4)) GTEST_SKIP() << "this machine holds the picture";
  std::vector<unsigned char> small(64, 0);
  KT_AlphaImage none = HugeMask(nullptr);
  KT_AlphaImage narrower = HugeMask(small.data());
  narrower.width = kSide - 1;
  for (const KT_AlphaImage& alpha : {none, narrower})
    EXPECT_EQ(softtest::MakeSoftMasking(1)->Initialize(Huge(small.data(), 1, 4), alpha, 1.0f), E_FAIL);
}

}  // namespace
