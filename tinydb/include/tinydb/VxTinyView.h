// Query result views: a `CVxTinyView` runs one query and keeps its whole
// result as wide texts, column by column; a `CVxTinyViewEx` keeps the keys of
// a table and reads a further column for the row of a chosen key. A view
// serves one thread; it keeps nothing open on the database between calls and
// must be released before its database object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/VxResult.h"
#include "tinydb/VxSqlValue.h"

class IVxTinyDB;
struct VxSqlCell;

struct GROUP_ITEM {
  std::wstring wsValue;
  int32_t nCount;
};

class IVxTinyView {
 public:
  virtual HRESULT ApplyReadSQLCommand(const wchar_t* wzQuery) = 0;
  virtual HRESULT GetResultCount(int32_t& nCount) = 0;
  virtual HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, int32_t& nValue) = 0;
  virtual HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, const wchar_t*& wzValue) = 0;
  virtual HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, float& fValue) = 0;
  virtual HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, int64_t& nValue) = 0;
  virtual HRESULT GetGroupCount(const wchar_t* wzColumn, int32_t& nCount) = 0;
  virtual HRESULT GetGroupValue(int32_t nIndex, int32_t& nValue, int32_t* pnCount = nullptr) = 0;
  virtual HRESULT GetGroupValue(int32_t nIndex, const wchar_t*& wzValue, int32_t* pnCount = nullptr) = 0;
  virtual void Release() = 0;
  virtual ~IVxTinyView() = default;

  // The bound forms: one statement whose "?" markers take `args` in order.
  virtual HRESULT ApplyReadSQLCommand(const wchar_t* wzQuery, const VxSqlArgs& args) = 0;
  virtual HRESULT ApplyReadSQLCommand(const char* szQuery, const VxSqlArgs& args) = 0;

  // The real read in the lens-profile view's form: the text read as a
  // float (single precision, as the float form gives it), widened. The
  // catalogue's view and the lens-profile view are one interface here (one
  // layer carried by both libraries) and differ only in this argument's
  // type; the float form keeps its place among the operations above, the
  // catalogue's order. No view crosses a library's boundary, so no caller
  // depends on where this one stands.
  virtual HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, double& dValue) = 0;
};

class IVxTinyViewEx {
 public:
  // `wzTable` and `wzKeyColumn` must name a table and a column of the
  // catalogue's schemas (E_INVALIDARG otherwise); `wzCondition` is fixed SQL
  // of the caller's own (WHERE ..., ORDER BY ...), or null.
  virtual HRESULT ApplyReadSQLCommandEx(const wchar_t* wzTable, const wchar_t* wzKeyColumn,
                                        const wchar_t* wzCondition) = 0;
  virtual HRESULT GetResultCountEx(int32_t& nCount) = 0;
  virtual HRESULT GetResultDataEx(int32_t nIndex, const wchar_t* wzColumn, int32_t& nValue) = 0;
  virtual HRESULT GetResultDataEx(int32_t nIndex, const wchar_t* wzColumn, const wchar_t*& wzValue) = 0;
  virtual void Release() = 0;
  virtual ~IVxTinyViewEx() = default;

  // The condition with "?" markers bound to `args`.
  virtual HRESULT ApplyReadSQLCommandEx(const wchar_t* wzTable, const wchar_t* wzKeyColumn,
                                        const wchar_t* wzCondition, const VxSqlArgs& args) = 0;
};

class CVxTinyView : public IVxTinyView {
 public:
  explicit CVxTinyView(IVxTinyDB* pTinyDB);
  ~CVxTinyView() override;

  HRESULT ApplyReadSQLCommand(const wchar_t* wzQuery) override;
  HRESULT GetResultCount(int32_t& nCount) override;
  HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, int32_t& nValue) override;
  HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, const wchar_t*& wzValue) override;
  HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, float& fValue) override;
  HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, int64_t& nValue) override;
  HRESULT GetGroupCount(const wchar_t* wzColumn, int32_t& nCount) override;
  HRESULT GetGroupValue(int32_t nIndex, int32_t& nValue, int32_t* pnCount = nullptr) override;
  HRESULT GetGroupValue(int32_t nIndex, const wchar_t*& wzValue, int32_t* pnCount = nullptr) override;
  void Release() override;
  HRESULT ApplyReadSQLCommand(const wchar_t* wzQuery, const VxSqlArgs& args) override;
  HRESULT ApplyReadSQLCommand(const char* szQuery, const VxSqlArgs& args) override;
  HRESULT GetResultData(int32_t nRow, const wchar_t* wzColumn, double& dValue) override;

  bool FindFieldIndex(const wchar_t* wzColumn, int32_t& nIndex);

 private:
  void Clear();
  // The kept text of that column and row, or null (E_FAIL cases).
  const std::wstring* Cell(int32_t nRow, const wchar_t* wzColumn);
  static void CollectText(void* pContext, int nColumns, char** ppValues, char** ppNames);
  static void CollectBound(void* pContext, int nColumns, const VxSqlCell* pCells);
  void Keep(int nColumns, const std::wstring* pValues, const std::wstring* pNames);

  IVxTinyDB* m_pTinyDB;
  std::vector<std::wstring> m_vecColumnName;
  std::vector<std::wstring>* m_pColumnValues;
  std::vector<GROUP_ITEM> m_vecGroupItem;
  wchar_t m_wzEmpty[1];
};

class CVxTinyViewEx : public IVxTinyViewEx {
 public:
  explicit CVxTinyViewEx(IVxTinyDB* pTinyDB);
  ~CVxTinyViewEx() override;

  HRESULT ApplyReadSQLCommandEx(const wchar_t* wzTable, const wchar_t* wzKeyColumn,
                                const wchar_t* wzCondition) override;
  HRESULT GetResultCountEx(int32_t& nCount) override;
  HRESULT GetResultDataEx(int32_t nIndex, const wchar_t* wzColumn, int32_t& nValue) override;
  HRESULT GetResultDataEx(int32_t nIndex, const wchar_t* wzColumn, const wchar_t*& wzValue) override;
  void Release() override;
  HRESULT ApplyReadSQLCommandEx(const wchar_t* wzTable, const wchar_t* wzKeyColumn,
                                const wchar_t* wzCondition, const VxSqlArgs& args) override;

 private:
  HRESULT ReadValue(int32_t nIndex, const wchar_t* wzColumn);
  static void CollectFirst(void* pContext, int nColumns, const VxSqlCell* pCells);

  IVxTinyDB* m_pTinyDB;
  std::wstring m_wsTable;
  std::wstring m_wsKeyColumn;
  std::wstring m_wsCondition;
  std::vector<std::wstring> m_vecKey;
  std::vector<std::wstring> m_vecValue;
  wchar_t m_wzEmpty[1];
};
