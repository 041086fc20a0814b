// The camera-correction processors over a stand-in effect: the skip test
// is the effect's, the data record is made once with its value table and
// refilled in place, and a mapping that fails fails the task.
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "LogCapture.h"
#include "ProcessCall.h"
#include "retouch/tasks/CameraCorrectProcessors.h"

namespace {

// The profile table as the correction task carries it.
class FakeTable : public CBaseEffectSetting {
 public:
  // The fake effect refuses a data record whose nSettingID is not this number, so a processor that
  // makes its record without the right ID fails generation.
  static constexpr int kSettingID = 16;
  FakeTable() {
    eFunctionID = FUNCTION_SET_CAMERACORRECT;
    nSettingID = kSettingID;
  }
  CBaseTaskInfo* DeepCopy() const override { return new FakeTable(*this); }
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_NOTIMPL; }
  HRESULT Update(const CBaseEffectSetting*) override { return E_NOTIMPL; }
  int nHueDivisions = 6, nSatDivisions = 4, nValDivisions = 4;
  // Any non-null address will do, since the fake only tests the pointer and does not read through
  // it.
  const void* pTable = this;
};

// The least of the effect: its no-effect rule, a generation that writes a
// recognisable value table, and a mapping whose answer the test sets.
class FakeCorrect : public CBaseEffect {
 public:
  FakeCorrect() : CBaseEffect(1, 1) {}
  // All three divisions must be zero for the table to count as flat; a single zero is not enough.
  // A null pTable is a skip whatever the divisions are.
  bool IsNoEffect(const FakeTable& t) const {
    return !t.pTable || (t.nHueDivisions == 0 && t.nSatDivisions == 0 && t.nValDivisions == 0);
  }
  // Refusals come before the counter, so generations counts successful calls only. A negative
  // nValDivisions is the switch a test uses to make generation fail with otherwise valid
  // arguments.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pData) {
    if (!pSetting || !pData || pData->nSettingID != FakeTable::kSettingID) return E_INVALIDARG;
    if (static_cast<FakeTable*>(pSetting)->nValDivisions < 0) return E_INVALIDARG;
    ++generations;
    return S_OK;
  }
  // Being a template on the data type lets one fake serve both processor generations. It touches
  // no pixels and only notes which addresses reached it.
  template <class TData>
  HRESULT ApplyCameraCorrectMapping(const tagPixelBuffer&, tagPixelBuffer&, const FakeTable* pTable, TData* pData) {
    seenTable = pTable;
    seenData = pData;
    return answer;
  }
  int generations = 0;
  HRESULT answer = S_OK;
  const void* seenTable = nullptr;
  const void* seenData = nullptr;
};

using Correct = CameraCorrectProcessor<FakeCorrect, FakeTable, CCameraCorrectData>;
using Correct9 = CameraCorrectProcessor<FakeCorrect, FakeTable, CCameraCorrectData9>;

// Each typed test below runs once for Correct and once for Correct9, which differ only in the data
// record they use.
template <class T>
class CameraCorrectProcessors : public ::testing::Test {};
using Processors = ::testing::Types<Correct, Correct9>;
TYPED_TEST_SUITE(CameraCorrectProcessors, Processors);

TYPED_TEST(CameraCorrectProcessors, SkipTestIsTheEffects) {
  TypeParam p;
  FakeTable t;
  // This check must come before Init, as it covers a processor that has no effect to ask.
  EXPECT_EQ(1, p.IsNoEffect(&t)) << "no effect object";
  FakeCorrect effect;
  p.Init(&effect);
  EXPECT_EQ(1, p.IsSupportInPlace());
  EXPECT_EQ(0, p.IsNoEffect(&t));
  EXPECT_EQ(1, p.IsNoEffect(nullptr));
  FakeTable none;
  none.pTable = nullptr;
  EXPECT_EQ(1, p.IsNoEffect(&none));
  FakeTable flat;
  flat.nHueDivisions = flat.nSatDivisions = flat.nValDivisions = 0;
  EXPECT_EQ(1, p.IsNoEffect(&flat));
  // The task is compared with itself, so even identical settings must not be reported as equal.
  EXPECT_EQ(0, p.IsEqualTask(&t, &t)) << "two corrections are never the same";
}

TYPED_TEST(CameraCorrectProcessors, DataKeepsItsValueTableAcrossGenerations) {
  FakeCorrect effect;
  TypeParam p;
  p.Init(&effect);
  FakeTable t;
  CBaseEffectData* pData = nullptr;
  // pData goes in null, which asks the processor to make a record. The caller owns the result,
  // hence the unique_ptr straight afterwards.
  ASSERT_EQ(S_OK, p.GenerateEffectData(&t, pData, 0, 0));
  std::unique_ptr<CBaseEffectData> owned(pData);
  EXPECT_EQ(16, pData->nSettingID);
  // The cast target follows TypeParam, so a processor that made the other generation's record
  // would yield null here.
  auto* record = dynamic_cast<std::conditional_t<std::is_same_v<TypeParam, Correct>, CCameraCorrectData,
                                                 CCameraCorrectData9>*>(pData);
  ASSERT_NE(nullptr, record);
  const int32_t* pTable = record->pValueMappingTable.get();
  ASSERT_NE(nullptr, pTable);
  // Passing the existing record asks for a refill. Both the record and its value table must keep
  // their addresses, while the count of 2 shows that the effect really ran again.
  CBaseEffectData* pSame = pData;
  ASSERT_EQ(S_OK, p.GenerateEffectData(&t, pSame, 0, 0));
  EXPECT_EQ(pData, pSame);
  EXPECT_EQ(pTable, record->pValueMappingTable.get());
  EXPECT_EQ(2, effect.generations);
  // A refused setting leaves no fresh record behind.
  FakeTable bad;
  // The fake rejects -1 with E_INVALIDARG. The pointer must still be null afterwards, so the
  // caller has nothing to free.
  bad.nValDivisions = -1;
  CBaseEffectData* pNone = nullptr;
  EXPECT_EQ(E_INVALIDARG, p.GenerateEffectData(&bad, pNone, 0, 0));
  EXPECT_EQ(nullptr, pNone);
}

TYPED_TEST(CameraCorrectProcessors, AFailedMappingFailsTheTask) {
  FakeCorrect effect;
  TypeParam p;
  p.Init(&effect);
  FakeTable t;
  CBaseEffectData* pData = nullptr;
  ASSERT_EQ(S_OK, p.GenerateEffectData(&t, pData, 0, 0));
  std::unique_ptr<CBaseEffectData> owned(pData);
  BaseTaskData taskData;
  taskData.pEffectData = pData;
  // Empty buffers are enough because the fake mapping does not look at them.
  tagPixelBuffer in, out;
  ASSERT_EQ(S_OK, ProcessCall::Run(&p, &t, &taskData, in, out));
  EXPECT_EQ(&t, effect.seenTable);
  EXPECT_EQ(pData, effect.seenData);
  effect.answer = E_INVALIDARG;
  // Capture starts after the successful run, so the messages found below come from the failing
  // calls.
  LogCapture log;
  EXPECT_EQ(E_INVALIDARG, ProcessCall::Run(&p, &t, &taskData, in, out));
  // The message quotes the call with its argument names and the code of E_INVALIDARG, 80070057, so
  // renaming those arguments changes the expected text.
  EXPECT_TRUE(log.Contains("[Assert] m_pProcessor->ApplyCameraCorrectMapping(pixelBufferIn,pixelBufferOut,pCCTable, "
                           "pCameraCorrectData) , Error! hr=80070057"));
  // From here one part is missing at a time, the task, the data and then the effect, so each
  // E_POINTER can be tied to its own message.
  EXPECT_EQ(E_POINTER, ProcessCall::Run(&p, nullptr, &taskData, in, out));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskInfo is nullptr!"));
  EXPECT_EQ(E_POINTER, ProcessCall::Run(&p, &t, nullptr, in, out));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] pTaskData is nullptr!"));
  // This processor never gets Init, so it has no effect to call.
  TypeParam bare;
  EXPECT_EQ(E_POINTER, ProcessCall::Run(&bare, &t, &taskData, in, out));
  EXPECT_TRUE(log.Contains("[Assert][_ChkPtrRtn_] m_pProcessor is nullptr!"));
}

}  // namespace
