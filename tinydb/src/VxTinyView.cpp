#include "tinydb/VxTinyView.h"

#include <cstring>
#include <map>

#include "support/CocoaHelper.h"
#include "tinydb/VxTinyDB.h"
#include "tinydb/VxTinyDBCarrier.h"

namespace {

std::wstring Widen(const char* text, size_t bytes) {
  std::wstring wide;
  if (text) VxUtf8ToWide(text, bytes, wide);
  return wide;
}

// Names cannot be bound: a view runs only the carrier's own.
bool IsSchemaColumn(const wchar_t* table, const wchar_t* column) {
  const VxTinyDBCarrier* carrier = VxTinyDBCarrierOf();
  return carrier && carrier->pfnIsSchemaColumn && carrier->pfnIsSchemaColumn(table, column);
}

}  // namespace

// ---------------------------------------------------------------------------
// CVxTinyView

CVxTinyView::CVxTinyView(IVxTinyDB* pTinyDB) : m_pTinyDB(pTinyDB), m_pColumnValues(nullptr) {
  m_wzEmpty[0] = 0;
}

CVxTinyView::~CVxTinyView() { Clear(); }

void CVxTinyView::Release() { delete this; }

void CVxTinyView::Clear() {
  delete[] m_pColumnValues;
  m_pColumnValues = nullptr;
  m_vecColumnName.clear();
  m_vecGroupItem.clear();
}

void CVxTinyView::Keep(int nColumns, const std::wstring* pValues, const std::wstring* pNames) {
  if (m_vecColumnName.empty()) {
    m_pColumnValues = new std::vector<std::wstring>[nColumns];
    m_vecColumnName.assign(pNames, pNames + nColumns);
  }
  // A later statement of the same text may give rows of another shape: keep
  // the columns the first row named.
  const size_t kept = m_vecColumnName.size();
  for (size_t c = 0; c < kept; ++c)
    m_pColumnValues[c].push_back(c < static_cast<size_t>(nColumns) ? pValues[c] : std::wstring());
}

void CVxTinyView::CollectText(void* pContext, int nColumns, char** ppValues, char** ppNames) {
  if (nColumns <= 0 || !ppValues || !ppNames || !ppValues[0] || !ppNames[0]) return;
  std::vector<std::wstring> values(nColumns), names(nColumns);
  for (int i = 0; i < nColumns; ++i) {
    if (ppValues[i]) values[i] = Widen(ppValues[i], strlen(ppValues[i]));
    if (ppNames[i]) names[i] = Widen(ppNames[i], strlen(ppNames[i]));
  }
  static_cast<CVxTinyView*>(pContext)->Keep(nColumns, values.data(), names.data());
}

void CVxTinyView::CollectBound(void* pContext, int nColumns, const VxSqlCell* pCells) {
  if (nColumns <= 0 || !pCells || !pCells[0].text || !pCells[0].name) return;
  CVxTinyView* self = static_cast<CVxTinyView*>(pContext);
  // As `Keep` does, without copies: the names are read from the first row
  // only, and each value is converted straight into its column.
  if (self->m_vecColumnName.empty()) {
    std::vector<std::wstring> names(nColumns);
    for (int i = 0; i < nColumns; ++i)
      if (pCells[i].name) names[i] = Widen(pCells[i].name, strlen(pCells[i].name));
    self->m_pColumnValues = new std::vector<std::wstring>[nColumns];
    self->m_vecColumnName = std::move(names);
  }
  const size_t kept = self->m_vecColumnName.size();
  for (size_t c = 0; c < kept; ++c)
    self->m_pColumnValues[c].push_back(c < static_cast<size_t>(nColumns) ? Widen(pCells[c].text, pCells[c].bytes)
                                                                         : std::wstring());
}

HRESULT CVxTinyView::ApplyReadSQLCommand(const wchar_t* wzQuery) {
  if (!m_pTinyDB) return E_FAIL;
  Clear();
  return m_pTinyDB->ReadSQLCommand(wzQuery, &CVxTinyView::CollectText, this);
}

HRESULT CVxTinyView::ApplyReadSQLCommand(const wchar_t* wzQuery, const VxSqlArgs& args) {
  if (!m_pTinyDB) return E_FAIL;
  Clear();
  return m_pTinyDB->ReadSQLCommand(wzQuery, args, &CVxTinyView::CollectBound, this);
}

HRESULT CVxTinyView::ApplyReadSQLCommand(const char* szQuery, const VxSqlArgs& args) {
  if (!m_pTinyDB) return E_FAIL;
  Clear();
  return m_pTinyDB->ReadSQLCommand(szQuery, args, &CVxTinyView::CollectBound, this);
}

HRESULT CVxTinyView::GetResultCount(int32_t& nCount) {
  nCount = 0;
  if (m_vecColumnName.empty()) return E_FAIL;
  nCount = static_cast<int32_t>(m_pColumnValues[0].size());
  return S_OK;
}

bool CVxTinyView::FindFieldIndex(const wchar_t* wzColumn, int32_t& nIndex) {
  if (!wzColumn) return false;
  for (size_t i = 0; i < m_vecColumnName.size(); ++i) {
    if (m_vecColumnName[i] == wzColumn) {
      nIndex = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

const std::wstring* CVxTinyView::Cell(int32_t nRow, const wchar_t* wzColumn) {
  int32_t column = 0;
  if (m_vecColumnName.empty() || !FindFieldIndex(wzColumn, column)) return nullptr;
  const std::vector<std::wstring>& values = m_pColumnValues[column];
  if (nRow < 0 || static_cast<size_t>(nRow) >= values.size()) return nullptr;
  return &values[nRow];
}

HRESULT CVxTinyView::GetResultData(int32_t nRow, const wchar_t* wzColumn, int32_t& nValue) {
  nValue = 0;
  const std::wstring* cell = Cell(nRow, wzColumn);
  if (!cell) return E_FAIL;
  nValue = VxReadInt32(*cell);
  return cell->empty() ? E_FAIL : S_OK;
}

HRESULT CVxTinyView::GetResultData(int32_t nRow, const wchar_t* wzColumn, const wchar_t*& wzValue) {
  wzValue = m_wzEmpty;
  const std::wstring* cell = Cell(nRow, wzColumn);
  if (!cell) return E_FAIL;
  wzValue = cell->c_str();
  return S_OK;
}

HRESULT CVxTinyView::GetResultData(int32_t nRow, const wchar_t* wzColumn, float& fValue) {
  fValue = 0;
  const std::wstring* cell = Cell(nRow, wzColumn);
  if (!cell) return E_FAIL;
  fValue = VxReadFloat(*cell);
  return S_OK;
}

HRESULT CVxTinyView::GetResultData(int32_t nRow, const wchar_t* wzColumn, double& dValue) {
  float fValue = 0;
  const HRESULT hr = GetResultData(nRow, wzColumn, fValue);
  dValue = fValue;
  return hr;
}

HRESULT CVxTinyView::GetResultData(int32_t nRow, const wchar_t* wzColumn, int64_t& nValue) {
  nValue = 0;
  const std::wstring* cell = Cell(nRow, wzColumn);
  if (!cell) return E_FAIL;
  nValue = CocoaHelper::_wtoi64(cell->c_str());
  return S_OK;
}

HRESULT CVxTinyView::GetGroupCount(const wchar_t* wzColumn, int32_t& nCount) {
  nCount = 0;
  int32_t column = 0;
  if (m_vecColumnName.empty() || !FindFieldIndex(wzColumn, column)) return E_FAIL;
  m_vecGroupItem.clear();
  std::map<std::wstring, int32_t> counts;
  for (const std::wstring& value : m_pColumnValues[column]) ++counts[value];
  for (const auto& entry : counts) m_vecGroupItem.push_back(GROUP_ITEM{entry.first, entry.second});
  nCount = static_cast<int32_t>(m_vecGroupItem.size());
  return S_OK;
}

HRESULT CVxTinyView::GetGroupValue(int32_t nIndex, int32_t& nValue, int32_t* pnCount) {
  nValue = 0;
  if (pnCount) *pnCount = 0;
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecGroupItem.size()) return E_FAIL;
  nValue = VxReadInt32(m_vecGroupItem[nIndex].wsValue);
  if (pnCount) *pnCount = m_vecGroupItem[nIndex].nCount;
  return S_OK;
}

HRESULT CVxTinyView::GetGroupValue(int32_t nIndex, const wchar_t*& wzValue, int32_t* pnCount) {
  wzValue = m_wzEmpty;
  if (pnCount) *pnCount = 0;
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecGroupItem.size()) return E_FAIL;
  wzValue = m_vecGroupItem[nIndex].wsValue.c_str();
  if (pnCount) *pnCount = m_vecGroupItem[nIndex].nCount;
  return S_OK;
}

// ---------------------------------------------------------------------------
// CVxTinyViewEx

CVxTinyViewEx::CVxTinyViewEx(IVxTinyDB* pTinyDB) : m_pTinyDB(pTinyDB) { m_wzEmpty[0] = 0; }

CVxTinyViewEx::~CVxTinyViewEx() = default;

void CVxTinyViewEx::Release() { delete this; }

void CVxTinyViewEx::CollectFirst(void* pContext, int nColumns, const VxSqlCell* pCells) {
  if (nColumns <= 0 || !pCells || !pCells[0].text) return;
  static_cast<std::vector<std::wstring>*>(pContext)->push_back(Widen(pCells[0].text, pCells[0].bytes));
}

HRESULT CVxTinyViewEx::ApplyReadSQLCommandEx(const wchar_t* wzTable, const wchar_t* wzKeyColumn,
                                             const wchar_t* wzCondition) {
  return ApplyReadSQLCommandEx(wzTable, wzKeyColumn, wzCondition, VxSqlArgs());
}

HRESULT CVxTinyViewEx::ApplyReadSQLCommandEx(const wchar_t* wzTable, const wchar_t* wzKeyColumn,
                                             const wchar_t* wzCondition, const VxSqlArgs& args) {
  if (!m_pTinyDB || !wzTable || !wzKeyColumn) return E_FAIL;
  if (!IsSchemaColumn(wzTable, wzKeyColumn)) return E_INVALIDARG;
  m_wsTable = wzTable;
  m_wsKeyColumn = wzKeyColumn;
  m_wsCondition = wzCondition ? wzCondition : L"";
  m_vecKey.clear();
  m_vecValue.clear();
  // Whole, however long: a statement cut to a fixed buffer's 4,096
  // characters would lose the end of its condition and read other rows.
  const std::wstring query = L"SELECT " + m_wsKeyColumn + L" FROM " + m_wsTable + L" " + m_wsCondition;
  return m_pTinyDB->ReadSQLCommand(query.c_str(), args, &CVxTinyViewEx::CollectFirst, &m_vecKey);
}

HRESULT CVxTinyViewEx::GetResultCountEx(int32_t& nCount) {
  nCount = static_cast<int32_t>(m_vecKey.size());
  return S_OK;
}

HRESULT CVxTinyViewEx::ReadValue(int32_t nIndex, const wchar_t* wzColumn) {
  if (nIndex < 0 || static_cast<size_t>(nIndex) >= m_vecKey.size() || !wzColumn) return E_FAIL;
  if (!IsSchemaColumn(m_wsTable.c_str(), wzColumn)) return E_INVALIDARG;
  m_vecValue.clear();
  const std::wstring query =
      L"SELECT " + std::wstring(wzColumn) + L" FROM " + m_wsTable + L" WHERE " + m_wsKeyColumn + L" = ?";
  m_pTinyDB->ReadSQLCommand(query.c_str(), {VxSqlValue(m_vecKey[nIndex])}, &CVxTinyViewEx::CollectFirst,
                            &m_vecValue);
  return m_vecValue.empty() ? E_FAIL : S_OK;
}

HRESULT CVxTinyViewEx::GetResultDataEx(int32_t nIndex, const wchar_t* wzColumn, int32_t& nValue) {
  nValue = 0;
  const HRESULT hr = ReadValue(nIndex, wzColumn);
  if (hr != S_OK) return hr;
  nValue = VxReadInt32(m_vecValue[0]);
  return S_OK;
}

HRESULT CVxTinyViewEx::GetResultDataEx(int32_t nIndex, const wchar_t* wzColumn, const wchar_t*& wzValue) {
  wzValue = m_wzEmpty;
  const HRESULT hr = ReadValue(nIndex, wzColumn);
  if (hr != S_OK) return hr;
  wzValue = m_vecValue[0].c_str();
  return S_OK;
}
