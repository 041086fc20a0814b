// The version-5 and version-6 clone managers in one program: the same
// stores and Gets on random 8- and 16-bit packed and planar patches give the
// same answers and the same bytes; only their debug lines differ.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemLog.h"
#include "v5_clone_entry.h"

namespace {

using namespace v5clone;
namespace five = v5clone_entry::ambrel5;
namespace six = v5clone_entry::ambrel6;

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a Form is added. The "?" serves values outside the enum.
const char* Name(Form form) {
  switch (form) {
    case Form::kPackedRemoval: return "packed removal";
    case Form::kPackedClone: return "packed clone";
    case Form::kPlanarRemoval: return "planar removal";
    case Form::kPlanarClone: return "planar clone";
  }
  return "?";
}

constexpr Form kForms[] = {Form::kPackedRemoval, Form::kPackedClone, Form::kPlanarRemoval, Form::kPlanarClone};

// Forty sequences run: four forms, two formats, five shapes. The 16 x 12 and 36 x 30 sources are
// smaller and larger than the 24 x 20 destination, so unequal sizes are compared too.
TEST(V5CloneEquality, EveryFormGivesTheVersion6Bytes) {
  const struct {
    CloneBlendingMode mode;
    int sourceWidth, sourceHeight;
  } shapes[] = {
      {BLENDING_NONE, 24, 20},       {BLENDING_PRODUCTION, 24, 20},     {BLENDING_PREVIEW, 16, 12},
      {BLENDING_PRODUCTION, 36, 30}, {BLENDING_EYE_BAG_PRODUCTION, 24, 20},
  };
  uint32_t seed = 11;
  for (Form form : kForms)
    for (ClonePixelFormat format : {PIXEL_FORMAT_8U, PIXEL_FORMAT_16U})
      for (const auto& shape : shapes) {
        // The seeds run from 11 to 50, one per sequence, and both engines get the same Sequence,
        // so a difference cannot come from the input.
        const Sequence s{form, format, shape.mode, shape.sourceWidth, shape.sourceHeight, seed++};
        SCOPED_TRACE(testing::Message() << Name(form) << ", format " << format << ", mode " << shape.mode << ", "
                                        << shape.sourceWidth << " x " << shape.sourceHeight);
        const Outcome a = five::Run(s, 0), b = six::Run(s, 0);
        // Equality alone would also hold if both engines refused the call or wrote nothing, so
        // success and a changed destination are asked for as well.
        EXPECT_EQ(a.result, S_OK);
        EXPECT_EQ(a.result, b.result);
        EXPECT_NE(a.pixels, a.before);  // the clone wrote something
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_TRUE(a.back == b.back);
      }
}

TEST(V5CloneEquality, NothingStoredClearsAlike) {
  for (Form form : kForms)
    for (ClonePixelFormat format : {PIXEL_FORMAT_8U, PIXEL_FORMAT_16U}) {
      SCOPED_TRACE(testing::Message() << Name(form) << ", format " << format);
      Sequence s{form, format, BLENDING_PRODUCTION, 24, 20, 5};
      // With the stores left out both engines must answer E_FAIL. The bytes are compared between
      // the engines, not against zero.
      s.stored = false;
      const Outcome a = five::Run(s, 0), b = six::Run(s, 0);
      EXPECT_EQ(a.result, E_FAIL);
      EXPECT_EQ(b.result, E_FAIL);
      EXPECT_TRUE(a.pixels == b.pixels);
    }
}

// The system log lines written during a run.
std::vector<std::string> Logged(Outcome (*run)(const Sequence&, int64_t), const Sequence& s) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink refers to the local mutex and vector, so the previous sink has to be back before this
  // function returns. The lock keeps the vector whole if lines arrive from several threads.
  const vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  run(s, 1);
  vxsys::SetSystemLogSink(previous);
  return lines;
}

TEST(V5CloneEquality, Version5LogsEveryGetAndVersion6ItsPlanarCallsOnly) {
  // The rectangle is the common target patch: 40 + 24 = 64 and 30 + 20 = 50. The 2 is
  // BLENDING_PRODUCTION printed as a number.
  const std::string call = " patch(40, 30, 64, 50) mask(40, 30, 64, 50) mode(2)";
  const std::string removal = "[Ambrel5] CloneManager::GetObjectRemovalImage";
  const std::string clone = "[Ambrel5] CloneManager::GetCloneImage";
  // Whole vectors are compared, so a surplus line or a changed order fails too. In version 5 the
  // "completed" line is expected when something was stored, and planar calls log under the packed
  // operation's name.
  const struct {
    Form form;
    bool stored;
    bool version5;
    std::vector<std::string> lines;
  } cases[] = {
      {Form::kPlanarRemoval, true, true, {removal + call, removal + " completed"}},
      {Form::kPlanarRemoval, false, true, {removal + call}},
      {Form::kPackedRemoval, true, true, {removal + call, removal + " completed"}},
      {Form::kPackedRemoval, false, true, {removal + call}},
      {Form::kPackedClone, true, true, {clone + call, clone + " completed"}},
      {Form::kPackedClone, false, true, {clone + call}},
      {Form::kPlanarClone, true, true, {clone + call, clone + " completed"}},
      {Form::kPackedRemoval, true, false, {}},
      {Form::kPackedClone, true, false, {}},
      {Form::kPlanarRemoval, true, false, {"[Ambrel6] CloneManager::GetObjectRemovalImage" + call}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(c.form) << (c.stored ? "" : ", nothing stored")
                                    << (c.version5 ? ", version 5" : ", version 6"));
    Sequence s{c.form, PIXEL_FORMAT_8U, BLENDING_PRODUCTION, 24, 20, 3};
    s.stored = c.stored;
    EXPECT_EQ(Logged(c.version5 ? &five::Run : &six::Run, s), c.lines);
  }
}

}  // namespace
