// Interpolators: animated values that follow one character of a title over
// the clock of an interpolator manager the scripts hand in. Several
// interpolators on one character share one engine query per clock time
// through the title cache.
#pragma once

#include <cstdint>

#include "TitleCache.h"
#include "TitleCallGate.h"
#include "titles/IJexTitle2.h"
#include "titles/TitleEnums.h"
#include "titles/TitleTypes.h"

class IInterpolator;

/* The clock, active list and render events, implemented outside; deleted
 * through no base pointer of ours. */
class IInterpolatorManager {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void Active(DWORD dwTime) = 0;
  virtual void AddToActiveList(IInterpolator* pInterpolator) = 0;
  virtual bool RemoveFromActiveList(IInterpolator* pInterpolator) = 0;
  virtual void AddRenderEvent(void* hEvent) = 0;
  virtual void RemoveRenderEvent(void* hEvent) = 0;
  virtual void UnlockRenderEvent() = 0;

 protected:
  ~IInterpolatorManager() = default;
};

/* Times are milliseconds of the manager's clock. The implementing classes
 * add their virtual destructor after the last slot. */
class IInterpolator {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  virtual bool CalValue(uint64_t now, bool active) = 0;
  virtual float GetValue() = 0;
  virtual void OnActived(uint64_t now) = 0;
  virtual void Ready() = 0;
  virtual void Reset() = 0;
  virtual void Stop() = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  virtual bool IsStable() = 0;
  virtual IInterpolatorManager* SetManager(IInterpolatorManager* pManager) = 0;
  virtual IInterpolatorManager* GetManager() = 0;

 protected:
  ~IInterpolator() = default;
};

/* The module's one manager: the first one handed in stays. */
extern IInterpolatorManager* g_pNESKInterpolateManager;
void SetGlobalInterpolatorManager(IInterpolatorManager* pManager);

class InterpolatorBase : public IInterpolator {
 public:
  InterpolatorBase() = default;

  long AddRef() override;
  long Release() override;
  bool CalValue(uint64_t now, bool active) override;
  float GetValue() override;
  void OnActived(uint64_t now) override;
  void Ready() override;
  void Reset() override;
  void Stop() override {}
  void Start() override {}
  void Pause() override {}
  bool IsStable() override { return m_const && !m_unstable; }
  IInterpolatorManager* SetManager(IInterpolatorManager* pManager) override;
  IInterpolatorManager* GetManager() override { return g_pNESKInterpolateManager; }
  virtual ~InterpolatorBase() = default;

  bool IsConst() const { return m_const; }
  void SetAbsStartTime(double seconds);
  IInterpolator* GetInterface() { return this; }

  int64_t m_refCount = 1;
  float m_value = 0.0f;
  bool m_const = false;
  bool m_unstable = false;
  uint64_t m_startTime = 0;
  uint64_t m_duration = 0;
  uint64_t m_lastTime = 0;
  bool m_absStartSet = false;
};

class JexInterpolator : public InterpolatorBase {
 public:
  enum InterpolType { LEFT = 0, TOP = 1, RIGHT = 2, BOTTOM = 3, ALPHA = 4 };

  JexInterpolator(IJex_Title2* pTitle, InterpolType type, float durationSeconds, TitleObject charType,
                  int stringIdx, int charIdx, int charInstance);
  ~JexInterpolator() override;

  bool CalValue(uint64_t now, bool active) override;
  void Freeze();
  void Resume();
  void SetProgress(float progress);

  float m_progress = 0.0f;
  int m_stringIdx;
  int m_charIdx;
  int m_charInstance;
  TitleObject m_charType;
  bool m_justResumed = false;
  InterpolType m_type;
  IJex_Title2* m_pJexTitle;
  TitleCache* m_pTitleCache = nullptr;
  /* The engine given at construction stays alive while the interpolator
   * follows it, whatever becomes of its owner (TitleCallGate.h). */
  titles::EngineHold m_hold;

  /* The module's one title cache map (the script variable
   * JexInterpolator_s_mapTitleCache). */
  static TitleCacheMap& s_mapTitleCache;
};
