// Result containers of the read operations: id lists and maps of id lists.
#include <memory>
#include <new>

#include "DBTaskImp.h"

std::vector<int32_t>* CDBTaskImp::newvector() { return new (std::nothrow) std::vector<int32_t>(); }

IDtoMapList* CDBTaskImp::newMap2Vector() { return new (std::nothrow) IDtoMapList(); }

bool CDBTaskImp::addIDtoMapList(IDtoMapList* pMap, int32_t nKey, int32_t nValue) {
  if (!pMap) return false;
  try {
    auto it = pMap->find(nKey);
    if (it == pMap->end()) {
      // The list stays owned here until the map holds it: if emplace throws, the unique_ptr frees
      // it, so release must come after the insert.
      std::unique_ptr<std::vector<int32_t>> pList(newvector());
      if (!pList) return false;
      it = pMap->emplace(nKey, pList.get()).first;
      pList.release();
    }
    it->second->push_back(nValue);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CDBTaskImp::deleteIDtoMapList(IDtoMapList* pMap) {
  if (!pMap) return;
  // The map holds raw pointers and frees none of them itself, so each list is deleted before the
  // map.
  for (auto& entry : *pMap) delete entry.second;
  delete pMap;
}
