#include "Interpolator.h"

#include <cmath>
#include <new>

#include "engutil/core/RecordChecks.h"

IInterpolatorManager* g_pNESKInterpolateManager = nullptr;

void SetGlobalInterpolatorManager(IInterpolatorManager* pManager) {
  if (!g_pNESKInterpolateManager) g_pNESKInterpolateManager = pManager;
}

namespace {

/* Holds the module's manager locked for a scope, also when the guarded step
 * throws; with no manager there is nothing to hold. */
class ManagerLock {
 public:
  ManagerLock() : m_pManager(g_pNESKInterpolateManager) {
    if (m_pManager) m_pManager->Lock();
  }
  ~ManagerLock() {
    if (m_pManager) m_pManager->Unlock();
  }
  ManagerLock(const ManagerLock&) = delete;
  ManagerLock& operator=(const ManagerLock&) = delete;

 private:
  IInterpolatorManager* m_pManager;
};

/* A time before the clock's 0 is its 0 (it would wrap to the far future and
 * the interpolator would never start). */
uint64_t Before(uint64_t now, uint64_t ms) { return now > ms ? now - ms : 0; }

/* Milliseconds truncated to the clock's type; a value the type cannot hold
 * (negative, NaN) becomes 0, one past its top the top: converting such a
 * value to an integer is undefined and could answer any time. */
uint64_t ToClock(double ms) {
  if (!(ms > 0.0)) return 0;
  if (ms >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(ms);
}

/* Whether the pool levels that a slot at (string, character, object) needs
 * fit the machine's memory (the engines' rule), with `pPool` the engine's
 * pool so far (null: none yet). Levels that exist already count at their
 * present size. */
bool PoolFits(const TitlePool* pPool, int stringIdx, int charIdx, int object) {
  typedef TitlePool::value_type Chars;
  typedef Chars::value_type Objects;
  const uint64_t nStrings = uint64_t(stringIdx) + 1, nChars = uint64_t(charIdx) + 1, nObjects = uint64_t(object) + 1;
  uint64_t bytes = 0;
  if (!pPool || pPool->size() < nStrings) bytes += nStrings * sizeof(Chars);
  const Chars* pChars = pPool && pPool->size() >= nStrings ? &(*pPool)[size_t(stringIdx)] : nullptr;
  if (!pChars || pChars->size() < nChars) bytes += nChars * sizeof(Objects);
  bytes += nObjects * sizeof(TitleCache*);
  return bytes <= engutil::MachineMemoryBytes();
}

/* Grows a level to `n` elements in one allocation of exactly that size. */
template <class Level>
void Grow(Level& level, size_t n) {
  if (level.size() >= n) return;
  level.reserve(n);
  level.resize(n);
}

}  // namespace

long InterpolatorBase::AddRef() { return static_cast<long>(++m_refCount); }

long InterpolatorBase::Release() {
  const long count = static_cast<long>(--m_refCount);
  if (count <= 0) delete this;
  return count;
}

bool InterpolatorBase::CalValue(uint64_t, bool) { return false; }

float InterpolatorBase::GetValue() {
  ManagerLock lock;
  return m_value;
}

void InterpolatorBase::OnActived(uint64_t now) {
  if (!m_absStartSet) m_startTime = Before(now, 15);
}

void InterpolatorBase::SetAbsStartTime(double seconds) {
  m_absStartSet = true;
  m_startTime = ToClock(seconds * 1000.0);
}

void InterpolatorBase::Ready() {
  if (g_pNESKInterpolateManager) g_pNESKInterpolateManager->AddToActiveList(this);
}

void InterpolatorBase::Reset() { Ready(); }

IInterpolatorManager* InterpolatorBase::SetManager(IInterpolatorManager* pManager) {
  IInterpolatorManager* pOld = g_pNESKInterpolateManager;
  if (!pManager || pManager == pOld) return pOld;
  AddRef();
  if (pOld && pOld->RemoveFromActiveList(this)) pManager->AddToActiveList(this);
  Release();
  if (!g_pNESKInterpolateManager) g_pNESKInterpolateManager = pManager;
  return pOld;
}

TitleCacheMap& JexInterpolator::s_mapTitleCache = titles::s_mapTitleCache;

JexInterpolator::JexInterpolator(IJex_Title2* pTitle, InterpolType type, float durationSeconds,
                                 TitleObject charType, int stringIdx, int charIdx, int charInstance)
    : m_stringIdx(stringIdx),
      m_charIdx(charIdx),
      m_charInstance(charInstance),
      m_charType(charType),
      m_type(type),
      m_pJexTitle(pTitle),
      m_hold(pTitle) {
  m_duration = ToClock(durationSeconds * 1000.0f);
  const int object = static_cast<int>(charType);
  /* A negative index names no slot (it would grow a level to a wrapped
   * size of the whole address space): no record, and the pool stays. The
   * object type is an index like the other two (the engine draws face,
   * border and shadow together whatever it is asked for), and levels that
   * would not fit the machine's memory are refused for any of the three. */
  const bool bSlot = stringIdx >= 0 && charIdx >= 0 && object >= 0;
  auto found = s_mapTitleCache.find(pTitle);
  if (bSlot && !PoolFits(found == s_mapTitleCache.end() ? nullptr : &found->second.pool, stringIdx, charIdx, object)) {
    throw std::bad_alloc();
  }
  CacheArrary& entry = s_mapTitleCache[pTitle];
  ++entry.count;
  if (!bSlot) return;
  auto& strings = entry.pool;
  Grow(strings, static_cast<size_t>(stringIdx) + 1);
  auto& chars = strings[static_cast<size_t>(stringIdx)];
  Grow(chars, static_cast<size_t>(charIdx) + 1);
  auto& objects = chars[static_cast<size_t>(charIdx)];
  Grow(objects, static_cast<size_t>(object) + 1);
  TitleCache*& slot = objects[static_cast<size_t>(object)];
  if (slot) {
    ++slot->cRef;
    m_pTitleCache = slot;
    return;
  }
  m_pTitleCache = new (std::nothrow) TitleCache{1, 0, 0, 0, 0, 0, 0};
  slot = m_pTitleCache;
}

JexInterpolator::~JexInterpolator() {
  auto found = s_mapTitleCache.find(m_pJexTitle);
  TitleCacheMap::iterator end = s_mapTitleCache.end();
  if (m_pTitleCache && --m_pTitleCache->cRef <= 0) {
    /* Clear the slot only where it still holds this record: a script may
     * have replaced the map, the pool or this interpolator's fields. */
    if (found != end && m_stringIdx >= 0 && m_charIdx >= 0 && static_cast<int>(m_charType) >= 0) {
      auto& strings = found->second.pool;
      const size_t s = static_cast<size_t>(m_stringIdx), c = static_cast<size_t>(m_charIdx),
                   o = static_cast<size_t>(m_charType);
      if (s < strings.size() && c < strings[s].size() && o < strings[s][c].size() &&
          strings[s][c][o] == m_pTitleCache)
        strings[s][c][o] = nullptr;
    }
    delete m_pTitleCache;
  }
  m_pTitleCache = nullptr;
  if (found != end && --found->second.count == 0) s_mapTitleCache.erase(found);
}

bool JexInterpolator::CalValue(uint64_t now, bool active) {
  if (!m_pJexTitle) return false;
  if (!active) {
    m_const = true;
    return true;
  }
  /* While another thread's call works on the engine, this time is left as
   * if it had not come: nothing changes. */
  titles::EngineCall call;
  if (!call.Enter(m_pJexTitle)) return false;
  if (now == m_lastTime) return false;
  m_lastTime = now;
  if (m_startTime > now) return false;
  if (m_const) return true;
  bool settles = true;  // a zero duration stays at 0 and never finishes
  if (m_justResumed) {
    m_startTime = Before(now, ToClock(static_cast<float>(m_duration) * m_progress));
    m_justResumed = false;
  } else if (m_duration == 0) {
    m_progress = 0.0f;
    settles = false;
  } else {
    m_progress = static_cast<float>(now - m_startTime) / static_cast<float>(m_duration);
  }
  if (settles && m_progress >= 1.0f) {
    m_progress = 1.0f;
    m_const = true;
  }
  TitleCache* pCache = m_pTitleCache;
  if (!pCache) return false;  // no record to sample into
  if (pCache->dwTime != now) {
    m_pJexTitle->GetCharBuffer(m_progress, m_stringIdx, m_charIdx, m_charInstance, m_charType, pCache->x,
                               pCache->y, pCache->a, pCache->w, pCache->h, nullptr);
    pCache->dwTime = now;
  }
  switch (m_type) {
    case LEFT:
      m_value = static_cast<float>(pCache->x);
      return true;
    case TOP:
      m_value = static_cast<float>(pCache->y);
      return true;
    /* The edge sums are formed in 64 bits: a box near the 32-bit limits
     * does not overflow into an undefined sum. */
    case RIGHT:
      m_value = static_cast<float>(int64_t(pCache->x) + pCache->w);
      return true;
    case BOTTOM:
      m_value = static_cast<float>(int64_t(pCache->y) + pCache->h);
      return true;
    case ALPHA:
      m_value = static_cast<float>(pCache->a) * 0.003921568859368563f;
      return true;
  }
  return false;
}

void JexInterpolator::Freeze() {
  ManagerLock lock;
  m_const = true;
}

void JexInterpolator::Resume() {
  ManagerLock lock;
  m_const = false;
  m_justResumed = true;
  Reset();
}

void JexInterpolator::SetProgress(float progress) {
  ManagerLock lock;
  m_progress = progress;
  m_const = false;
  m_justResumed = true;
  Reset();
}
