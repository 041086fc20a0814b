/* The interpolator classes and the title cache records as scripts see them
 * (Interpolator.h, TitleCache.h). A JexInterpolator's fields are plain
 * fields: writing one changes nothing else. The cache pool reads as a view
 * into its record and is written by copying the addresses it holds. */
%{
template <>
struct VxTitleDeleteRules<IInterpolatorManager> : std::integral_constant<int, VxSelfUnownedKept> {};
template <>
struct VxTitleDeleteRules<IInterpolator>
    : std::integral_constant<int, VxSelfUnownedDeleted | VxSelfDerivedDeleted> {};
template <>
struct VxTitleDeleteRules<InterpolatorBase>
    : std::integral_constant<int, VxSelfUnownedDeleted | VxSelfDerivedDeleted> {};
template <>
struct VxTitleDeleteRules<JexInterpolator> : std::integral_constant<int, VxSelfUnownedDeleted> {};
%}

%feature("unref") InterpolatorBase "if ($this && $this->Release() > 0) VX_SELF_KEPT;";
class InterpolatorBase : public IInterpolator {
 public:
  bool IsConst();
  void SetAbsStartTime(double seconds);
  InterpolatorBase();
  ~InterpolatorBase();
  %extend {
    /* The interpolator's interface address, for native code. */
    PyObject* GetInterface() { return PyCapsule_New(static_cast<IInterpolator*>($self), nullptr, nullptr); }
  }
};

/* The engine and the cache record read from an interpolator, and the pool
 * read from a cache entry, are cleared once their object is destroyed. */
%vx_handed_out(IJex_Title2* m_pJexTitle, TitleCache* m_pTitleCache,
                     std::vector<std::vector<std::vector<TitleCache*> > >* pool)

struct TitleCache {
  int cRef;
  DWORD dwTime;
  int x;
  int y;
  int a;
  int w;
  int h;
};

/* A pool is set by copying the given one, so None (no pool) is refused. */
%typemap(check, noblock=1) std::vector<std::vector<std::vector<TitleCache*> > >* pool {
  if (!$1) SWIG_exception_fail(SWIG_TypeError, "in method '" "$symname" "', argument " "$argnum" " of type '" "$type" "'");
}
struct CacheArrary {
  std::vector<std::vector<std::vector<TitleCache*> > > pool;
  uint count;
};

%ignore JexInterpolator::LEFT;
%ignore JexInterpolator::TOP;
%ignore JexInterpolator::RIGHT;
%ignore JexInterpolator::BOTTOM;
%ignore JexInterpolator::ALPHA;
%feature("unref") JexInterpolator "if ($this && $this->Release() > 0) VX_SELF_KEPT;";
class JexInterpolator : public InterpolatorBase {
 public:
  enum InterpolType { LEFT = 0, TOP = 1, RIGHT = 2, BOTTOM = 3, ALPHA = 4 };
  float m_progress;
  int m_stringIdx;
  int m_charIdx;
  int m_charInstance;
  TitleObject m_charType;
  bool m_justResumed;
  JexInterpolator::InterpolType m_type;
  IJex_Title2* m_pJexTitle;
  TitleCache* m_pTitleCache;
  static std::map<IJex_Title2*, CacheArrary> s_mapTitleCache;
  JexInterpolator(IJex_Title2* pTitle, JexInterpolator::InterpolType type, float durationSeconds,
                  TitleObject charType, int stringIdx, int charIdx, int charInstance);
  ~JexInterpolator();
  void Freeze();
  void Resume();
  void SetProgress(float progress);
};
