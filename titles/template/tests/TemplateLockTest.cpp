// Which template operations give the interpreter lock up while the engine
// works: the engine's slots are wrapped to note PyGILState_Check() at
// each call.
#include <Python.h>
#include <gtest/gtest.h>

#include <vector>

#include "QelJexTemplate.h"

CQELImageBuffer* VxTestNewBuffer(unsigned int nWidth, unsigned int nHeight);
void VxTestReleaseBuffer(CQELImageBuffer* pBuffer);

namespace {

constexpr int kSlots = 111;
constexpr int kGetCurrentTitleAttr = 28;
constexpr int kGetCharacterCount = 29;
constexpr int kGetStringCount = 31;
constexpr int kSaveTitleToBuffer = 43;
constexpr int kGetCharBuffer = 66;

std::vector<int> g_seen;
void** g_original = nullptr;

template <int Slot, class R, class... A>
R Noted(IJex_Title2* self, A... args) {
  g_seen.push_back(PyGILState_Check());
  return reinterpret_cast<R (*)(IJex_Title2*, A...)>(g_original[Slot])(self, args...);
}

// The engine answers through a copy of its slot table with a few slots noted.
// The copy starts with the two words before the slots (the offset to the
// top and the type's record), so the copied table still names the engine's
// dynamic type (the sanitizer's type check reads it there).
constexpr int kTableHead = 2;

class NotedEngine {
 public:
  explicit NotedEngine(IJex_Title2* pTitle) : m_pTitle(pTitle) {
    void*** vptr = reinterpret_cast<void***>(pTitle);
    g_original = *vptr;
    m_copy.assign(g_original - kTableHead, g_original + kSlots);
    void** table = m_copy.data() + kTableHead;
    table[kGetCurrentTitleAttr] = reinterpret_cast<void*>(&Noted<kGetCurrentTitleAttr, HRESULT, PTitleAttr>);
    table[kGetCharacterCount] = reinterpret_cast<void*>(&Noted<kGetCharacterCount, INT, INT>);
    table[kGetStringCount] = reinterpret_cast<void*>(&Noted<kGetStringCount, INT>);
    table[kSaveTitleToBuffer] = reinterpret_cast<void*>(&Noted<kSaveTitleToBuffer, HRESULT, PBYTE, PINT>);
    table[kGetCharBuffer] = reinterpret_cast<void*>(
        &Noted<kGetCharBuffer, HRESULT, FLOAT, INT, INT, INT, TitleObject, INT&, INT&, INT&, INT&, INT&, PVOID>);
    *vptr = table;
  }
  ~NotedEngine() { *reinterpret_cast<void***>(m_pTitle) = g_original; }

 private:
  IJex_Title2* m_pTitle;
  std::vector<void*> m_copy;
};

// Runs `call` and gives the lock states the noted slots saw.
template <class Call>
std::vector<int> Seen(Call call) {
  g_seen.clear();
  PyObject* result = call();
  EXPECT_NE(result, nullptr);
  Py_XDECREF(result);
  return g_seen;
}

bool All(const std::vector<int>& seen, int state) {
  if (seen.empty()) return false;
  for (int s : seen)
    if (s != state) return false;
  return true;
}

TEST(TemplateLock, SettersGiveTheLockUpAndOtherOperationsKeepIt) {
  if (!Py_IsInitialized()) Py_Initialize();  // kept for the process, as the other suite does
  {
    Qel_JexTemplate object;
    NotedEngine noted(object.GetHost());
    EXPECT_TRUE(All(Seen([&] { return object.AddNewString(const_cast<WCHAR*>(L"Hi")); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetFontStyle(0, 1, 0, 1); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetTextOpacity(0, 1.0f, 2.0f, 3.0f); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetShadowDistance(0, 2.0f); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetFontShapeStyle(0, 1, 0); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetFontSize(0, 30.0f); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetFontColor(0, 0xFF); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetBorderColor(0, 0xFF00); }), 0));
    EXPECT_TRUE(All(Seen([&] { return object.SetFontAttr(0, const_cast<WCHAR*>(L"Liberation Sans"), 0); }), 0));
    CQELImageBuffer* pBuffer = VxTestNewBuffer(64, 48);
    EXPECT_TRUE(All(Seen([&] { return object.OutputBuffer(pBuffer, 1.0f); }), 1));
    VxTestReleaseBuffer(pBuffer);
    EXPECT_TRUE(All(Seen([&] { return object.GetCharInfo(0, 0, 0, TITLE_OBJECT_FACE, 1.0f); }), 1));
    EXPECT_TRUE(All(Seen([&] { return object.SaveToBuffer(); }), 1));
  }
}

}  // namespace
