// The output-buffer task, the lookup of a task by identifier and the mask order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "retouch/tasks/OutputBufferSetting.h"
#include "retouch/vocabulary/TaskInfo.h"

namespace {

// Checks an output-buffer task through construction from a record, deep copy, comparison and
// export, then lookup of a task by function identifier, then the comparator for mask pairs. The
// pixel array stays with the caller: the exported record must carry the very address that went in.
// Lookup works on a list of shared pointers, so a task taken out of the list lives on in the
// caller's pointer.
TEST(OutputBufferSetting, CopyCompareAndWriteBack) {
  BYTE pixels[16];
  tagOutputBufferSetting record;
  record.pBuffer = pixels;
  record.nWidth = 2;
  record.nHeight = 2;
  record.nStride = 8;
  record.ePixelFormat = PIXEL_ARGB64;
  COutputBufferSetting a(record);
  EXPECT_EQ(a.eFunctionID, FUNCTION_GET_BUFFER);
  EXPECT_EQ(a.nSettingID, 64);
  EXPECT_EQ(a.eEffectVersion, 3);

  std::unique_ptr<CBaseTaskInfo> copy(a.DeepCopy());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(a.IsEqual(copy.get()));
  copy->eEffectVersion = 8;  // not compared
  EXPECT_TRUE(a.IsEqual(copy.get()));
  static_cast<COutputBufferSetting&>(*copy).bBufferChunk = 1;
  EXPECT_FALSE(a.IsEqual(copy.get()));
  EXPECT_FALSE(a.IsEqual(nullptr));

  // The typed null selects the constructor that takes a pointer to another setting.
  COutputBufferSetting fromNull(static_cast<const COutputBufferSetting*>(nullptr));
  EXPECT_EQ(fromNull.eFunctionID, 0);
  EXPECT_EQ(fromNull.nSettingID, 0);
  // Still a simple setting: only the identifier and the number stay 0.
  EXPECT_EQ(fromNull.eSettingClass, SETTING_CLASS_SIMPLE);
  // With identifier 0 there is nothing to copy, so the result is null and callers must check it.
  EXPECT_EQ(fromNull.DeepCopy(), nullptr);

  tagTaskInfo info;
  // Changed from the constructed 3, so the export must read the field and not a constant.
  a.eEffectVersion = 9;
  EXPECT_EQ(a.GetTrTaskInfo(info), S_OK);
  EXPECT_EQ(info.functionId, FUNCTION_GET_BUFFER);
  EXPECT_EQ(info.effectVersion, 9);
  EXPECT_EQ(info.tagOutputBufferSetting.pBuffer, pixels);
  EXPECT_EQ(info.tagOutputBufferSetting.nStride, 8);
  EXPECT_EQ(info.tagOutputBufferSetting.ePixelFormat, PIXEL_ARGB64);
}

TEST(GetTaskInfoPtr, FindsAndTakesTheFirst) {
  TaskInfoList tasks = {std::make_shared<CNoSettingTask>(FUNCTION_SET_TONE),
                        std::make_shared<COutputBufferSetting>(),
                        std::make_shared<COutputBufferSetting>()};
  const auto first = tasks[1];
  std::shared_ptr<CBaseTaskInfo> out;
  EXPECT_EQ(GetTaskInfoPtr(FUNCTION_GET_BUFFER, tasks, out, 0), S_OK);
  EXPECT_EQ(out, first);
  EXPECT_EQ(tasks.size(), 3u);
  // Cleared so that the next lookup has to fill it again.
  out.reset();
  // The last argument 1 also removes the match: three entries become two, and index 1 now holds
  // the second buffer task.
  EXPECT_EQ(GetTaskInfoPtr(FUNCTION_GET_BUFFER, tasks, out, 1), S_OK);
  EXPECT_EQ(out, first);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_NE(tasks[1], first);

  TaskInfoList empty;
  std::shared_ptr<CBaseTaskInfo> untouched = first;
  EXPECT_EQ(GetTaskInfoPtr(FUNCTION_GET_BUFFER, empty, untouched, 1), E_FAIL);
  EXPECT_EQ(untouched, first);
}

TEST(SortMask, OtherKindsThenRawThenBrush) {
  // Sorting by first number would give 22, 38, 70 and by second 70, 38, 22, so neither plain order
  // passes.
  std::vector<std::pair<int, int>> masks = {{22, 3}, {70, 1}, {38, 2}};
  std::sort(masks.begin(), masks.end(), sort_mask());
  EXPECT_EQ(masks, (std::vector<std::pair<int, int>>{{38, 2}, {70, 1}, {22, 3}}));
}

}  // namespace
