// The queued task and the parameter record of every catalogue operation.
#pragma once

#include <cstdint>

class IVxTinyDB;
class KEvent;
class PyCatalogStore;

// An operation or a completion function: takes the address of its record
// (a DBTaskParam, respectively the DBTask itself) and answers 0 on success.
typedef int (*DBTaskProc)(unsigned long);

// Task priorities: larger runs first, equal ones in submission order.
enum : int32_t {
  DB_TASK_PRIORITY_NORMAL = 1000,
  DB_TASK_PRIORITY_SORTING = 1001,
  DB_TASK_PRIORITY_IMPORT = 1002,
};

// One queued task; zero-filled before any field is set. A synchronous task
// belongs to the thread that waits on its event; an asynchronous one is freed
// by its completion function.
struct DBTask {
  char szTaskName[64];  // at most 63 characters; only for log lines
  bool bSync;
  int32_t nPriority;
  KEvent* pEvent;  // manual reset, synchronous tasks only
  DBTaskProc pfnTask;
  unsigned long ulParam;  // address of the operation's DBTaskParam
  PyCatalogStore* pOwner;  // whose script callback gets an asynchronous answer
  DBTaskProc pfnComplete;  // asynchronous tasks: called with the task's address
  int32_t nContext1;
  int32_t nContext2;
  // What the operation returned (0 success), set by the worker before it
  // signals the event: a synchronous caller answers its failure from it.
  int32_t nCode;
};

// What an operation receives; zero-filled, then filled by the facade.
struct DBTaskParam {
  IVxTinyDB* pDB;
  IVxTinyDB* pExportDB;  // second database of copy operations; null otherwise
  void* pInput;          // the method's vx_tuple, or null
  // A result code (0 success or nothing found, 1 failure, other small codes
  // where a method says so) or the address of a result object the operation
  // allocated; the facade converts and frees it.
  uintptr_t ulResult;
  int32_t nFlags;  // result-kind bits of an asynchronous task, or an argument
};

// Result-kind bits of asynchronous tasks, read by the completion dispatcher.
enum : int32_t {
  DB_ASYNC_ANSWER = 0x1000000,   // with 0x4f, 0x10, 0x20 or 0x80: the kind below
  DB_ASYNC_METADATA_MASK = 0x4f,
  DB_ASYNC_METADATA_XMP = 0x10000000,  // with 0x10: an XMP metadata answer, not a tag answer
  DB_ASYNC_TAG = 0x10,
  DB_ASYNC_HISTORY = 0x20,
  DB_ASYNC_ACCESSORDER = 0x80,
  DB_ASYNC_SORTED_IDS = 0x2000000,
  DB_ASYNC_METADATA_UPDATE = 0x400001f,  // exactly this value
  DB_ASYNC_TAG_DELETE = 0x8000010,        // both bits
  // Not a result kind: a sync whose answer reaches nobody (AsyncSync); a
  // commit it fails is answered by the next sync or close.
  DB_SYNC_UNHEARD = 0x20000000,
};
