// The analysis with threads refused (RefusedThreads' pthread_create): the
// grey bands of an object without workers are converted on the calling
// thread, and a run whose thread cannot start is made by Analyze itself,
// with its one state; so is a production run by its start.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "AnalysisHost.h"
#include "GreyConversion.h"
#include "platform/ImagePrimitives.h"
#include "RefusedThreads.h"
#include "StateLog.h"
#include "SwapObject.h"
#include "engutil/image/QvImage.h"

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

TEST(AnalysisRefusedThreads, AProductionWithoutItsThreadIsMadeByItsStart) {
  // A base without faces: the run copies it. Its thread refused, the run
  // (its scratch mask released after it) is made before the start returns.
  StateLog log;
  Host host;
  host.Add("0", analysis_host::Pattern(32, 24));
  swap_object::Object object;
  ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 256), S_OK);
  int id = -1;
  ASSERT_EQ(object->AddImage("0", id), S_OK);
  ASSERT_EQ(object->Initialize(&host, &Host::Size, &Host::Buffer, &log, &StateLog::Callback), S_OK);
  ASSERT_EQ(object->SetProductionBaseImage(id), S_OK);
  cv::Mat out(24, 32, CV_8UC3, cv::Scalar(9, 9, 9));
  {
    refusedthreads::Refusing refusing;
    ASSERT_EQ(object->GetProductionCompositeImage(YK_Image{out.cols, out.rows, int32_t(out.step), 0, out.data}),
              S_OK);
  }
  EXPECT_EQ(log.states, std::vector<FS_State>{FS_STATE_PRODUCTION_DONE});
  EXPECT_EQ(cv::norm(out, host.pictures["0"].bgr, cv::NORM_INF), 0);
}

TEST(AnalysisRefusedThreads, ARunWhoseLibraryThreadsAreRefusedEndsAndLetsGo) {
  // Every thread refused for the whole run, the image library's own
  // parallel loops included (a turned copy for the face search): the
  // detection fails rather than throwing through the detector, the run
  // sends its one state, and releasing the object does not wait for ever
  // on a detection that never ended.
  StateLog log;
  Host host;
  host.Add("0", analysis_host::Pattern(640, 480));
  {
    swap_object::Object object;
    ASSERT_EQ(object->NewSwapSession(FS_SWAP_MODE_PHOTO, 256), S_OK);
    int id = -1;
    ASSERT_EQ(object->AddImage("0", id), S_OK);
    ASSERT_EQ(object->Initialize(&host, &Host::Size, &Host::Buffer, &log, &StateLog::Callback), S_OK);
    refusedthreads::Refusing refusing;
    ASSERT_EQ(object->Analyze(), S_OK);
    EXPECT_EQ(log.states, std::vector<FS_State>{FS_STATE_ANALYZE_DONE});
  }
}

}  // namespace analysis_refused_test
