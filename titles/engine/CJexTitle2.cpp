/*
 * Keeps a title as a map from string number to text storage, next to a set of UI records that
 * serve as a template. The SetUI calls change only the template; AddNewString applies it to a new
 * string, the ChangeToUI calls apply one record to an existing string, and the GetCurrent calls
 * for strings read the storage back. The current number is the last one given out, and saving and
 * loading work on that string. Calls that name a missing string do nothing or answer zero rather
 * than fail. An engine is made by VxNewTitleHost and destroyed when its last hold is dropped.
 */
#include "CJexTitle2.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <typeinfo>

#include "platform/PlatformString.h"
#include "TitleTrace.h"
#include "support/DebugLog.h"

namespace {

// The storage's UTF-16 length as the interface counts it.
INT LengthOf(const JexTextStorage& storage) { return static_cast<INT>(storage.Length()); }

// Copies a record out, or zeros when there is no string. Here and in the
// other record copies, a null record (None from a script) is refused with
// E_POINTER: copying through it would end the process.
template <class Record>
HRESULT RecordOut(const JexTextStorage* pStorage, Record (JexTextStorage::*read)() const, Record* pOut) {
  // Tested before the string is considered, so a null record gives E_POINTER whether or not the
  // string exists.
  if (!pOut) return E_POINTER;
  // The reader is a pointer to a member function, which lets one template serve the seven record
  // kinds a string can hand out.
  if (pStorage) {
    *pOut = (pStorage->*read)();
  } else {
    // Zeros, not the starting attributes. The result is S_OK here too, so a caller cannot tell a
    // missing string from the return value.
    std::memset(static_cast<void*>(pOut), 0, sizeof(Record));
  }
  return S_OK;
}

// Copies a record in; a null one is refused (see RecordOut).
template <class Record>
HRESULT RecordIn(const Record* pIn, Record& stored) {
  // The stored record keeps its earlier value after a refusal.
  if (!pIn) return E_POINTER;
  // Copied by value, so the caller may change or free its record afterwards.
  stored = *pIn;
  return S_OK;
}

}  // namespace

CJex_Title2::CJex_Title2() {
  // The trace is a named object, not a temporary, so it lasts until the body ends and spans the
  // nested Initialize call.
  Trace trace(Traced::Constructor);
  // Initialize starts by calling Finalize, which is harmless on a new object because the map
  // pointer is still empty.
  Initialize();
}

CJex_Title2::~CJex_Title2() {
  Trace trace(Traced::Destructor);
  // Runs while the members still exist, so the strings go before the rest of the object.
  Finalize();
}

// May be called again on a used engine: strings are dropped, the UI records return to their
// defaults and numbering restarts at 0. The answer is 1 whenever it returns; a failed allocation
// leaves as an exception instead.
BOOL CJex_Title2::Initialize() {
  Trace trace(Traced::Initialize);
  Finalize();
  DefaultAttributes();
  m_pStrings.reset(new std::map<int32_t, std::shared_ptr<JexTextStorage>>());
  return 1;
}

// Can run twice in a row: the second time there is no map and only the number is set again.
// Afterwards lookups find nothing, and AddNewString or LoadTitleFromBuffer creates a new map when
// needed.
void CJex_Title2::Finalize() {
  Trace trace(Traced::Finalize);
  // AddNewString adds one before use, so -1 makes the first string number 0.
  m_nCurString = -1;
  if (m_pStrings) {
    // Drops the map's references only; a storage shared with another owner lives on.
    m_pStrings->clear();
    m_pStrings.reset();
  }
}

void CJex_Title2::DefaultAttributes() {
  Trace trace(Traced::DefaultAttributes);
  // Fills five of the eight UI records; the string, paragraph and title records are set below.
  SetStartingAttributes(m_uiFontStyle, m_uiFaceAttr, m_uiBorderAttr, m_uiShadowAttr, m_uiCharAttr);
  m_uiStringAttr = tagStringAttr{};
  m_uiParagraphAttr = tagParagraphAttr{};
  // Clears padding as well as fields; the four assignments that follow are then the record's only
  // non-zero values.
  std::memset(static_cast<void*>(&m_uiTitleAttr), 0, sizeof(m_uiTitleAttr));
  m_uiTitleAttr.widthRatio = 1.0f;
  m_uiTitleAttr.heightRatio = 1.0f;
  m_uiTitleAttr.useCharBuffer = 1;
  m_uiTitleAttr.threadCount = 1;
}

// The node is not looked at, so null is as good as a real one here.
HRESULT CJex_Title2::ParseTitleNode(MSXML::IXMLDOMNode*) { return TracedStub(Traced::ParseTitleNode, E_FAIL); }
HRESULT CJex_Title2::DumpTitleNode(MSXML::IXMLDOMNode*) { return TracedStub(Traced::DumpTitleNode, E_FAIL); }
DOUBLE CJex_Title2::GetMemoryUsage(MSXML::IXMLDOMNode*, TitleMemoryUsageMode) {
  return TracedNoOp(Traced::GetMemoryUsage, 0.0);
}

// The pointer is borrowed from the map and stays valid until the string is deleted or replaced by
// a load. Null covers an engine without a map as well as a number that was never used or was
// deleted, so callers must test it.
JexTextStorage* CJex_Title2::StringAt(INT nString) const {
  if (!m_pStrings) return nullptr;
  // A find, because indexing the map would insert an empty entry for each unknown number and raise
  // GetStringCount.
  auto it = m_pStrings->find(nString);
  return it == m_pStrings->end() ? nullptr : it->second.get();
}

void CJex_Title2::AttachLayout(JexTextStorage& storage) {
  // Lines break only at their terminators.
  auto container = std::make_shared<vxdraw::VxTextContainer>();
  // The largest finite float, a width that no line of text reaches, so wrapping at the edge does
  // not occur.
  container->width = container->height = 3.4028234663852886e38;
  auto layout = std::make_shared<vxdraw::VxLayoutManager>();
  // The container goes in before the manager is attached, so the storage does not meet a manager
  // without one.
  layout->AddTextContainer(container);
  storage.AddLayoutManager(layout);
}

// Numbers are not reused after deletion: with strings 0, 1 and 2 added and 2 deleted, the next one
// is 3. A caller can therefore keep a number without it coming to mean another string.
INT CJex_Title2::AddNewString(float scale) {
  Trace trace(Traced::AddNewString);
  std::shared_ptr<JexTextStorage> storage = JexTextStorage::Create(scale);
  // The layout is in place before the attributes below are applied to the storage.
  AttachLayout(*storage);
  const INT number = m_nCurString + 1;
  // The new string becomes the current one, which SaveTitleToBuffer writes and LoadTitleFromBuffer
  // replaces.
  m_nCurString = number;
  if (!m_pStrings) m_pStrings.reset(new std::map<int32_t, std::shared_ptr<JexTextStorage>>());
  (*m_pStrings)[number] = storage;
  // The string takes the UI records as they stand at this moment; to bring in later changes the
  // matching ChangeToUI call is needed. The title record is left out because it belongs to the
  // engine, not to a string.
  storage->ApplyFontAttribute(&m_uiFontStyle);
  storage->ApplyFaceAttribute(&m_uiFaceAttr);
  storage->ApplyBorderAttribute(&m_uiBorderAttr);
  storage->ApplyShadowAttribute(&m_uiShadowAttr);
  storage->ApplyCharAttribute(&m_uiCharAttr);
  storage->ApplyStringAttribute(&m_uiStringAttr);
  storage->ApplyParagraphAttribute(&m_uiParagraphAttr);
  return number;
}

// An unknown number is no error. The current number does not move back, so after deleting the
// current string a save has an empty root until another is added or loaded.
HRESULT CJex_Title2::DeleteString(INT nString) {
  Trace trace(Traced::DeleteString);
  if (m_pStrings) m_pStrings->erase(nString);
  return S_OK;
}

HRESULT CJex_Title2::DeleteAllString() {
  Trace trace(Traced::DeleteAllString);
  // The map and the number stay: after strings 0 to 2 are cleared, the next one is 3. Only
  // Finalize restarts the numbering.
  if (m_pStrings) m_pStrings->clear();
  return S_OK;
}

INT CJex_Title2::InsertText(INT nString, INT nPosition, LPWSTR text) {
  Trace trace(Traced::InsertText);
  JexTextStorage* pStorage = StringAt(nString);
  // 0 is also the length of an empty string, so it does not by itself prove that the string is
  // missing.
  if (!pStorage) return 0;
  // The tests below run in order: null before the first character is read, and the sign before the
  // cast to size_t, where -1 would become huge. A position equal to the length appends: with 5
  // units, 5 is accepted and 6 is not.
  std::u16string units;
  // Text that is no UTF-32 converts to nothing; a position outside the text
  // changes nothing.
  if (text && text[0] != 0 && JexTextOfWideString(text, units) && nPosition >= 0 &&
      static_cast<size_t>(nPosition) <= pStorage->Length()) {
    // The begin and end calls bracket the change as one edit and have to stay paired.
    pStorage->BeginEditing();
    pStorage->InsertString(units, static_cast<size_t>(nPosition));
    pStorage->EndEditing();
  }
  // Measured after the edit, in UTF-16 units. An insertion that was turned down gives the old
  // length, so a caller has to compare lengths to notice it.
  return LengthOf(*pStorage);
}

INT CJex_Title2::DeleteText(INT nString, INT nStart, INT nCount) {
  Trace trace(Traced::DeleteText);
  JexTextStorage* pStorage = StringAt(nString);
  if (!pStorage) return 0;
  // A negative start or count read as a size would name a range far past
  // the text; it changes nothing, like any range the text does not hold.
  if (nStart >= 0 && nCount >= 0) {
    pStorage->BeginEditing();
    // Replacing with an empty string is the deletion: start 2 and count 3 on "abcdef" leave "abf",
    // and the answer is then 3.
    pStorage->ReplaceCharacters(vxdraw::VxRange{size_t(nStart), size_t(nCount)}, std::u16string());
    pStorage->EndEditing();
  }
  return LengthOf(*pStorage);
}

// Changes the template alone; strings already made keep their font until ChangeToUIFontAttr is
// called for them.
HRESULT CJex_Title2::SetUIFontStyle(PFontStyle pStyle) {
  Trace trace(Traced::SetUIFontStyle);
  return RecordIn(pStyle, m_uiFontStyle);
}

HRESULT CJex_Title2::SetUIFaceAttr(PFaceAttr pAttr) {
  Trace trace(Traced::SetUIFaceAttr);
  return RecordIn(pAttr, m_uiFaceAttr);
}

HRESULT CJex_Title2::SetUIBorderAttr(PBorderAttr pAttr) {
  Trace trace(Traced::SetUIBorderAttr);
  return RecordIn(pAttr, m_uiBorderAttr);
}

HRESULT CJex_Title2::SetUIShadowAttr(PShadowAttr pAttr) {
  Trace trace(Traced::SetUIShadowAttr);
  return RecordIn(pAttr, m_uiShadowAttr);
}

HRESULT CJex_Title2::SetUICharAttr(PCharAttr pAttr) {
  Trace trace(Traced::SetUICharAttr);
  // (A null record: see RecordOut.)
  if (!pAttr) return E_POINTER;
  // Only these three fields are taken, not the whole record as in the other setters, so what the
  // caller puts in the remaining ones is dropped and the starting values stay.
  m_uiCharAttr.charWidthScale = pAttr->charWidthScale;
  m_uiCharAttr.charSpacing = pAttr->charSpacing;
  m_uiCharAttr.isKerning = pAttr->isKerning;
  return S_OK;
}

HRESULT CJex_Title2::SetUIParagraphAttr(PParagraphAttr pAttr) {
  Trace trace(Traced::SetUIParagraphAttr);
  return RecordIn(pAttr, m_uiParagraphAttr);
}

HRESULT CJex_Title2::SetUIStringAttr(PStringAttr pAttr) {
  Trace trace(Traced::SetUIStringAttr);
  return RecordIn(pAttr, m_uiStringAttr);
}

HRESULT CJex_Title2::SetUITitleAttr(PTitleAttr pAttr) {
  Trace trace(Traced::SetUITitleAttr);
  // In this code the record is only stored for GetCurrentTitleAttr to give back; no string
  // receives it.
  return RecordIn(pAttr, m_uiTitleAttr);
}

// The range is not used. On a string of five characters, first 1 and count 2 do the same as first
// 0 and count 5.
HRESULT CJex_Title2::ChangeToUIFontAttr(INT nString, INT, INT) {
  Trace trace(Traced::ChangeToUIFontAttr);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ApplyFontAttribute(&m_uiFontStyle);
  // S_OK for a missing string too, so a caller that cares must check the number by other means.
  return S_OK;
}

HRESULT CJex_Title2::ChangeToUIFaceAttr(INT nString, INT, INT) {
  Trace trace(Traced::ChangeToUIFaceAttr);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ApplyFaceAttribute(&m_uiFaceAttr);
  return S_OK;
}

HRESULT CJex_Title2::ChangeToUIBorderAttr(INT nString, INT, INT) {
  Trace trace(Traced::ChangeToUIBorderAttr);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ApplyBorderAttribute(&m_uiBorderAttr);
  return S_OK;
}

HRESULT CJex_Title2::ChangeToUIShadowAttr(INT nString, INT, INT) {
  Trace trace(Traced::ChangeToUIShadowAttr);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ApplyShadowAttribute(&m_uiShadowAttr);
  return S_OK;
}

HRESULT CJex_Title2::ChangeToUICharAttr(INT nString, INT, INT) {
  Trace trace(Traced::ChangeToUICharAttr);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ApplyCharAttribute(&m_uiCharAttr);
  return S_OK;
}

HRESULT CJex_Title2::ChangeToUIParagraphAttr(INT nString, INT, INT) {
  Trace trace(Traced::ChangeToUIParagraphAttr);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ApplyParagraphAttribute(&m_uiParagraphAttr);
  return S_OK;
}

// The record describes the string as a whole, so this form takes no range at all.
HRESULT CJex_Title2::ChangeToUIStringAttr(INT nString) {
  Trace trace(Traced::ChangeToUIStringAttr);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ApplyStringAttribute(&m_uiStringAttr);
  return S_OK;
}

HRESULT CJex_Title2::ChangeToUITitleAttr() { return TracedNoOp(Traced::ChangeToUITitleAttr, S_OK); }

// The index is ignored because the storage gives one record for the whole string; an index past
// the end gets the same answer as 0.
HRESULT CJex_Title2::GetCurrentFontStyle(INT nString, INT, PFontStyle pStyle) {
  Trace trace(Traced::GetCurrentFontStyle);
  return RecordOut(StringAt(nString), &JexTextStorage::fontStyleRecord, pStyle);
}

HRESULT CJex_Title2::GetCurrentFaceAttr(INT nString, INT, PFaceAttr pAttr) {
  Trace trace(Traced::GetCurrentFaceAttr);
  return RecordOut(StringAt(nString), &JexTextStorage::faceAttrRecord, pAttr);
}

HRESULT CJex_Title2::GetCurrentBorderAttr(INT nString, INT, PBorderAttr pAttr) {
  Trace trace(Traced::GetCurrentBorderAttr);
  return RecordOut(StringAt(nString), &JexTextStorage::borderAttrRecord, pAttr);
}

HRESULT CJex_Title2::GetCurrentShadowAttr(INT nString, INT, PShadowAttr pAttr) {
  Trace trace(Traced::GetCurrentShadowAttr);
  return RecordOut(StringAt(nString), &JexTextStorage::shadowAttrRecord, pAttr);
}

HRESULT CJex_Title2::GetCurrentCharAttr(INT nString, INT, PCharAttr pAttr) {
  Trace trace(Traced::GetCurrentCharAttr);
  return RecordOut(StringAt(nString), &JexTextStorage::charAttrRecord, pAttr);
}

HRESULT CJex_Title2::GetCurrentParagraphAttr(INT nString, INT, PParagraphAttr pAttr) {
  Trace trace(Traced::GetCurrentParagraphAttr);
  return RecordOut(StringAt(nString), &JexTextStorage::paragraphAttrRecord, pAttr);
}

HRESULT CJex_Title2::GetCurrentStringAttr(INT nString, PStringAttr pAttr) {
  Trace trace(Traced::GetCurrentStringAttr);
  return RecordOut(StringAt(nString), &JexTextStorage::stringAttrRecord, pAttr);
}

HRESULT CJex_Title2::GetCurrentTitleAttr(PTitleAttr pAttr) {
  Trace trace(Traced::GetCurrentTitleAttr);
  // (A null record: see RecordOut.)
  if (!pAttr) return E_POINTER;
  *pAttr = m_uiTitleAttr;
  // RecordOut does not fit here, since it reads from a storage and this record lives in the
  // engine. The caller gets what SetUITitleAttr last stored, or the defaults.
  return S_OK;
}

// Counts UTF-16 units, so a letter followed by one emoji counts as 3, although GetStringText
// writes it as two wide characters.
INT CJex_Title2::GetCharacterCount(INT nString) {
  Trace trace(Traced::GetCharacterCount);
  const JexTextStorage* pStorage = StringAt(nString);
  return pStorage ? LengthOf(*pStorage) : 0;
}

INT CJex_Title2::GetLineCount(INT nString) {
  Trace trace(Traced::GetLineCount);
  INT count = 0;
  if (const JexTextStorage* pStorage = StringAt(nString)) {
    const std::u16string& text = pStorage->String();
    // Walks from line start to line start. With the terminator counted in its line, "ab\ncd" gives
    // the ranges 0 to 3 and 3 to 5, so 2; "ab\n" ends at 3, the text size, and gives 1. Empty text
    // gives 0.
    size_t position = 0;
    while (position < text.size()) {
      const vxdraw::VxRange line = vxdraw::LineRangeForRange(text, vxdraw::VxRange{position, 0});
      // The loop ends only because each range reaches past the position it was asked for; a range
      // that stopped before the terminator would repeat forever.
      position = line.End();
      ++count;
    }
  }
  dprintf(L"%s: numberOfLines = %d", "GetLineCount", count);
  return count;
}

// The number of strings held, not the highest number plus one. After adding three and deleting the
// middle one it is 2 while the numbers are 0 and 2, so it is no bound for a loop over numbers.
INT CJex_Title2::GetStringCount() {
  Trace trace(Traced::GetStringCount);
  return m_pStrings ? static_cast<INT>(m_pStrings->size()) : 0;
}

// -1 cannot be mistaken for a real count, as 0 could.
INT CJex_Title2::GetParagraphCount(INT) { return TracedStub(Traced::GetParagraphCount, INT(-1)); }

// Saved titles are not written yet on this platform: E_NOTIMPL, entry and
// end lines only. The character, line and string rectangles are in
// CJexTitle2Geometry.cpp, drawing and character buffers in
// CJexTitle2Drawing.cpp.
HRESULT CJex_Title2::GetParagraphRect(INT, INT, PFloatRect) { return TracedStub(Traced::GetParagraphRect, E_FAIL); }
// The quad is not written, so a caller must look at the result before using it.
HRESULT CJex_Title2::GetCharacterQuad(INT, INT, PFloatQuad, BOOL) {
  return TracedStub(Traced::GetCharacterQuad, E_FAIL);
}
HRESULT CJex_Title2::GetLineQuad(INT, INT, PFloatQuad) { return TracedStub(Traced::GetLineQuad, E_FAIL); }
HRESULT CJex_Title2::GetParagraphQuad(INT, INT, PFloatQuad) { return TracedStub(Traced::GetParagraphQuad, E_FAIL); }
HRESULT CJex_Title2::GetStringQuad(INT, PFloatQuad) { return TracedStub(Traced::GetStringQuad, E_FAIL); }

// Null text makes this a length query. There is no capacity parameter, so the buffer must have
// room for the returned length plus one wide characters before the second call.
INT CJex_Title2::GetStringText(INT nString, LPWSTR text) {
  Trace trace(Traced::GetStringText);
  const JexTextStorage* pStorage = StringAt(nString);
  if (!pStorage) return 0;
  if (text) {
    // Whole characters; at most length + 1 units are written.
    const std::u16string& units = pStorage->String();
    // Counts separately from the source index, because a surrogate pair takes two units and gives
    // one character.
    size_t out = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      // Half of a pair standing alone fails the test below and is passed on as it is.
      char32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        // For the units D83D and DE00: 3D shifted by ten bits is F400, the second half gives 200,
        // and with 10000 the sum is 1F600, all in hexadecimal.
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        // Steps over the second half, which would otherwise be written again as a character of its
        // own.
        ++i;
      }
      // Needs a wchar_t of 32 bits; in 16 bits the hexadecimal value 1F600 would be cut to F600.
      text[out++] = static_cast<wchar_t>(c);
    }
    // Written for empty text too, so the caller gets a terminated string whenever it passed a
    // buffer and the string exists.
    text[out] = 0;
  }
  // The length in units, not the number of characters written: for a letter and one emoji it is 3
  // while two characters and the zero were stored.
  return LengthOf(*pStorage);
}


HRESULT CJex_Title2::LoadTitleFromBuffer(PBYTE pBuffer) {
  Trace trace(Traced::LoadTitleFromBuffer);
  // No block to read the length from: reading through null would end the
  // process.
  if (!pBuffer) return E_FAIL;
  // The block is checked throughout; anything damaged leaves the current
  // string as it was.
  const int32_t length = static_cast<int32_t>(uint32_t(pBuffer[0]) | uint32_t(pBuffer[1]) << 8 |
                                              uint32_t(pBuffer[2]) << 16 | uint32_t(pBuffer[3]) << 24);
  // The length is read as signed, so a header with its top bit set is turned away before the cast
  // to size_t.
  if (length < 0) return E_FAIL;
  // The call carries no buffer size, so the caller must guarantee that as many bytes as the header
  // states follow the first four.
  std::unique_ptr<vxsys::KeyedUnarchiver> archive = vxsys::KeyedUnarchiver::Open(pBuffer + 4, size_t(length));
  const vxsys::PlistValue* root = archive ? archive->Root() : nullptr;
  // An archive that did not open, a missing root and a failed decode all end as a null storage, so
  // one test below covers the three. The archive stays alive until the method returns, as decoding
  // reads from it.
  std::shared_ptr<JexTextStorage> storage = root ? JexTextStorage::InitWithCoder(*archive, root) : nullptr;
  if (!storage) return E_FAIL;
  // Done before the storage enters the map, as in AddNewString. The UI records are not applied, so
  // the loaded string keeps its own attributes.
  AttachLayout(*storage);
  // The loaded string takes the place of the current one. If none was added, that number is -1: a
  // save finds the string there, and the next AddNewString still gives 0.
  if (!m_pStrings) m_pStrings.reset(new std::map<int32_t, std::shared_ptr<JexTextStorage>>());
  (*m_pStrings)[m_nCurString] = storage;
  return S_OK;
}

// Meant to be called twice, first with a null buffer for the size. The incoming size is not read
// as a capacity, so the buffer must have the size just reported, and the string must not change
// between the two calls.
HRESULT CJex_Title2::SaveTitleToBuffer(PBYTE pBuffer, PINT pSize) {
  Trace trace(Traced::SaveTitleToBuffer);
  // No size to report: writing through null would end the process.
  if (!pSize) return E_FAIL;
  // The string is encoded afresh on each call, so the size query costs as much as the save itself.
  vxsys::KeyedArchiver archiver;
  const JexTextStorage* pStorage = StringAt(m_nCurString);
  // Without a current string the root is empty.
  const uint64_t root = pStorage ? pStorage->EncodeWithCoder(archiver) : 0;
  // The root is known only after the string has been encoded, so it is handed over last.
  const std::vector<uint8_t> data = archiver.Finish(root);
  // A block the 32-bit size cannot state is not written (its size would
  // wrap and the caller's buffer be overrun).
  if (data.size() > size_t(INT32_MAX) - 4) return E_FAIL;
  *pSize = static_cast<INT>(data.size() + 4);
  if (pBuffer) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    // Low byte first whatever the machine's own order, which is how LoadTitleFromBuffer puts it
    // together again: a length of 300 is stored as the bytes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) pBuffer[i] = static_cast<BYTE>(length >> (8 * i));
    std::memcpy(pBuffer + 4, data.data(), data.size());
  }
  return S_OK;
}
// The path is not used and no file is opened.
HRESULT CJex_Title2::LoadTitleFromFile(LPWSTR) { return TracedStub(Traced::LoadTitleFromFile, E_FAIL); }
HRESULT CJex_Title2::SaveTitleToFile(LPWSTR) { return TracedStub(Traced::SaveTitleToFile, E_FAIL); }
HRESULT CJex_Title2::DumpStringDebugMsg(INT) { return TracedNoOp(Traced::DumpStringDebugMsg, S_OK); }

HRESULT CJex_Title2::AddPathKeyframe(INT nString, FLOAT keyTime, PPathAttr pAttr) {
  Trace trace(Traced::AddPathKeyframe);
  // A null record has no name to log nor percent to store: reading it would
  // end the process, so it is refused.
  if (!pAttr) return E_POINTER;
  // The name is read within its array.
  const std::string pathID(pAttr->pathID, strnlen(pAttr->pathID, sizeof(pAttr->pathID)));
  // Logged before the string is looked up, so a keyframe meant for a missing string is in the log
  // as well.
  dprintf("%s: string = %d, keyframe = %f, path = (%s, %f)", "AddPathKeyframe", nString, keyTime, pathID.c_str(),
          pAttr->pathPercent);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->AddKeyFrameValue(pAttr, keyTime);
  return S_OK;
}

// A missing string is passed over with S_OK, as in AddPathKeyframe.
HRESULT CJex_Title2::DeletePathKeyframe(INT nString, FLOAT keyTime) {
  Trace trace(Traced::DeletePathKeyframe);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->DeleteKeyFrameAtKeyTime(keyTime);
  return S_OK;
}

HRESULT CJex_Title2::ClearAllPathKeyframe(INT nString) {
  Trace trace(Traced::ClearAllPathKeyframe);
  if (JexTextStorage* pStorage = StringAt(nString)) pStorage->ClearAllKeyFrames();
  return S_OK;
}

INT CJex_Title2::GetPathKeyframeCount(INT nString) {
  Trace trace(Traced::GetPathKeyframeCount);
  const JexTextStorage* pStorage = StringAt(nString);
  // 0 means either a string without path keyframes or no such string.
  return pStorage ? static_cast<INT>(pStorage->GetKeyFrameCount()) : 0;
}

// Neither the time nor the record is written, so a loop that starts here must stop on the failure.
HRESULT CJex_Title2::GetFirstKeyframe(INT, PFLOAT, PPathAttr) { return TracedStub(Traced::GetFirstKeyframe, E_FAIL); }
HRESULT CJex_Title2::GetNextKeyframe(INT, PFLOAT, PPathAttr) { return TracedStub(Traced::GetNextKeyframe, E_FAIL); }
HRESULT CJex_Title2::GetInterpolatedKeyframe(INT, FLOAT) { return TracedStub(Traced::GetInterpolatedKeyframe, E_FAIL); }
HRESULT CJex_Title2::LoadLanguageFile(LPWSTR) { return TracedStub(Traced::LoadLanguageFile, E_FAIL); }
HRESULT CJex_Title2::EnumeratePathA(EnumPathProcA) { return TracedStub(Traced::EnumeratePathA, E_FAIL); }
HRESULT CJex_Title2::EnumeratePathW(EnumPathProcW) { return TracedStub(Traced::EnumeratePathW, E_FAIL); }
// The four name and description lookups give null, which a caller must test before using the
// result as text.
LPCSTR CJex_Title2::GetPathNameA(PCHAR) { return TracedStub(Traced::GetPathNameA, LPCSTR(nullptr)); }
LPCWSTR CJex_Title2::GetPathNameW(PCHAR) { return TracedStub(Traced::GetPathNameW, LPCWSTR(nullptr)); }
LPCSTR CJex_Title2::GetPathDescA(PCHAR) { return TracedStub(Traced::GetPathDescA, LPCSTR(nullptr)); }
LPCWSTR CJex_Title2::GetPathDescW(PCHAR) { return TracedStub(Traced::GetPathDescW, LPCWSTR(nullptr)); }
HRESULT CJex_Title2::GetUpdateRect(LPRECT) { return TracedStub(Traced::GetUpdateRect, E_FAIL); }
HRESULT CJex_Title2::ReleaseResource() { return TracedNoOp(Traced::ReleaseResource, S_OK); }
HRESULT CJex_Title2::ResetAllAttributes() { return TracedStub(Traced::ResetAllAttributes, E_FAIL); }
// One position for any string and progress, even for a number that names no string.
INT CJex_Title2::GetCharPositionCount(FLOAT, INT) { return TracedNoOp(Traced::GetCharPositionCount, INT(1)); }
HRESULT CJex_Title2::PreDrawTitleEffect() { return TracedStub(Traced::PreDrawTitleEffect, E_FAIL); }
HRESULT CJex_Title2::SetViewerDisType(S3DViewerDisType) { return TracedNoOp(Traced::SetViewerDisType, E_FAIL); }
HRESULT CJex_Title2::GetS3DAttr(PTitleS3DAttr) { return TracedNoOp(Traced::GetS3DAttr, E_FAIL); }
HRESULT CJex_Title2::SetUIReflectionAttr(PReflectionAttr) { return TracedNoOp(Traced::SetUIReflectionAttr, E_FAIL); }
HRESULT CJex_Title2::ChangeToUIReflectioAttr(INT) { return TracedNoOp(Traced::ChangeToUIReflectioAttr, E_FAIL); }
HRESULT CJex_Title2::GetCurrentReflectionAttr(INT, PReflectionAttr) {
  return TracedNoOp(Traced::GetCurrentReflectionAttr, E_FAIL);
}

// The silent stubs.
HRESULT CJex_Title2::SetUIMotionBlurAttr(tagTitleMotionBlurAttr*) { return E_NOTIMPL; }
// These answer without a trace object, so a call to them leaves nothing in the trace, unlike the
// stubs above.
HRESULT CJex_Title2::ChangeToUIMotionBlurAttr(int) { return E_NOTIMPL; }
HRESULT CJex_Title2::GetCurrentMotionBlurAttr(int, tagTitleMotionBlurAttr*) { return E_NOTIMPL; }
HRESULT CJex_Title2::AddStringKeyframe(unsigned int, float, tagStringAttr*, _TitleKeyframeOption,
                                       _TitleInterpolationMethod, tagTitleEase*) {
  return E_NOTIMPL;
}
// The method is a reference and stays as the caller passed it; so do the time and the records.
HRESULT CJex_Title2::GetStringKeyframe(unsigned int, unsigned int, float*, tagStringAttr*, _TitleInterpolationMethod&,
                                       _TitleKeyframeOption, tagTitleEase*) {
  return E_NOTIMPL;
}
// Matches AddStringKeyframe, which stores nothing: a caller looping over the count does no steps.
int CJex_Title2::GetTitleKeyframeCount(unsigned int, _TitleKeyframeOption) { return 0; }
HRESULT CJex_Title2::DeleteTitleKeyframe(unsigned int, float, _TitleKeyframeOption) { return E_NOTIMPL; }
HRESULT CJex_Title2::ClearTitleKeyframes(unsigned int, _TitleKeyframeOption) { return E_NOTIMPL; }
HRESULT CJex_Title2::ClearAllTitleKeyframes(unsigned int) { return E_NOTIMPL; }
HRESULT CJex_Title2::GetInterpolatedStringKeyframe(unsigned int, float, tagStringAttr*, _TitleKeyframeOption) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::AddCharKeyframe(unsigned int, unsigned int, float, tagFontStyle*, _TitleKeyframeOption,
                                     _TitleInterpolationMethod, double, double, double, double) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::GetCharKeyframe(unsigned int, unsigned int, unsigned int, float*, tagFontStyle*,
                                     _TitleInterpolationMethod&, _TitleKeyframeOption, double*, double*, double*,
                                     double*) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::GetInterpolatedCharKeyframe(unsigned int, unsigned int, float, tagFontStyle*,
                                                 _TitleKeyframeOption) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::AddCharKeyframe(unsigned int, unsigned int, float, tagCharAttr*, _TitleKeyframeOption,
                                     _TitleInterpolationMethod, double, double, double, double) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::GetCharKeyframe(unsigned int, unsigned int, unsigned int, float*, tagCharAttr*,
                                     _TitleInterpolationMethod&, _TitleKeyframeOption, double*, double*, double*,
                                     double*) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::GetInterpolatedCharKeyframe(unsigned int, unsigned int, float, tagCharAttr*,
                                                 _TitleKeyframeOption) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::AddCharKeyframe(unsigned int, unsigned int, float, tagParagraphAttr*, _TitleKeyframeOption,
                                     _TitleInterpolationMethod, double, double, double, double) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::GetCharKeyframe(unsigned int, unsigned int, unsigned int, float*, tagParagraphAttr*,
                                     _TitleInterpolationMethod&, _TitleKeyframeOption, double*, double*, double*,
                                     double*) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::GetInterpolatedCharKeyframe(unsigned int, unsigned int, float, tagParagraphAttr*,
                                                 _TitleKeyframeOption) {
  return E_NOTIMPL;
}
// The result type is HRESULT although the name speaks of a count. E_NOTIMPL is negative as a
// number, so a caller must test for failure before using it as one.
HRESULT CJex_Title2::GetCharKeyframeCount(unsigned int, unsigned int, _TitleKeyframeOption) { return E_NOTIMPL; }
HRESULT CJex_Title2::DeleteCharKeyframe(unsigned int, unsigned int, float, _TitleKeyframeOption) { return E_NOTIMPL; }
HRESULT CJex_Title2::ClearCharKeyframes(unsigned int, unsigned int, _TitleKeyframeOption) { return E_NOTIMPL; }
HRESULT CJex_Title2::ClearAllCharKeyframes(unsigned int, unsigned int) { return E_NOTIMPL; }
HRESULT CJex_Title2::UpdateInterpolatedKeyframe(unsigned int, float, _TitleKeyframeOption, signed char) {
  return E_NOTIMPL;
}
int CJex_Title2::SetVersionNumber(float) { return 0; }
float CJex_Title2::GetVersionNumber() { return 0.0f; }
// Both references keep the caller's values, and there is no result to warn of it, so they need to
// be set beforehand.
void CJex_Title2::GetPixelScale(float&, float&) {}
HRESULT CJex_Title2::GetCharacterwithShadowQuad(int, int, tagFloatQuad*, signed char) { return E_NOTIMPL; }
HRESULT CJex_Title2::GetStringwithShadowQuad(int, tagFloatQuad*) { return E_NOTIMPL; }
HRESULT CJex_Title2::AddBatchStringKeyframes(unsigned int, _TitleKeyframeOption, unsigned int, float*, void*, void*,
                                             void*, void*, void*, void*, _TitleInterpolationMethod*) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::OffsetSerialStringKeyframes(unsigned int, _TitleKeyframeOption, float, float, void*, void*, void*,
                                                 void*, void*, void*) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::DeleteSerialStringKeyframes(unsigned int, _TitleKeyframeOption, float, float) { return E_NOTIMPL; }
HRESULT CJex_Title2::EnumeratePathExtA(EnumPathProcExtA) { return E_NOTIMPL; }
HRESULT CJex_Title2::EnumeratePathExtW(EnumPathProcExtW) { return E_NOTIMPL; }
// None of the arrays is read, so the count plays no part.
HRESULT CJex_Title2::AddBatchStringKeyframesEx(unsigned int, _TitleKeyframeOption, unsigned int, float*, void*, void*,
                                               void*, void*, void*, void*, _TitleInterpolationMethod*,
                                               _TitleProgressInterpolationMethod*, double*, tagBezierCtrlV*) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::SetEaseType(unsigned int, float, _TitleKeyframeOption, _TitleProgressInterpolationMethod, void*) {
  return E_NOTIMPL;
}
HRESULT CJex_Title2::ResetEaseInfo(unsigned int, _TitleKeyframeOption) { return E_NOTIMPL; }
HRESULT CJex_Title2::ApplyEaseToStringKeyframes(unsigned int, _TitleKeyframeOption, unsigned int, unsigned int,
                                                _TitleProgressInterpolationMethod, tagBezierCtrlV*, tagBezierCtrlV*) {
  return E_NOTIMPL;
}

IJex_Title2* VxNewTitleHost() {
  Trace trace(Traced::GetTitleHost);
  try {
    // The constructor allocates the string map, so it can throw as well as the new itself; either
    // way the caller sees null.
    return new CJex_Title2();
  } catch (...) {
    return nullptr;  // nothing leaves a C entry point
  }
}

namespace {

// The engine behind an interface pointer when GetTitleHost of either title
// module made it: the two modules' copies of the class are one type by name.
CJex_Title2* OwnEngine(IJex_Title2* pTitle) {
  // The null test has to come first, since typeid on a dereferenced null pointer throws. The match
  // is exact: another class behind the same interface gives null, and so would a class derived
  // from the engine.
  if (!pTitle || typeid(*pTitle) != typeid(CJex_Title2)) return nullptr;
  // The exact type was proved above, so the static cast needs no further check.
  return static_cast<CJex_Title2*>(pTitle);
}

}  // namespace

HRESULT VxReleaseTitleHost(IJex_Title2* pTitle) {
  Trace trace(Traced::ReleaseTitleHost);
  // An engine made here loses one hold and goes only with the last, so a call still holding it can
  // finish. S_OK therefore does not mean that it is already destroyed.
  if (OwnEngine(pTitle)) {
    titles::DropEngine(pTitle);
  } else {
    delete static_cast<CJex_Title2*>(pTitle);
  }
  return S_OK;
}

// The gate is part of the engine and disappears with it, so a caller should take a hold before
// using the pointer. Null means that the object is not such an engine and has no gate.
titles::CallGate* titles::GateOf(IJex_Title2* pTitle) {
  CJex_Title2* pEngine = OwnEngine(pTitle);
  return pEngine ? &pEngine->Gate() : nullptr;
}

// Each hold needs one matching DropEngine. The engine must still be alive at this point, because
// its type is read through the pointer; an object of another class is passed over.
void titles::HoldEngine(IJex_Title2* pTitle) {
  if (CJex_Title2* pEngine = OwnEngine(pTitle)) ++pEngine->Holds();
}

void titles::DropEngine(IJex_Title2* pTitle) {
  CJex_Title2* pEngine = OwnEngine(pTitle);
  // The engine test guards the count, so null and other classes are left alone. With two holds the
  // first drop leaves 1 and the second deletes the engine, after which neither the pointer nor its
  // gate may be used.
  if (pEngine && --pEngine->Holds() == 0) delete pEngine;
}
