// The asynchronous reads and the sorting method: queued at once, answered
// through the script callback on a worker (see CompleteAsyncTask).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/AsyncQueries.h"
#include "support/DebugLog.h"
#include "catalogue/PendingOperation.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

// The reads behind these methods belong to the metadata, tag, history,
// develop-setting, cache and sorting families. Each stays null until its
// family is built; a method whose read is missing raises instead of queueing.
constexpr DBTaskProc kGetMetadataEx = &CDBTaskImp::GetMetadataEx;
constexpr DBTaskProc kReadHistoryEx = &CDBTaskImp::ReadHistoryEx;
constexpr DBTaskProc kGetTagsByImageIDEx = &CDBTaskImp::GetTagsByImageIDEx;
constexpr DBTaskProc kGetDevelopSettingEx = &CDBTaskImp::GetDevelopSettingEx;
constexpr DBTaskProc kGetImagesOrderByAccessTime = &CDBTaskImp::GetImagesOrderByAccessTime;
// Shared by the queued and the waiting form of the sort; both read its result as a
// std::vector<int32_t>, so a change of result type has to reach both.
constexpr DBTaskProc kSortingImageIDList = &CDBTaskImp::SortingImageIDList;

// Whether a family's read operation exists yet (null until the family lands).
bool Built(DBTaskProc pfnTask) { return pfnTask != nullptr; }

// Image ids first, field ids second. The order matters beyond the read: the metadata and history
// answers take the image ids from v1 of this record, so it must live until the answer is built.
typedef vx_tuple<std::vector<int32_t>*, std::vector<int32_t>*> TwoLists;
typedef vx_tuple<std::vector<int32_t>*, int32_t> ListAndInt;
// Image ids as text, field id, descending. The record owns its text, so a plain delete frees
// everything.
typedef vx_tuple<std::wstring, int32_t, bool> SortRequest;

// The record holds its lists as plain pointers, so they are deleted one by one before it. Must
// match the type passed to QueueAsync, since the void pointer tells nothing about it.
void FreeTwoLists(void* pInput) {
  auto* pIn = static_cast<TwoLists*>(pInput);
  delete pIn->v1;
  delete pIn->v2;
  delete pIn;
}

void FreeListAndInt(void* pInput) {
  auto* pIn = static_cast<ListAndInt*>(pInput);
  delete pIn->v1;
  delete pIn;
}

void FreeSortRequest(void* pInput) { delete static_cast<SortRequest*>(pInput); }

// One group per request. The XMP bit is also the tag-answer bit, so an XMP
// request carries a bit of its own that marks its answer as metadata.
bool IsAsyncMetadataGroup(int nGroup) {
  // Compares whole values instead of testing bits, so a group with a flag bit added to it is
  // refused.
  return nGroup == METADATA_IMAGE || nGroup == METADATA_FILE || nGroup == METADATA_EXIF || nGroup == METADATA_IPTC ||
         nGroup == METADATA_XMP;
}

}  // namespace

// Takes over `pInput` whatever the outcome: it is freed here on failure and by the completion
// after success, so callers must not touch it afterwards. `pfnFree` may be null only together with
// `pInput`. The caller must hold a CallScope, as the operation set is used without a check.
int QueueAsync(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, int32_t nPriority, int32_t nFlags,
               int nContext1, int nContext2, void* pInput, void (*pfnFree)(void*)) {
  // The parentheses zero the record, which leaves `pExportDB` null and `ulResult` 0 for the
  // operation.
  auto* pAsync = new (std::nothrow) AsyncTaskParam();
  if (!pAsync) {
    if (pInput) pfnFree(pInput);
    return 0;
  }
  pAsync->param.pDB = pStore->TaskImp()->m_pDB;
  pAsync->param.pInput = pInput;
  // Read again at completion, where AsyncAnswerKindOf picks the conversion from it; a wrong bit
  // would make the result be cast to the wrong type.
  pAsync->param.nFlags = nFlags;
  pAsync->pfnFreeInput = pfnFree;
  // When nothing was queued the record is still ours, so the input and then the record are freed.
  // Once queued, a worker may already have finished and freed both, so `pAsync` isn't used after
  // success.
  if (!pStore->ExecAsyncCall(szTask, nContext1, nContext2, nPriority, pfnTask, pAsync)) {
    if (pInput) pfnFree(pInput);
    delete pAsync;
    return 0;
  }
  return 1;
}

namespace {

// Copies both script lists to native vectors while the interpreter lock is held, so the worker
// needs no Python object to read its input. Without `pfnFieldsOk` the field ids go on unchecked.
int QueueTwoLists(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, int32_t nFlags, int nContext1,
                  int nContext2, PyObject* pFirst, PyObject* pSecond,
                  bool (*pfnFieldsOk)(const std::vector<int32_t>&) = nullptr) {
  std::unique_ptr<std::vector<int32_t>> pA(parsePyObj2Vector(pFirst));
  std::unique_ptr<std::vector<int32_t>> pB(parsePyObj2Vector(pSecond));
  if (!pA || !pB) return 0;
  // Field codes that choose a column are checked before anything is queued.
  if (pfnFieldsOk && !pfnFieldsOk(*pB)) return 0;
  // Built from get(), so that a failed allocation still leaves both vectors with their
  // unique_ptrs.
  auto* pIn = new (std::nothrow) TwoLists(pA.get(), pB.get());
  if (!pIn) return 0;
  // From here the record owns the lists; without the release they would be freed twice, here and
  // by FreeTwoLists.
  pA.release();
  pB.release();
  return QueueAsync(pStore, szTask, pfnTask, DB_TASK_PRIORITY_NORMAL, nFlags, nContext1, nContext2, pIn,
                    &FreeTwoLists);
}

}  // namespace

int PyCatalogStore::AsyncGetMetadataEx(int nContext1, int nContext2, PyObject* pImageIDs, int nGroup,
                                       PyObject* pFieldIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs) || !IsNonEmptyList(pFieldIDs) || !IsAsyncMetadataGroup(nGroup)) return 0;
  if (!Built(kGetMetadataEx)) throw PendingOperation("AsyncGetMetadataEx");
  // For XMP the flags are 0x10 | 0x1000000 | 0x10000000 = 0x11000010, which AsyncAnswerKindOf
  // matches as metadata. Without the last bit, 0x1000010 misses the 0x4f mask and would be
  // converted as a tag answer.
  const int32_t nFlags = nGroup | DB_ASYNC_ANSWER | (nGroup == METADATA_XMP ? DB_ASYNC_METADATA_XMP : 0);
  return QueueTwoLists(this, "GetMetadataEx Task", kGetMetadataEx, nFlags, nContext1, nContext2, pImageIDs,
                       pFieldIDs);
}

int PyCatalogStore::AsyncReadHistoryEx(int nContext1, int nContext2, PyObject* pImageIDs, PyObject* pFieldIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs) || !IsNonEmptyList(pFieldIDs)) return 0;
  if (!Built(kReadHistoryEx)) throw PendingOperation("AsyncReadHistoryEx");
  // The flags 0x1000020 miss both the metadata mask and the tag bit, so the answer is built as
  // history.
  return QueueTwoLists(this, "ReadHistoryEx Task", kReadHistoryEx, DB_ASYNC_ANSWER | DB_ASYNC_HISTORY, nContext1,
                       nContext2, pImageIDs, pFieldIDs, &HistoryFieldsInRange);
}

int PyCatalogStore::AsyncGetDevelopSettingEx(int nContext1, int nContext2, PyObject* pImageIDs,
                                             PyObject* pFieldIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs) || !IsNonEmptyList(pFieldIDs)) return 0;
  if (!Built(kGetDevelopSettingEx)) throw PendingOperation("AsyncGetDevelopSettingEx");
  // The group value serves as the result-kind bits too; develop settings share the metadata
  // conversion.
  return QueueTwoLists(this, "GetDevelopSettingEx Task", kGetDevelopSettingEx, DB_ASYNC_ANSWER | METADATA_DEVSETTING,
                       nContext1, nContext2, pImageIDs, pFieldIDs, &DevSettingFieldsInRange);
}

int PyCatalogStore::AsyncGetTagsByImageIDEx(int nContext1, int nContext2, PyObject* pImageIDs, int nKind) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs)) return 0;
  if (!Built(kGetTagsByImageIDEx)) throw PendingOperation("AsyncGetTagsByImageIDEx");
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pIDs) return 0;
  auto* pIn = new (std::nothrow) ListAndInt(pIDs.get(), nKind);
  if (!pIn) return 0;
  // Released only once the record exists; FreeListAndInt deletes the vector from then on.
  pIDs.release();
  return QueueAsync(this, "GetTagsByImageIDEx Task", kGetTagsByImageIDEx, DB_TASK_PRIORITY_NORMAL,
                    DB_ASYNC_ANSWER | DB_ASYNC_TAG, nContext1, nContext2, pIn, &FreeListAndInt);
}

int PyCatalogStore::AsyncGetImagesOrderByAccessTime(int nContext1, int nContext2) {
  CallScope scope(this);
  if (!scope) return 0;
  if (!Built(kGetImagesOrderByAccessTime)) throw PendingOperation("AsyncGetImagesOrderByAccessTime");
  // This read has no input, so there is no free function either; QueueAsync calls it only for a
  // non-null input.
  return QueueAsync(this, "GetImagesOrderByAccessTime Task", kGetImagesOrderByAccessTime, DB_TASK_PRIORITY_NORMAL,
                    DB_ASYNC_ANSWER | DB_ASYNC_ACCESSORDER, nContext1, nContext2, nullptr, nullptr);
}

int PyCatalogStore::AsyncSortingImageIDList(int nContext1, int nContext2, PyObject* pImageIDs, int nFieldID,
                                            bool bDescending) {
  CallScope scope(this);
  if (!scope) return 0;
  // Checked before queueing, so a refused field answers 0 at once and the callback gets no answer
  // for it.
  if (!(nFieldID & PY_ALLOW_SORT)) {
    dprintf("[AsyncSortingImageIDList] FieldID is not allowed to sort. 0x%x", nFieldID);
    return 0;
  }
  if (!Built(kSortingImageIDList)) throw PendingOperation("AsyncSortingImageIDList");
  // The ids are turned to text now, under the interpreter lock. The list isn't tested for being
  // empty here, unlike in the other reads that take one.
  auto* pIn = new (std::nothrow) SortRequest(parsePylst2Wstring(pImageIDs), nFieldID, bDescending);
  if (!pIn) return 0;
  // Sorted ids are recognised by their own bit, without DB_ASYNC_ANSWER. Priority 1001 puts the
  // sort ahead of waiting normal tasks at 1000.
  return QueueAsync(this, "SortingImageIDList Task", kSortingImageIDList, DB_TASK_PRIORITY_SORTING,
                    DB_ASYNC_SORTED_IDS, nContext1, nContext2, pIn, &FreeSortRequest);
}

// The waiting form of AsyncSortingImageIDList: same operation and priority, but the result comes
// back as the return value, and None stands for failure.
PyObject* PyCatalogStore::SortingImageIDList(PyObject* pImageIDs, int nFieldID, bool bDescending) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  if (!(nFieldID & PY_ALLOW_SORT)) {
    dprintf("[SortingImageIDList] FieldID is not allowed to sort. 0x%x", nFieldID);
    Py_RETURN_NONE;
  }
  if (!Built(kSortingImageIDList)) throw PendingOperation("SortingImageIDList");
  std::unique_ptr<SortRequest> pIn(new (std::nothrow) SortRequest(parsePylst2Wstring(pImageIDs), nFieldID, bDescending));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  // Only lent to the operation; RunTask waits for it to finish, and `pIn` frees the record on
  // return.
  param.pInput = pIn.get();
  if (!RunTask("SortingImageIDList Task", kSortingImageIDList, param, DB_TASK_PRIORITY_SORTING)) Py_RETURN_NONE;
  // Takes ownership of the operation's vector, which is freed once the script list has been built
  // from it.
  std::unique_ptr<std::vector<int32_t>> pIDs(reinterpret_cast<std::vector<int32_t>*>(param.ulResult));
  return BuildIntList(pIDs.get());
}
