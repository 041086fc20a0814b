// What an effect family keeps for each image object (a drawn shape, the
// statistics of a source, the answers of its detections): declared by the
// family's descriptor beside its processors, made and released by the image
// object's store, which knows no family. A processor reaches its family's
// state through the typed key when the factory makes it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <new>

#include "platform/VxResult.h"

// One family's state for one image object.
class CFamilyState {
 public:
  virtual ~CFamilyState() = default;
  // A new image was registered to the object: what was made from the old
  // one no longer holds.
  virtual void Reset() {}
};

// One kind of state: its name (for messages) and how it is made. Each key is
// one object with static storage; the store tells states apart by it.
struct FamilyStateKey {
  const char* pszName;
  CFamilyState* (*pfnCreate)();  // null when the memory cannot be had
};

// A key that knows the class of its state.
template <class TState>
struct StateKey {
  FamilyStateKey key;
};

template <class TState>
CFamilyState* CreateFamilyState() {
  return new (std::nothrow) TState();
}

template <class TState>
constexpr StateKey<TState> MakeStateKey(const char* pszName) {
  return StateKey<TState>{{pszName, &CreateFamilyState<TState>}};
}

// The states of one image object, one per key.
class CFamilyStateStore {
 public:
  CFamilyStateStore() = default;
  CFamilyStateStore(const CFamilyStateStore&) = delete;
  CFamilyStateStore& operator=(const CFamilyStateStore&) = delete;

  // Makes the state of each key not made yet; E_OUTOFMEMORY when one could
  // not be made (the others are kept).
  HRESULT Create(const FamilyStateKey* const* ppKeys, size_t nKeys);
  // Every state's Reset.
  void Reset();
  // Destroys every state.
  void Release() { m_states.clear(); }

  CFamilyState* Find(const FamilyStateKey& key) const;
  template <class TState>
  TState* Get(const StateKey<TState>& key) const {
    return static_cast<TState*>(Find(key.key));
  }
  size_t Count() const { return m_states.size(); }

 private:
  std::map<const FamilyStateKey*, std::unique_ptr<CFamilyState>> m_states;
};
