// The analysis with threads refused (RefusedThreads' pthread_create): the
// grey bands of an object without workers are converted on the calling
// thread, and a run whose thread cannot start is made by Analyze itself,
// with its one state.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "AnalysisHost.h"
#include "GreyConversion.h"
#include "ImagePrimitives.h"
#include "RefusedThreads.h"
#include "StateLog.h"
#include "SwapObject.h"
#include "engutil/BasicClass/QvImage.h"

namespace analysis_refused_test {

using analysis_host::Host;

TEST(AnalysisRefusedThreads, GreyBandsOnTheCallingThreadWithoutWorkers) {
  refusedthreads::Refusing refusing;
  swap_object::Object object;  // its workers refused
  ASSERT_NE(object.p, nullptr);
  // 450 rows would be three bands; with no worker running they are
  // converted here, the same bytes as one conversion.
  grey_conversion::ExpectSameAsOneConversion(*object.p, 41, 450, "no workers");
}

TEST(AnalysisRefusedThreads, ARunWithoutItsThreadIsMadeByAnalyze) {
  StateLog log;
  Host host;
  host.Add("0", analysis_host::Pattern(320, 240));
  swap_object::Object object;
  ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 256), S_OK);
  int id = -1;
  ASSERT_EQ(object->AddImage("0", id), S_OK);
  ASSERT_EQ(object->Initialize(&host, &Host::Size, &Host::Buffer, &log, &StateLog::Callback), S_OK);
  // The run's thread refused; threads are had again from the run's first
  // pixel request on (the run is then on this thread).
  std::optional<refusedthreads::Refusing> refusing;
  refusing.emplace();
  host.onBuffer = [&](const std::string&) { refusing.reset(); };
  ASSERT_EQ(object->Analyze(), S_OK);
  EXPECT_FALSE(refusing.has_value());
  EXPECT_EQ(log.states, std::vector<FS_State>{FS_STATE_ANALYZE_DONE});  // before Analyze returned
  EXPECT_TRUE(object->Images()[0].bAnalyzed);
  int percent = -1;
  EXPECT_EQ(object->GetAnalysisProgress(percent), S_OK);
  EXPECT_EQ(percent, 100);
}

}  // namespace analysis_refused_test
