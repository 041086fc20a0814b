// The title engine: its slot order, factories, stubs and their trace lines,
// strings, text, lines and records.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "CJexTitle2.h"
#include "LogLines.h"
#include "SlotCall.h"
#include "support/DebugLog.h"

namespace {

// The operations in interface order, as the interface's two tables list
// them (the three character keyframe triples: font, character, paragraph).
const char* const kSlots[] = {
    "AddNewString",
    "DeleteString",
    "DeleteAllString",
    "InsertText",
    "DeleteText",
    "SetUIFontStyle",
    "SetUIFaceAttr",
    "SetUIBorderAttr",
    "SetUIShadowAttr",
    "SetUICharAttr",
    "SetUIParagraphAttr",
    "SetUIStringAttr",
    "SetUITitleAttr",
    "ChangeToUIFontAttr",
    "ChangeToUIFaceAttr",
    "ChangeToUIBorderAttr",
    "ChangeToUIShadowAttr",
    "ChangeToUICharAttr",
    "ChangeToUIParagraphAttr",
    "ChangeToUIStringAttr",
    "ChangeToUITitleAttr",
    "GetCurrentFontStyle",
    "GetCurrentFaceAttr",
    "GetCurrentBorderAttr",
    "GetCurrentShadowAttr",
    "GetCurrentCharAttr",
    "GetCurrentParagraphAttr",
    "GetCurrentStringAttr",
    "GetCurrentTitleAttr",
    "GetCharacterCount",
    "GetLineCount",
    "GetStringCount",
    "GetParagraphCount",
    "GetCharacterRect",
    "GetLineRect",
    "GetParagraphRect",
    "GetStringRect",
    "GetCharacterQuad",
    "GetLineQuad",
    "GetParagraphQuad",
    "GetStringQuad",
    "GetStringText",
    "LoadTitleFromBuffer",
    "SaveTitleToBuffer",
    "LoadTitleFromFile",
    "SaveTitleToFile",
    "DrawTitleEffect",
    "DumpStringDebugMsg",
    "AddPathKeyframe",
    "DeletePathKeyframe",
    "ClearAllPathKeyframe",
    "GetPathKeyframeCount",
    "GetFirstKeyframe",
    "GetNextKeyframe",
    "GetInterpolatedKeyframe",
    "LoadLanguageFile",
    "EnumeratePathA",
    "EnumeratePathW",
    "GetPathNameA",
    "GetPathNameW",
    "GetPathDescA",
    "GetPathDescW",
    "GetUpdateRect",
    "ReleaseResource",
    "ResetAllAttributes",
    "GetCharPositionCount",
    "GetCharBuffer",
    "PreDrawTitleEffect",
    "SetViewerDisType",
    "GetS3DAttr",
    "SetUIReflectionAttr",
    "ChangeToUIReflectioAttr",
    "GetCurrentReflectionAttr",
    "SetUIMotionBlurAttr",
    "ChangeToUIMotionBlurAttr",
    "GetCurrentMotionBlurAttr",
    "AddStringKeyframe",
    "GetStringKeyframe",
    "GetTitleKeyframeCount",
    "DeleteTitleKeyframe",
    "ClearTitleKeyframes",
    "ClearAllTitleKeyframes",
    "GetInterpolatedStringKeyframe",
    "AddCharKeyframe",
    "GetCharKeyframe",
    "GetInterpolatedCharKeyframe",
    "AddCharKeyframe",
    "GetCharKeyframe",
    "GetInterpolatedCharKeyframe",
    "AddCharKeyframe",
    "GetCharKeyframe",
    "GetInterpolatedCharKeyframe",
    "GetCharKeyframeCount",
    "DeleteCharKeyframe",
    "ClearCharKeyframes",
    "ClearAllCharKeyframes",
    "UpdateInterpolatedKeyframe",
    "SetVersionNumber",
    "GetVersionNumber",
    "GetPixelScale",
    "GetCharacterwithShadowQuad",
    "GetStringwithShadowQuad",
    "AddBatchStringKeyframes",
    "OffsetSerialStringKeyframes",
    "DeleteSerialStringKeyframes",
    "EnumeratePathExtA",
    "EnumeratePathExtW",
    "AddBatchStringKeyframesEx",
    "SetEaseType",
    "ResetEaseInfo",
    "ApplyEaseToStringKeyframes"
};

// Records which operation each slot reaches.
class RecordingTitle final : public IJex_Title2 {
 public:
  // One entry for each call, in call order; the slot test reads the length and the last entry
  // after each step.
  std::vector<std::string> calls;
  // The names are literals that must match kSlots letter for letter, since the two are compared as
  // text. Each override records its name and returns a zero value or null without reading an
  // argument. That matters because the slot test passes CallSlot just the object and a slot
  // number, so the parameters here may hold nothing meaningful.
  void Record(const char* name) { calls.push_back(name); }
  INT AddNewString(float) override { Record("AddNewString"); return INT{}; }
  HRESULT DeleteString(INT) override { Record("DeleteString"); return HRESULT{}; }
  HRESULT DeleteAllString() override { Record("DeleteAllString"); return HRESULT{}; }
  INT InsertText(INT, INT, LPWSTR) override { Record("InsertText"); return INT{}; }
  INT DeleteText(INT, INT, INT) override { Record("DeleteText"); return INT{}; }
  HRESULT SetUIFontStyle(PFontStyle) override { Record("SetUIFontStyle"); return HRESULT{}; }
  HRESULT SetUIFaceAttr(PFaceAttr) override { Record("SetUIFaceAttr"); return HRESULT{}; }
  HRESULT SetUIBorderAttr(PBorderAttr) override { Record("SetUIBorderAttr"); return HRESULT{}; }
  HRESULT SetUIShadowAttr(PShadowAttr) override { Record("SetUIShadowAttr"); return HRESULT{}; }
  HRESULT SetUICharAttr(PCharAttr) override { Record("SetUICharAttr"); return HRESULT{}; }
  HRESULT SetUIParagraphAttr(PParagraphAttr) override { Record("SetUIParagraphAttr"); return HRESULT{}; }
  HRESULT SetUIStringAttr(PStringAttr) override { Record("SetUIStringAttr"); return HRESULT{}; }
  HRESULT SetUITitleAttr(PTitleAttr) override { Record("SetUITitleAttr"); return HRESULT{}; }
  HRESULT ChangeToUIFontAttr(INT, INT, INT) override { Record("ChangeToUIFontAttr"); return HRESULT{}; }
  HRESULT ChangeToUIFaceAttr(INT, INT, INT) override { Record("ChangeToUIFaceAttr"); return HRESULT{}; }
  HRESULT ChangeToUIBorderAttr(INT, INT, INT) override { Record("ChangeToUIBorderAttr"); return HRESULT{}; }
  HRESULT ChangeToUIShadowAttr(INT, INT, INT) override { Record("ChangeToUIShadowAttr"); return HRESULT{}; }
  HRESULT ChangeToUICharAttr(INT, INT, INT) override { Record("ChangeToUICharAttr"); return HRESULT{}; }
  HRESULT ChangeToUIParagraphAttr(INT, INT, INT) override { Record("ChangeToUIParagraphAttr"); return HRESULT{}; }
  HRESULT ChangeToUIStringAttr(INT) override { Record("ChangeToUIStringAttr"); return HRESULT{}; }
  HRESULT ChangeToUITitleAttr() override { Record("ChangeToUITitleAttr"); return HRESULT{}; }
  HRESULT GetCurrentFontStyle(INT, INT, PFontStyle) override { Record("GetCurrentFontStyle"); return HRESULT{}; }
  HRESULT GetCurrentFaceAttr(INT, INT, PFaceAttr) override { Record("GetCurrentFaceAttr"); return HRESULT{}; }
  HRESULT GetCurrentBorderAttr(INT, INT, PBorderAttr) override { Record("GetCurrentBorderAttr"); return HRESULT{}; }
  HRESULT GetCurrentShadowAttr(INT, INT, PShadowAttr) override { Record("GetCurrentShadowAttr"); return HRESULT{}; }
  HRESULT GetCurrentCharAttr(INT, INT, PCharAttr) override { Record("GetCurrentCharAttr"); return HRESULT{}; }
  HRESULT GetCurrentParagraphAttr(INT, INT, PParagraphAttr) override { Record("GetCurrentParagraphAttr"); return HRESULT{}; }
  HRESULT GetCurrentStringAttr(INT, PStringAttr) override { Record("GetCurrentStringAttr"); return HRESULT{}; }
  HRESULT GetCurrentTitleAttr(PTitleAttr) override { Record("GetCurrentTitleAttr"); return HRESULT{}; }
  INT GetCharacterCount(INT) override { Record("GetCharacterCount"); return INT{}; }
  INT GetLineCount(INT) override { Record("GetLineCount"); return INT{}; }
  INT GetStringCount() override { Record("GetStringCount"); return INT{}; }
  INT GetParagraphCount(INT) override { Record("GetParagraphCount"); return INT{}; }
  HRESULT GetCharacterRect(INT, INT, PFloatRect, BOOL) override { Record("GetCharacterRect"); return HRESULT{}; }
  HRESULT GetLineRect(INT, INT, PFloatRect) override { Record("GetLineRect"); return HRESULT{}; }
  HRESULT GetParagraphRect(INT, INT, PFloatRect) override { Record("GetParagraphRect"); return HRESULT{}; }
  HRESULT GetStringRect(INT, PFloatRect) override { Record("GetStringRect"); return HRESULT{}; }
  HRESULT GetCharacterQuad(INT, INT, PFloatQuad, BOOL) override { Record("GetCharacterQuad"); return HRESULT{}; }
  HRESULT GetLineQuad(INT, INT, PFloatQuad) override { Record("GetLineQuad"); return HRESULT{}; }
  HRESULT GetParagraphQuad(INT, INT, PFloatQuad) override { Record("GetParagraphQuad"); return HRESULT{}; }
  HRESULT GetStringQuad(INT, PFloatQuad) override { Record("GetStringQuad"); return HRESULT{}; }
  INT GetStringText(INT, LPWSTR) override { Record("GetStringText"); return INT{}; }
  HRESULT LoadTitleFromBuffer(PBYTE) override { Record("LoadTitleFromBuffer"); return HRESULT{}; }
  HRESULT SaveTitleToBuffer(PBYTE, PINT) override { Record("SaveTitleToBuffer"); return HRESULT{}; }
  HRESULT LoadTitleFromFile(LPWSTR) override { Record("LoadTitleFromFile"); return HRESULT{}; }
  HRESULT SaveTitleToFile(LPWSTR) override { Record("SaveTitleToFile"); return HRESULT{}; }
  HRESULT DrawTitleEffect(PDWORD, FLOAT) override { Record("DrawTitleEffect"); return HRESULT{}; }
  HRESULT DumpStringDebugMsg(INT) override { Record("DumpStringDebugMsg"); return HRESULT{}; }
  HRESULT AddPathKeyframe(INT, FLOAT, PPathAttr) override { Record("AddPathKeyframe"); return HRESULT{}; }
  HRESULT DeletePathKeyframe(INT, FLOAT) override { Record("DeletePathKeyframe"); return HRESULT{}; }
  HRESULT ClearAllPathKeyframe(INT) override { Record("ClearAllPathKeyframe"); return HRESULT{}; }
  INT GetPathKeyframeCount(INT) override { Record("GetPathKeyframeCount"); return INT{}; }
  HRESULT GetFirstKeyframe(INT, PFLOAT, PPathAttr) override { Record("GetFirstKeyframe"); return HRESULT{}; }
  HRESULT GetNextKeyframe(INT, PFLOAT, PPathAttr) override { Record("GetNextKeyframe"); return HRESULT{}; }
  HRESULT GetInterpolatedKeyframe(INT, FLOAT) override { Record("GetInterpolatedKeyframe"); return HRESULT{}; }
  HRESULT LoadLanguageFile(LPWSTR) override { Record("LoadLanguageFile"); return HRESULT{}; }
  HRESULT EnumeratePathA(EnumPathProcA) override { Record("EnumeratePathA"); return HRESULT{}; }
  HRESULT EnumeratePathW(EnumPathProcW) override { Record("EnumeratePathW"); return HRESULT{}; }
  // The four path text getters return pointers, so null stands in for the zero HRESULT the
  // neighbours give.
  LPCSTR GetPathNameA(PCHAR) override { Record("GetPathNameA"); return nullptr; }
  LPCWSTR GetPathNameW(PCHAR) override { Record("GetPathNameW"); return nullptr; }
  LPCSTR GetPathDescA(PCHAR) override { Record("GetPathDescA"); return nullptr; }
  LPCWSTR GetPathDescW(PCHAR) override { Record("GetPathDescW"); return nullptr; }
  HRESULT GetUpdateRect(LPRECT) override { Record("GetUpdateRect"); return HRESULT{}; }
  HRESULT ReleaseResource() override { Record("ReleaseResource"); return HRESULT{}; }
  HRESULT ResetAllAttributes() override { Record("ResetAllAttributes"); return HRESULT{}; }
  INT GetCharPositionCount(FLOAT, INT) override { Record("GetCharPositionCount"); return INT{}; }
  // The five reference parameters stay unnamed and untouched: writing to them would go through
  // whatever the slot call left in their place.
  HRESULT GetCharBuffer(FLOAT, INT, INT, INT, TitleObject, INT&, INT&, INT&, INT&, INT&, PVOID) override { Record("GetCharBuffer"); return HRESULT{}; }
  HRESULT PreDrawTitleEffect() override { Record("PreDrawTitleEffect"); return HRESULT{}; }
  HRESULT SetViewerDisType(S3DViewerDisType) override { Record("SetViewerDisType"); return HRESULT{}; }
  HRESULT GetS3DAttr(PTitleS3DAttr) override { Record("GetS3DAttr"); return HRESULT{}; }
  HRESULT SetUIReflectionAttr(PReflectionAttr) override { Record("SetUIReflectionAttr"); return HRESULT{}; }
  // The spelling without the 'n' is the interface's own; `override` makes the compiler reject a
  // different one, and the table entry has to follow it.
  HRESULT ChangeToUIReflectioAttr(INT) override { Record("ChangeToUIReflectioAttr"); return HRESULT{}; }
  HRESULT GetCurrentReflectionAttr(INT, PReflectionAttr) override { Record("GetCurrentReflectionAttr"); return HRESULT{}; }
  HRESULT SetUIMotionBlurAttr(tagTitleMotionBlurAttr*) override { Record("SetUIMotionBlurAttr"); return HRESULT{}; }
  HRESULT ChangeToUIMotionBlurAttr(int) override { Record("ChangeToUIMotionBlurAttr"); return HRESULT{}; }
  HRESULT GetCurrentMotionBlurAttr(int, tagTitleMotionBlurAttr*) override { Record("GetCurrentMotionBlurAttr"); return HRESULT{}; }
  HRESULT AddStringKeyframe(unsigned int, float, tagStringAttr*, _TitleKeyframeOption, _TitleInterpolationMethod, tagTitleEase*) override { Record("AddStringKeyframe"); return HRESULT{}; }
  HRESULT GetStringKeyframe(unsigned int, unsigned int, float*, tagStringAttr*, _TitleInterpolationMethod&, _TitleKeyframeOption, tagTitleEase*) override { Record("GetStringKeyframe"); return HRESULT{}; }
  int GetTitleKeyframeCount(unsigned int, _TitleKeyframeOption) override { Record("GetTitleKeyframeCount"); return int{}; }
  HRESULT DeleteTitleKeyframe(unsigned int, float, _TitleKeyframeOption) override { Record("DeleteTitleKeyframe"); return HRESULT{}; }
  HRESULT ClearTitleKeyframes(unsigned int, _TitleKeyframeOption) override { Record("ClearTitleKeyframes"); return HRESULT{}; }
  HRESULT ClearAllTitleKeyframes(unsigned int) override { Record("ClearAllTitleKeyframes"); return HRESULT{}; }
  HRESULT GetInterpolatedStringKeyframe(unsigned int, float, tagStringAttr*, _TitleKeyframeOption) override { Record("GetInterpolatedStringKeyframe"); return HRESULT{}; }
  // The three AddCharKeyframe overloads differ in the record pointer they take (font, character,
  // paragraph) and record one shared name, as do the two getters that follow each of them. The
  // table therefore repeats the same three names three times, and the comparison tells the
  // operations of a triple apart, not the triples from one another.
  HRESULT AddCharKeyframe(unsigned int, unsigned int, float, tagFontStyle*, _TitleKeyframeOption, _TitleInterpolationMethod, double, double, double, double) override { Record("AddCharKeyframe"); return HRESULT{}; }
  HRESULT GetCharKeyframe(unsigned int, unsigned int, unsigned int, float*, tagFontStyle*, _TitleInterpolationMethod&, _TitleKeyframeOption, double*, double*, double*, double*) override { Record("GetCharKeyframe"); return HRESULT{}; }
  HRESULT GetInterpolatedCharKeyframe(unsigned int, unsigned int, float, tagFontStyle*, _TitleKeyframeOption) override { Record("GetInterpolatedCharKeyframe"); return HRESULT{}; }
  HRESULT AddCharKeyframe(unsigned int, unsigned int, float, tagCharAttr*, _TitleKeyframeOption, _TitleInterpolationMethod, double, double, double, double) override { Record("AddCharKeyframe"); return HRESULT{}; }
  HRESULT GetCharKeyframe(unsigned int, unsigned int, unsigned int, float*, tagCharAttr*, _TitleInterpolationMethod&, _TitleKeyframeOption, double*, double*, double*, double*) override { Record("GetCharKeyframe"); return HRESULT{}; }
  HRESULT GetInterpolatedCharKeyframe(unsigned int, unsigned int, float, tagCharAttr*, _TitleKeyframeOption) override { Record("GetInterpolatedCharKeyframe"); return HRESULT{}; }
  HRESULT AddCharKeyframe(unsigned int, unsigned int, float, tagParagraphAttr*, _TitleKeyframeOption, _TitleInterpolationMethod, double, double, double, double) override { Record("AddCharKeyframe"); return HRESULT{}; }
  HRESULT GetCharKeyframe(unsigned int, unsigned int, unsigned int, float*, tagParagraphAttr*, _TitleInterpolationMethod&, _TitleKeyframeOption, double*, double*, double*, double*) override { Record("GetCharKeyframe"); return HRESULT{}; }
  HRESULT GetInterpolatedCharKeyframe(unsigned int, unsigned int, float, tagParagraphAttr*, _TitleKeyframeOption) override { Record("GetInterpolatedCharKeyframe"); return HRESULT{}; }
  // Declared as HRESULT although it is a count, unlike GetTitleKeyframeCount, which returns int.
  // The stub test relies on the difference: this one answers E_NOTIMPL and the other 0.
  HRESULT GetCharKeyframeCount(unsigned int, unsigned int, _TitleKeyframeOption) override { Record("GetCharKeyframeCount"); return HRESULT{}; }
  HRESULT DeleteCharKeyframe(unsigned int, unsigned int, float, _TitleKeyframeOption) override { Record("DeleteCharKeyframe"); return HRESULT{}; }
  HRESULT ClearCharKeyframes(unsigned int, unsigned int, _TitleKeyframeOption) override { Record("ClearCharKeyframes"); return HRESULT{}; }
  HRESULT ClearAllCharKeyframes(unsigned int, unsigned int) override { Record("ClearAllCharKeyframes"); return HRESULT{}; }
  HRESULT UpdateInterpolatedKeyframe(unsigned int, float, _TitleKeyframeOption, signed char) override { Record("UpdateInterpolatedKeyframe"); return HRESULT{}; }
  int SetVersionNumber(float) override { Record("SetVersionNumber"); return int{}; }
  float GetVersionNumber() override { Record("GetVersionNumber"); return float{}; }
  // The one operation here without a result; its two outputs are references, left alone for the
  // same reason as in GetCharBuffer.
  void GetPixelScale(float&, float&) override { Record("GetPixelScale"); }
  HRESULT GetCharacterwithShadowQuad(int, int, tagFloatQuad*, signed char) override { Record("GetCharacterwithShadowQuad"); return HRESULT{}; }
  HRESULT GetStringwithShadowQuad(int, tagFloatQuad*) override { Record("GetStringwithShadowQuad"); return HRESULT{}; }
  HRESULT AddBatchStringKeyframes(unsigned int, _TitleKeyframeOption, unsigned int, float*, void*, void*, void*, void*, void*, void*, _TitleInterpolationMethod*) override { Record("AddBatchStringKeyframes"); return HRESULT{}; }
  HRESULT OffsetSerialStringKeyframes(unsigned int, _TitleKeyframeOption, float, float, void*, void*, void*, void*, void*, void*) override { Record("OffsetSerialStringKeyframes"); return HRESULT{}; }
  HRESULT DeleteSerialStringKeyframes(unsigned int, _TitleKeyframeOption, float, float) override { Record("DeleteSerialStringKeyframes"); return HRESULT{}; }
  HRESULT EnumeratePathExtA(EnumPathProcExtA) override { Record("EnumeratePathExtA"); return HRESULT{}; }
  HRESULT EnumeratePathExtW(EnumPathProcExtW) override { Record("EnumeratePathExtW"); return HRESULT{}; }
  HRESULT AddBatchStringKeyframesEx(unsigned int, _TitleKeyframeOption, unsigned int, float*, void*, void*, void*, void*, void*, void*, _TitleInterpolationMethod*, _TitleProgressInterpolationMethod*, double*, tagBezierCtrlV*) override { Record("AddBatchStringKeyframesEx"); return HRESULT{}; }
  HRESULT SetEaseType(unsigned int, float, _TitleKeyframeOption, _TitleProgressInterpolationMethod, void*) override { Record("SetEaseType"); return HRESULT{}; }
  HRESULT ResetEaseInfo(unsigned int, _TitleKeyframeOption) override { Record("ResetEaseInfo"); return HRESULT{}; }
  HRESULT ApplyEaseToStringKeyframes(unsigned int, _TitleKeyframeOption, unsigned int, unsigned int, _TitleProgressInterpolationMethod, tagBezierCtrlV*, tagBezierCtrlV*) override { Record("ApplyEaseToStringKeyframes"); return HRESULT{}; }
};

// Walks the interface by slot number instead of by name, so inserting, removing or moving an
// operation shifts the names recorded from that point on and shows up as a mismatch. Callers that
// reach the object through its table of functions depend on this order.
TEST(TitleEngineTest, SlotsInInterfaceOrder) {
  // Ties the table's length to the 111 in the loop below; a new operation needs both numbers, the
  // table and RecordingTitle changed together.
  static_assert(sizeof(kSlots) / sizeof(kSlots[0]) == 111, "111 operations");
  RecordingTitle fake;
  for (int slot = 0; slot < 111; ++slot) {
    // The cast makes the call go through the interface's own table, where slot 0 is AddNewString.
    // The result type is void for all slots because the returned values are of no interest here.
    CallSlot<void>(static_cast<IJex_Title2*>(&fake), slot);
    // Slot 0 must leave one entry and slot 110 must leave 111, so a slot that reaches nothing, or
    // two operations, stops the test. It is an ASSERT because back() on an empty vector is
    // undefined.
    ASSERT_EQ(size_t(slot + 1), fake.calls.size());
    EXPECT_EQ(kSlots[slot], fake.calls.back()) << slot;
  }
}

// The debug switch on for one scope, and the log's lines.
class Traced {
 public:
  // Members are built in declaration order, so the log exists before the switch goes on; the
  // destructor body puts the switch back before the log is destroyed. Lines are thus traced while
  // there is a log to take them.
  Traced() : m_bWas(_check_reg.m_bEnable) { _check_reg.m_bEnable = true; }
  ~Traced() { _check_reg.m_bEnable = m_bWas; }
  LogLines log;

 private:
  // The earlier state is restored instead of plain false, so a run that started with tracing on
  // keeps it after the scope.
  bool m_bWas;
};

// The signature brings its own parameter list and the trace adds another pair of brackets, which
// gives text such as "FUNCTION : HRESULT ReleaseTitleHost(IJex_Title2 *)() entry".
std::string Entry(const std::string& signature) { return "FUNCTION : " + signature + "() entry"; }
std::string End(const std::string& signature) { return "FUNCTION : " + signature + "() end"; }
// Takes the bare operation name, where Entry and End take the whole signature. The escape
// sequences switch the terminal to bold red and back, and the text says E_NOIMPL although the
// constant is E_NOTIMPL; tests compare the line exactly, so both details count.
std::string NotImplemented(const std::string& name) {
  return "\x1b[01;31mFUNCTION : " + name + "() E_NOIMPL \x1b[00m";
}

TEST(TitleEngineTest, FactoriesAndDefaults) {
  // Releasing null is accepted and reports success.
  EXPECT_EQ(S_OK, ReleaseTitleHost(nullptr));
  IJex_Title2* pTitle = GetTitleHost();
  ASSERT_TRUE(pTitle);
  EXPECT_EQ(0, pTitle->GetStringCount());
  tagTitleAttr attr;
  ASSERT_EQ(S_OK, pTitle->GetCurrentTitleAttr(&attr));
  // The ratios start at 1, so positions are unscaled until a caller sets them. The canvas starts
  // at 0 × 0, and drawing fails until a title record gives it a size.
  EXPECT_EQ(1.0f, attr.widthRatio);
  EXPECT_EQ(1.0f, attr.heightRatio);
  EXPECT_EQ(1, attr.useCharBuffer);
  EXPECT_EQ(1, attr.threadCount);
  EXPECT_EQ(0, attr.canvasWidth);
  EXPECT_EQ(0, attr.canvasHeight);
  EXPECT_EQ(0, attr.displayMask.right);
  {
    // Opened after the host was made, so the log holds the lines of the release and none from the
    // creation or the queries above.
    Traced traced;
    EXPECT_EQ(S_OK, ReleaseTitleHost(pTitle));
    // The lines nest like the calls: the factory enters, the destructor enters, Finalize enters
    // and ends, then the destructor and the factory end in turn. Comparing the whole list also
    // catches an extra line or one out of place.
    const std::vector<std::string> expected = {
        Entry("HRESULT ReleaseTitleHost(IJex_Title2 *)"), Entry("CJex_Title2::~CJex_Title2()"),
        Entry("VOID CJex_Title2::Finalize()"), End("VOID CJex_Title2::Finalize()"), End("CJex_Title2::~CJex_Title2()"),
        End("HRESULT ReleaseTitleHost(IJex_Title2 *)")};
    EXPECT_EQ(expected, traced.log.lines);
  }
}

// Pins down four kinds of unfinished operation by what they log: entry, notice and end; entry and
// end; or nothing at all, with the result checked in each case. Moving an operation from one kind
// to another changes the line counts expected here.
TEST(TitleEngineTest, StubsAndTheirLines) {
  IJex_Title2* pTitle = GetTitleHost();
  ASSERT_TRUE(pTitle);
  const std::string cls = "virtual HRESULT CJex_Title2::";
  {
    Traced traced;
    // This count answers -1 where other counts answer 0, and its log carries the notice between
    // entry and end.
    EXPECT_EQ(-1, pTitle->GetParagraphCount(0));
    const std::string sig = "virtual INT CJex_Title2::GetParagraphCount(INT)";
    EXPECT_EQ((std::vector<std::string>{Entry(sig), NotImplemented("GetParagraphCount"), End(sig)}), traced.log.lines);
  }
  {
    Traced traced;
    // One position is reported although the title has no string at all, and the log shows no
    // notice: the 1 is a plain answer.
    EXPECT_EQ(1, pTitle->GetCharPositionCount(0.5f, 0));
    const std::string sig = "virtual INT CJex_Title2::GetCharPositionCount(FLOAT, INT)";
    EXPECT_EQ((std::vector<std::string>{Entry(sig), End(sig)}), traced.log.lines);
  }
  {
    // These calls must leave the log empty, so the check at the end of the block covers them
    // together. Their results differ by type: the HRESULTs are E_NOTIMPL, the int and float
    // results 0.
    Traced traced;
    EXPECT_EQ(0, pTitle->GetTitleKeyframeCount(0, TITLE_ALL_KEYFRAME));
    EXPECT_EQ(E_NOTIMPL, pTitle->GetCharKeyframeCount(0, 0, TITLE_ALL_KEYFRAME));
    EXPECT_EQ(0, pTitle->SetVersionNumber(3.0f));
    EXPECT_EQ(0.0f, pTitle->GetVersionNumber());
    // Distinct starting values show that the call leaves both references as they were; a caller
    // has to set them itself before relying on them.
    float sx = 7, sy = 8;
    pTitle->GetPixelScale(sx, sy);
    EXPECT_EQ(7.0f, sx);
    EXPECT_EQ(8.0f, sy);
    EXPECT_EQ(E_NOTIMPL, pTitle->SetUIMotionBlurAttr(nullptr));
    EXPECT_EQ(E_NOTIMPL, pTitle->EnumeratePathExtW(nullptr));
    EXPECT_TRUE(traced.log.lines.empty());
  }
  // The call is a plain function pointer, which a lambda converts to if it captures nothing; that
  // is why the title comes in as an argument.
  struct Row {
    const char* name;
    HRESULT result;
    HRESULT (*call)(IJex_Title2*);
  };
  // Static, so the callbacks below can count in it without a capture, which would stop them
  // converting to function pointers.
  static long s_called = 0;
  const Row traced_stubs[] = {
      {"GetParagraphRect", E_FAIL, [](IJex_Title2* t) { tagFloatRect r{}; return t->GetParagraphRect(0, 0, &r); }},
      {"GetCharacterQuad", E_FAIL, [](IJex_Title2* t) { tagFloatQuad q{}; return t->GetCharacterQuad(0, 0, &q, 0); }},
      {"GetLineQuad", E_FAIL, [](IJex_Title2* t) { tagFloatQuad q{}; return t->GetLineQuad(0, 0, &q); }},
      {"GetParagraphQuad", E_FAIL, [](IJex_Title2* t) { tagFloatQuad q{}; return t->GetParagraphQuad(0, 0, &q); }},
      {"GetStringQuad", E_FAIL, [](IJex_Title2* t) { tagFloatQuad q{}; return t->GetStringQuad(0, &q); }},
      {"LoadTitleFromFile", E_FAIL, [](IJex_Title2* t) { return t->LoadTitleFromFile(nullptr); }},
      {"SaveTitleToFile", E_FAIL, [](IJex_Title2* t) { return t->SaveTitleToFile(nullptr); }},
      {"GetFirstKeyframe", E_FAIL, [](IJex_Title2* t) { return t->GetFirstKeyframe(0, nullptr, nullptr); }},
      {"GetNextKeyframe", E_FAIL, [](IJex_Title2* t) { return t->GetNextKeyframe(0, nullptr, nullptr); }},
      {"GetInterpolatedKeyframe", E_FAIL, [](IJex_Title2* t) { return t->GetInterpolatedKeyframe(0, 0.5f); }},
      {"LoadLanguageFile", E_FAIL, [](IJex_Title2* t) { return t->LoadLanguageFile(nullptr); }},
      {"EnumeratePathA", E_FAIL,
       [](IJex_Title2* t) { return t->EnumeratePathA([](PCHAR, LPCSTR, LPCSTR, PCHAR) { ++s_called; return 0L; }); }},
      {"EnumeratePathW", E_FAIL,
       [](IJex_Title2* t) { return t->EnumeratePathW([](PCHAR, LPCWSTR, LPCWSTR, PCHAR) { ++s_called; return 0L; }); }},
      {"GetUpdateRect", E_FAIL,
       [](IJex_Title2* t) {
         RECT r{5, 6, 7, 8};
         HRESULT hr = t->GetUpdateRect(&r);
         // A changed left or bottom turns the answer into S_OK, which then fails against the
         // E_FAIL expected in the row; the one result thus checks the return value and the
         // untouched rectangle.
         return r.left == 5 && r.bottom == 8 ? hr : S_OK;
       }},
      {"ResetAllAttributes", E_FAIL, [](IJex_Title2* t) { return t->ResetAllAttributes(); }},
      {"PreDrawTitleEffect", E_FAIL, [](IJex_Title2* t) { return t->PreDrawTitleEffect(); }},
  };
  for (const Row& row : traced_stubs) {
    // A fresh scope for each row starts the log empty, so the line numbers below refer to this
    // call alone.
    Traced traced;
    EXPECT_EQ(row.result, row.call(pTitle)) << row.name;
    ASSERT_EQ(3u, traced.log.lines.size()) << row.name;
    EXPECT_EQ(NotImplemented(row.name), traced.log.lines[1]);
    // The "::" before and the "(" after bound the name, so a longer operation name containing this
    // one cannot match.
    EXPECT_NE(std::string::npos, traced.log.lines[0].find(std::string("::") + row.name + "(")) << row.name;
  }
  // Both enumerations were handed a callback in the table above, and neither may have called it.
  EXPECT_EQ(0, s_called);
  // These log entry and end without the notice, whatever they return. ChangeToUITitleAttr succeeds
  // without doing a thing because SetUITitleAttr already puts the title record into force.
  const Row no_ops[] = {
      {"ChangeToUITitleAttr", S_OK, [](IJex_Title2* t) { return t->ChangeToUITitleAttr(); }},
      {"DumpStringDebugMsg", S_OK, [](IJex_Title2* t) { return t->DumpStringDebugMsg(0); }},
      {"ReleaseResource", S_OK, [](IJex_Title2* t) { return t->ReleaseResource(); }},
      {"SetViewerDisType", E_FAIL, [](IJex_Title2* t) { return t->SetViewerDisType(0); }},
      {"GetS3DAttr", E_FAIL, [](IJex_Title2* t) { tagTitleS3DAttr a{}; return t->GetS3DAttr(&a); }},
      {"SetUIReflectionAttr", E_FAIL, [](IJex_Title2* t) { return t->SetUIReflectionAttr(nullptr); }},
      {"ChangeToUIReflectioAttr", E_FAIL, [](IJex_Title2* t) { return t->ChangeToUIReflectioAttr(0); }},
      {"GetCurrentReflectionAttr", E_FAIL, [](IJex_Title2* t) { return t->GetCurrentReflectionAttr(0, nullptr); }},
  };
  for (const Row& row : no_ops) {
    Traced traced;
    EXPECT_EQ(row.result, row.call(pTitle)) << row.name;
    ASSERT_EQ(2u, traced.log.lines.size()) << row.name;
    EXPECT_EQ(std::string::npos, traced.log.lines[1].find("E_NOIMPL"));
  }
  {
    Traced traced;
    EXPECT_EQ(nullptr, pTitle->GetPathNameW(nullptr));
    EXPECT_EQ(nullptr, pTitle->GetPathDescA(nullptr));
    // Two calls of three lines: entry, notice and end for each.
    EXPECT_EQ(6u, traced.log.lines.size());
  }
  ReleaseTitleHost(pTitle);
}

// Asks for the length with a null buffer, then fetches the text. The length counts 16-bit units,
// so where wchar_t is wider the buffer may be larger than needed but not too small. The '#'
// filling means the loop ends at a terminator that GetStringText wrote, not at one left by the
// allocation.
std::u16string TextOf(IJex_Title2* pTitle, INT nString) {
  const INT length = pTitle->GetStringText(nString, nullptr);
  std::vector<wchar_t> text(size_t(length) + 1, L'#');
  pTitle->GetStringText(nString, text.data());
  std::u16string out;
  // The cast keeps 16 bits, so this helper suits characters up to U+FFFF; the test with U+1F600
  // reads its buffer directly for that reason.
  for (size_t i = 0; text[i]; ++i) out.push_back(char16_t(text[i]));
  return out;
}

TEST(TitleEngineTest, StringsAndText) {
  IJex_Title2* pTitle = GetTitleHost();
  EXPECT_EQ(0, pTitle->AddNewString(1.0f));
  EXPECT_EQ(1, pTitle->AddNewString(1.0f));
  EXPECT_EQ(S_OK, pTitle->DeleteString(0));
  // Deleting a string that is already gone still succeeds. The other string keeps its number 1,
  // although it is now the sole one: numbers are names, not positions.
  EXPECT_EQ(S_OK, pTitle->DeleteString(0));
  EXPECT_EQ(1, pTitle->GetStringCount());
  // The return value is the string's whole length after the call, not the number inserted: "BC"
  // gives 2, then "A" in front gives 3.
  EXPECT_EQ(2, pTitle->InsertText(1, 0, const_cast<LPWSTR>(L"BC")));
  EXPECT_EQ(3, pTitle->InsertText(1, 0, const_cast<LPWSTR>(L"A")));
  EXPECT_EQ(u"ABC", TextOf(pTitle, 1));
  // Position 1, one character: 'B' goes and the remaining length 2 comes back.
  EXPECT_EQ(2, pTitle->DeleteText(1, 1, 1));
  EXPECT_EQ(u"AC", TextOf(pTitle, 1));
  EXPECT_EQ(2, pTitle->InsertText(1, 1, const_cast<LPWSTR>(L"")));
  // From here to the last DeleteText the ranges do not fit a string of length 2. They are refused
  // whole, not clipped: position 1 with 5 characters deletes nothing, not even the one that is
  // there. The unchanged length is the sole sign of refusal.
  EXPECT_EQ(2, pTitle->InsertText(1, 10, const_cast<LPWSTR>(L"X")));
  EXPECT_EQ(2, pTitle->InsertText(1, -1, const_cast<LPWSTR>(L"X")));
  EXPECT_EQ(2, pTitle->DeleteText(1, 1, 5));
  EXPECT_EQ(2, pTitle->DeleteText(1, -1, 1));
  // 0xDC00 is the second half of a surrogate pair without its first, so the text is not valid. The
  // whole insertion is dropped, the good 'Z' before it included.
  const wchar_t bad[] = {L'Z', wchar_t(0xDC00), 0};
  EXPECT_EQ(2, pTitle->InsertText(1, 0, const_cast<LPWSTR>(bad)));
  EXPECT_EQ(u"AC", TextOf(pTitle, 1));
  EXPECT_EQ(2, pTitle->GetCharacterCount(1));
  // A character beyond 16 bits counts two units and reads back whole.
  EXPECT_EQ(4, pTitle->InsertText(1, 2, const_cast<LPWSTR>(L"\U0001F600")));
  std::vector<wchar_t> text(5, L'#');
  // The returned 4 counts units, but the buffer receives three wide characters and a terminator:
  // 'A', 'C', U+1F600, 0. The last element keeps its '#', so nothing is written beyond the
  // terminator. This expects a wchar_t of 32 bits.
  EXPECT_EQ(4, pTitle->GetStringText(1, text.data()));
  EXPECT_EQ(wchar_t(0x1F600), text[2]);
  EXPECT_EQ(0, text[3]);
  EXPECT_EQ(L'#', text[4]);
  // No string: nothing done.
  EXPECT_EQ(0, pTitle->InsertText(7, 0, const_cast<LPWSTR>(L"A")));
  EXPECT_EQ(0, pTitle->GetStringText(7, text.data()));
  EXPECT_EQ(0, pTitle->GetCharacterCount(7));
  EXPECT_EQ(S_OK, pTitle->DeleteAllString());
  EXPECT_EQ(0, pTitle->GetStringCount());
  // Clearing the title does not start the numbers again: 0 and 1 were used, so the next string is
  // 2, and an old number cannot come to mean a new string.
  EXPECT_EQ(2, pTitle->AddNewString(1.0f));
  ReleaseTitleHost(pTitle);
}

TEST(TitleEngineTest, LineCounts) {
  IJex_Title2* pTitle = GetTitleHost();
  // A break ends a line and does not open another: "A\n" is one line and "\n\n" two. A carriage
  // return with its line feed is one break, so "A\r\n\r\nB" is 'A', an empty line and 'B', three
  // in all. The separators U+2028, U+2029 and U+0085 break lines too.
  const struct {
    const wchar_t* text;
    INT lines;
  } cases[] = {{L"", 0}, {L"A", 1}, {L"A\n", 1}, {L"A\nB", 2}, {L"A\r\nB", 2}, {L"A\rB", 2},
               {L"A\u2028B", 2}, {L"A\u2029B\n", 2}, {L"A\u0085B", 2}, {L"\n\n", 2}, {L"A\r\n\r\nB", 3}};
  for (const auto& c : cases) {
    // A new string for each case starts from empty text, and since numbers count up from 0, the s
    // printed on a failure is the index of the case.
    const INT s = pTitle->AddNewString(1.0f);
    pTitle->InsertText(s, 0, const_cast<LPWSTR>(c.text));
    EXPECT_EQ(c.lines, pTitle->GetLineCount(s)) << s;
  }
  // Tracing starts after the loop, so the single line counted below belongs to the call with the
  // missing string.
  Traced traced;
  EXPECT_EQ(0, pTitle->GetLineCount(99));
  EXPECT_EQ(1, traced.log.Count("GetLineCount: numberOfLines = 0"));
  ReleaseTitleHost(pTitle);
}

TEST(TitleEngineTest, RecordsReachStrings) {
  IJex_Title2* pTitle = GetTitleHost();
  const INT s = pTitle->AddNewString(1.0f);
  pTitle->InsertText(s, 0, const_cast<LPWSTR>(L"Title"));
  tagFaceAttr face{};
  face.enable = 1;
  face.color1 = 0x00FF00;
  face.alpha = 200;
  EXPECT_EQ(S_OK, pTitle->SetUIFaceAttr(&face));
  tagFaceAttr read{};
  pTitle->GetCurrentFaceAttr(s, 0, &read);
  // Setting the UI record changes no existing string: it still reads white until
  // ChangeToUIFaceAttr is called for it.
  EXPECT_EQ(0xFFFFFFu, read.color1);
  // Character 0 lies outside the range given by 3 and 2, yet it reads green afterwards: the record
  // reaches the whole string, whatever range is passed.
  EXPECT_EQ(S_OK, pTitle->ChangeToUIFaceAttr(s, 3, 2));
  pTitle->GetCurrentFaceAttr(s, 0, &read);
  EXPECT_EQ(0x00FF00u, read.color1);

  tagFontStyle font{};
  std::wcscpy(font.faceName, L"DejaVu Sans");
  font.height = 30.0f;
  EXPECT_EQ(S_OK, pTitle->SetUIFontStyle(&font));
  // A new string takes the UI font as it stands, without a ChangeToUI call. The 30 read back below
  // also shows that the 2.0 passed here does not scale the stored height.
  const INT next = pTitle->AddNewString(2.0f);
  tagFontStyle got{};
  pTitle->GetCurrentFontStyle(next, 0, &got);
  EXPECT_EQ(0, std::wcscmp(L"DejaVu Sans", got.faceName));
  EXPECT_EQ(30.0f, got.height);
  // The older string was not asked to change, so it keeps the default face.
  pTitle->GetCurrentFontStyle(s, 0, &got);
  EXPECT_EQ(0, std::wcscmp(L"Helvetica", got.faceName));

  tagCharAttr character{2.0f, 1.5f, 1};
  pTitle->SetUICharAttr(&character);
  // A range of 0 and 0 is not an empty one: the record still takes effect on the string.
  pTitle->ChangeToUICharAttr(s, 0, 0);
  tagCharAttr gotChar{};
  pTitle->GetCurrentCharAttr(s, 0, &gotChar);
  EXPECT_EQ(2.0f, gotChar.charWidthScale);
  EXPECT_EQ(1, gotChar.isKerning);

  // No string of that number: zeros.
  tagShadowAttr shadow;
  // Filled with a non-zero pattern first, so the zeros found afterwards must come from the call.
  // The loop looks at each byte of the record, not at named fields, so a field added later is
  // covered as well.
  std::memset(&shadow, 0xAB, sizeof(shadow));
  EXPECT_EQ(S_OK, pTitle->GetCurrentShadowAttr(42, 0, &shadow));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&shadow);
  for (size_t i = 0; i < sizeof(shadow); ++i) EXPECT_EQ(0, p[i]) << i;
  // Changing a string that does not exist is reported as success, so a caller cannot tell from the
  // result that nothing happened.
  EXPECT_EQ(S_OK, pTitle->ChangeToUIFontAttr(42, 0, 0));
  // No record: refused, nothing written.
  EXPECT_EQ(E_POINTER, pTitle->SetUIFontStyle(nullptr));
  EXPECT_EQ(E_POINTER, pTitle->GetCurrentFontStyle(s, 0, nullptr));

  tagTitleAttr title;
  title.canvasWidth = 640;
  // The title record takes effect at once and reads back without ChangeToUITitleAttr, unlike the
  // string records above, which wait for their ChangeToUI call.
  pTitle->SetUITitleAttr(&title);
  tagTitleAttr back;
  pTitle->GetCurrentTitleAttr(&back);
  EXPECT_EQ(640, back.canvasWidth);
  ReleaseTitleHost(pTitle);
}

TEST(TitleEngineTest, PathKeyframes) {
  IJex_Title2* pTitle = GetTitleHost();
  const INT s = pTitle->AddNewString(1.0f);
  tagPathAttr path{};
  // Filling the array to its last byte leaves no terminator, so the trace line below has to stop
  // at the array's size by itself and not run on into the fields that follow.
  std::memset(path.pathID, 'p', sizeof(path.pathID));  // no terminator
  path.pathPercent = 0.5f;
  {
    Traced traced;
    EXPECT_EQ(S_OK, pTitle->AddPathKeyframe(s, 0.25f, &path));
    // The text stops after the first letters of the path, so the check holds for the start of the
    // line whatever length of the name is printed. The time shows six decimals.
    EXPECT_EQ(1, traced.log.Count("AddPathKeyframe: string = 0, keyframe = 0.250000, path = (ppp"));
  }
  // The same time again adds a second keyframe and does not replace the first, which makes three
  // with the one at 0.75.
  pTitle->AddPathKeyframe(s, 0.25f, &path);
  pTitle->AddPathKeyframe(s, 0.75f, &path);
  EXPECT_EQ(3, pTitle->GetPathKeyframeCount(s));
  // Deleting by time removes both keyframes at 0.25 in one call, leaving the one at 0.75. The time
  // 0.25 has an exact float value, so the match does not hang on rounding.
  EXPECT_EQ(S_OK, pTitle->DeletePathKeyframe(s, 0.25f));
  EXPECT_EQ(1, pTitle->GetPathKeyframeCount(s));
  EXPECT_EQ(S_OK, pTitle->ClearAllPathKeyframe(s));
  EXPECT_EQ(0, pTitle->GetPathKeyframeCount(s));
  // A missing string is accepted with S_OK and stores nothing, as the count of 0 shows; no string
  // 9 comes into being.
  EXPECT_EQ(S_OK, pTitle->AddPathKeyframe(9, 0.5f, &path));
  EXPECT_EQ(0, pTitle->GetPathKeyframeCount(9));
  ReleaseTitleHost(pTitle);
}

}  // namespace
