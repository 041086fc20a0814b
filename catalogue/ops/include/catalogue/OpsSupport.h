// What every catalogue operation does the same way: reach its parameter
// record, read rows through a view that is released however the function
// ends, and hand a heap answer over to the facade.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "catalogue/DBTask.h"
#include "tinydb/VxSqlValue.h"
#include "tinydb/VxTinyView.h"

class IVxTinyDB;

namespace catops {

inline DBTaskParam* ParamOf(unsigned long ulParam) { return reinterpret_cast<DBTaskParam*>(ulParam); }

template <class T>
T* InputOf(DBTaskParam* p) {
  return static_cast<T*>(p->pInput);
}

// Leaves `pAnswer` (or nothing) in the result word; 2 when it is null,
// that is, when the answer could not be allocated.
template <class T>
int Answer(DBTaskParam* p, T* pAnswer) {
  if (!pAnswer) return 2;
  p->ulResult = reinterpret_cast<uintptr_t>(pAnswer);
  return 0;
}

// One read view of a database, released with the object. Reads that fail
// read as reads without rows.
class ReadView {
 public:
  explicit ReadView(IVxTinyDB* pDB);
  ~ReadView();
  ReadView(const ReadView&) = delete;
  ReadView& operator=(const ReadView&) = delete;

  explicit operator bool() const { return m_pView != nullptr; }
  // The number of rows kept (0 after a failure or without a view).
  int32_t Read(const wchar_t* wzSQL, const VxSqlArgs& args = VxSqlArgs());
  int32_t Read(const std::wstring& sql, const VxSqlArgs& args = VxSqlArgs()) { return Read(sql.c_str(), args); }
  int32_t Rows() const { return m_nRows; }
  int32_t Int(int32_t nRow, const wchar_t* wzColumn) const;
  float Float(int32_t nRow, const wchar_t* wzColumn) const;
  std::wstring Text(int32_t nRow, const wchar_t* wzColumn) const;

 private:
  IVxTinyView* m_pView;
  int32_t m_nRows;
};

// The id list (3,7) of ids known to be integers.
std::wstring IdList(const std::vector<int32_t>& ids);
// Whether `text` is such a list ("(", decimal ints joined by ",", ")"), the
// only text of a caller that an operation puts into its SQL unbound.
bool IsIdList(const std::wstring& text);
// The ids of such a list as one JSON array ("[3,7]", leading zeros dropped),
// bound as a single value and read by `kBoundIds`: one statement serves
// lists of every length.
std::string JsonIds(const std::wstring& list);
std::string JsonIds(const std::vector<int32_t>& ids);
// The ids of the array bound at that place, as a subquery.
extern const wchar_t kBoundIds[];
// The ids as that bound value; a list text that `IsIdList` does not accept
// gives the empty array, which matches nothing (no caller's text reaches the
// statement, and an operation given such a text answers as for no ids).
VxSqlValue BoundIds(const std::vector<int32_t>& ids);
VxSqlValue BoundIds(const std::wstring& list);
// The operation's input text when it is such a list, else null.
const std::wstring* IdListInput(DBTaskParam* p);
// The last component of a folder path; empty for a path of none.
std::wstring LastPathComponent(const std::wstring& path);

}  // namespace catops
