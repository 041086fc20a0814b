/*
 * Gives the catalogue tasks shared helpers for reading query results by column name and for
 * passing id lists to SQL as one bound value. ReadView holds a single view for its lifetime, and
 * each Read replaces the result before it. A list written as "(1,2,3)" is checked by IsIdList,
 * rewritten by JsonIds as a JSON array and unpacked in the query by kBoundIds.
 */
#include "catalogue/OpsSupport.h"

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskCore.h"
#include "tinydb/VxTinyDB.h"
#include "catalogue/xqs.h"

namespace catops {

// A null database leaves the view null; reads then report no rows and the getters return zero or
// empty text.
ReadView::ReadView(IVxTinyDB* pDB) : m_pView(pDB ? pDB->QueryIVxTinyView() : nullptr), m_nRows(0) {}

ReadView::~ReadView() {
  if (m_pView) m_pView->Release();
}

int32_t ReadView::Read(const wchar_t* wzSQL, const VxSqlArgs& args) {
  // Reset first, so that a read without a view does not leave the count of an earlier one.
  m_nRows = 0;
  if (!m_pView) return 0;
  m_pView->ApplyReadSQLCommand(wzSQL, args);
  int32_t n = 0;
  if (m_pView->GetResultCount(n) != S_OK || n < 0) n = 0;
  m_nRows = n;
  return n;
}

int32_t ReadView::Int(int32_t nRow, const wchar_t* wzColumn) const {
  int32_t value = 0;
  if (m_pView) m_pView->GetResultData(nRow, wzColumn, value);
  return value;
}

float ReadView::Float(int32_t nRow, const wchar_t* wzColumn) const {
  float value = 0;
  if (m_pView) m_pView->GetResultData(nRow, wzColumn, value);
  return value;
}

std::wstring ReadView::Text(int32_t nRow, const wchar_t* wzColumn) const {
  const wchar_t* text = nullptr;
  if (m_pView) m_pView->GetResultData(nRow, wzColumn, text);
  // Copied into a string of its own, so the result does not depend on the view's buffer.
  return text ? std::wstring(text) : std::wstring();
}

std::wstring IdList(const std::vector<int32_t>& ids) { return CDBTaskCore::vector2wstring(&ids); }

// Accepts "()" and "(1,-2)", but rejects "(1,)", "(,1)", "(-)" and any spaces. The size of the
// numbers is not checked.
bool IsIdList(const std::wstring& text) {
  if (text.size() < 2 || text.front() != L'(' || text.back() != L')') return false;
  bool digit = false;  // the current item has a digit
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      digit = true;
    } else if (c == L'-' && (i == 1 || text[i - 1] == L',')) {
      digit = false;
    } else if (c == L',' && digit) {
      digit = false;
    } else {
      return false;
    }
  }
  return digit || text.size() == 2;
}

// One placeholder stands for the whole list, so the SQL text is the same for any number of ids.
const wchar_t kBoundIds[] = L"(SELECT value FROM json_each(?))";

// Expects a list that IsIdList has accepted. JSON allows no leading zeros, so "(007,-05,0)"
// becomes "[7,-5,0]".
std::string JsonIds(const std::wstring& list) {
  std::string out = "[";
  out.reserve(list.size() + 1);
  bool bLeading = true;  // at the start of an item's digits
  for (size_t i = 1; i + 1 < list.size(); ++i) {
    const wchar_t c = list[i];
    if (c == L',' || c == L'-') {
      out += static_cast<char>(c);
      bLeading = true;
    } else if (c != L'0' || !bLeading || i + 2 == list.size() || list[i + 1] == L',') {
      // A zero before other digits is dropped; the last digit of an item
      // always stays.
      out += static_cast<char>(c);
      bLeading = false;
    }
  }
  out += ']';
  return out;
}

std::string JsonIds(const std::vector<int32_t>& ids) {
  std::string out = "[";
  out.reserve(ids.size() * 8 + 2);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  out += ']';
  return out;
}

VxSqlValue BoundIds(const std::vector<int32_t>& ids) { return VxSqlValue::Utf8(JsonIds(ids)); }

VxSqlValue BoundIds(const std::wstring& list) {
  // A malformed list becomes an empty array, which matches no id.
  return VxSqlValue::Utf8(IsIdList(list) ? JsonIds(list) : std::string("[]"));
}

// The pointer refers to the task's own input, so it must not outlive it. Null means missing input
// or a malformed list.
const std::wstring* IdListInput(DBTaskParam* p) {
  auto* pIn = InputOf<vx_tuple<std::wstring>>(p);
  return pIn && IsIdList(pIn->v1) ? &pIn->v1 : nullptr;
}

std::wstring LastPathComponent(const std::wstring& path) {
  const std::vector<std::wstring> parts = xqs::split(path);
  return parts.empty() ? std::wstring() : parts.back();
}

}  // namespace catops
