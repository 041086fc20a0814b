// The frame the import and folder methods share: an input record on the
// heap, one synchronous task, the answer read from the parameter record.
#pragma once

#include <memory>
#include <new>

#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/PyCatalogStore.h"

namespace facade {

// Runs `pfnTask` with `pInput` (may be null); false when nothing ran.
template <class In>
bool Run(PyCatalogStore* pStore, const char* szName, DBTaskProc pfnTask, In* pInput, DBTaskParam& param,
         int32_t nPriority = DB_TASK_PRIORITY_NORMAL) {
  param = DBTaskParam{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = pInput;
  return pStore->RunTask(szName, pfnTask, param, nPriority);
}

// The answer as the heap object the operation left; owned by the caller.
template <class T>
std::unique_ptr<T> Take(const DBTaskParam& param) {
  return std::unique_ptr<T>(reinterpret_cast<T*>(param.ulResult));
}

template <class T>
std::unique_ptr<T> New(T value) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::move(value)));
}

}  // namespace facade
