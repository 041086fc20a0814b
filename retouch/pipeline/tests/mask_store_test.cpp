// The mask store per render: records for the keys the tasks use in every
// block of the render, nothing for keys no task uses or blocks above the
// count, and the brush task added where brush masks are used.
#include <gtest/gtest.h>

#include <memory>

#include "MaskTestTasks.h"
#include "kit/PipelineKit.h"

using namespace pipelinekit;

namespace {

using masktest::CMaskTask;
using masktest::MaskImage;

size_t CountOf(const TaskInfoList& tasks, _FUNCTION_ID id) {
  return static_cast<size_t>(std::count_if(tasks.begin(), tasks.end(), [id](auto& t) { return t->eFunctionID == id; }));
}

TEST(MaskStore, RecordsFollowTheKeysAndBlocksOfEachRender) {
  MaskImage image;
  const std::pair<int, int> gradient7{FUNCTION_EFFECTINFO_GMASK, 7}, brush5{FUNCTION_EFFECTINFO_BMASK, 5},
      ellipse2{FUNCTION_EFFECTINFO_EMASK, 2};
  TaskInfoList tasks{std::make_shared<CMaskTask>(FUNCTION_SET_BLACKWHITE_MASK, std::vector<std::pair<int, int>>{brush5, gradient7}),
                     std::make_shared<CMaskTask>(FUNCTION_SET_BLUR_MASK, std::vector<std::pair<int, int>>{ellipse2})};
  ASSERT_EQ(S_OK, image.m_fnPrepareMaskProperty(tasks, 5));
  EXPECT_EQ(1u, CountOf(tasks, FUNCTION_INTERNAL_CREATE_BRUSH));
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    auto& map = image.Masks().m_mapMasks[b];
    ASSERT_EQ(b < 5 ? 3u : 0u, map.size());
    if (b < 5) {
      EXPECT_TRUE(map.at(gradient7)->bNeedPrepare);
    }
  }
  // A processor drew the masks; a later render renews them, keeps the
  // buffers and frees what its tasks no longer use.
  for (int b = 0; b < 5; ++b) image.Masks().m_mapMasks[b].at(ellipse2)->bNeedPrepare = false;
  MaskProperty* kept = image.Masks().m_mapMasks[1].at(ellipse2).get();
  TaskInfoList next{std::make_shared<CMaskTask>(FUNCTION_SET_BLUR_MASK, std::vector<std::pair<int, int>>{ellipse2})};
  ASSERT_EQ(S_OK, image.m_fnPrepareMaskProperty(next, 3));
  EXPECT_EQ(0u, CountOf(next, FUNCTION_INTERNAL_CREATE_BRUSH));
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    auto& map = image.Masks().m_mapMasks[b];
    ASSERT_EQ(b < 3 ? 1u : 0u, map.size());
    if (b < 3) {
      EXPECT_TRUE(map.at(ellipse2)->bNeedPrepare);
    }
  }
  EXPECT_EQ(kept, image.Masks().m_mapMasks[1].at(ellipse2).get());

  // No mask task: nothing is left.
  TaskInfoList none;
  ASSERT_EQ(S_OK, image.m_fnPrepareMaskProperty(none, 8));
  for (auto& map : image.Masks().m_mapMasks) EXPECT_TRUE(map.empty());
  EXPECT_TRUE(none.empty());
}

}  // namespace
