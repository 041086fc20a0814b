/* The standard lists and maps a module hands scripts (std::vector and
 * std::map through SWIG's library), and their iterators, one form for
 * every module: a module includes this file after project.i and names each
 * container with %vx_script_container(Name, Type) in place of %template.
 *
 * An iterator (iterator(), iteration, begin/end/rbegin/rend, find,
 * lower_bound, upper_bound, what erase and insert answer) walks a copy of
 * its container taken when it was made, so that nothing the script does to
 * the container afterwards (an append, a clear, its delete) can leave it
 * reading freed memory. The end (and rend) has no value: reading it, or
 * moving past either end, raises StopIteration. Two iterators compare and
 * subtract by their positions when they are of one container, else
 * ValueError.
 *
 * An iterator given to erase or insert names a position of the live
 * container: it is refused (ValueError) when it is of another container,
 * when its container was deleted, or when the container changed since the
 * iterator was made (its values differ from the copy). The end is refused
 * to erase (IndexError), as is a range whose first position comes after its
 * last. */
%{
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
%}

/* SWIG's iterator base, as the library's: `it + n` and `it - n` past an
 * end raise StopIteration without leaving the copy they made behind. */
%fragment("SwigPyIterator", "header", fragment="<stddef.h>") {
namespace swig {
struct stop_iteration {};

struct SwigPyIterator {
 private:
  SwigPtr_PyObject _seq;

 protected:
  SwigPyIterator(PyObject* seq) : _seq(seq) {}

 public:
  virtual ~SwigPyIterator() {}
  virtual PyObject* value() const = 0;
  virtual SwigPyIterator* incr(size_t n = 1) = 0;
  virtual SwigPyIterator* decr(size_t /*n*/ = 1) { throw stop_iteration(); }
  virtual ptrdiff_t distance(const SwigPyIterator& /*x*/) const {
    throw std::invalid_argument("operation not supported");
  }
  virtual bool equal(const SwigPyIterator& /*x*/) const { throw std::invalid_argument("operation not supported"); }
  virtual SwigPyIterator* copy() const = 0;

  PyObject* next() {
    PyObject* obj = value();
    incr();
    return obj;
  }
  PyObject* __next__() { return next(); }
  PyObject* previous() {
    decr();
    return value();
  }
  SwigPyIterator* advance(ptrdiff_t n) { return (n > 0) ? incr(n) : decr(-n); }
  bool operator==(const SwigPyIterator& x) const { return equal(x); }
  bool operator!=(const SwigPyIterator& x) const { return !operator==(x); }
  SwigPyIterator& operator+=(ptrdiff_t n) { return *advance(n); }
  SwigPyIterator& operator-=(ptrdiff_t n) { return *advance(-n); }
  SwigPyIterator* operator+(ptrdiff_t n) const {
    std::unique_ptr<SwigPyIterator> moved(copy());
    moved->advance(n);
    return moved.release();
  }
  SwigPyIterator* operator-(ptrdiff_t n) const { return operator+(-n); }
  ptrdiff_t operator-(const SwigPyIterator& x) const { return x.distance(*this); }

  static swig_type_info* descriptor() {
    static swig_type_info* desc = SWIG_TypeQuery("swig::SwigPyIterator *");
    return desc;
  }
};
}  // namespace swig
}

/* SWIG's iterator classes, as the library's container code names them,
 * over a copy. The library's own definitions of these fragments come
 * later and are left out: a fragment's first definition is the one kept. */
%fragment("SwigPyIterator_T", "header", fragment="<stddef.h>", fragment="SwigPyIterator", fragment="StdTraits",
          fragment="StdIteratorTraits") {
namespace swig {

/* The first and the past-the-end position of a container for iterators of
 * type It (a reverse iterator walks from rbegin to rend). */
template <class It, class C>
It VxIterFirst(C& c) {
  if constexpr (std::is_same<It, typename C::reverse_iterator>::value ||
                std::is_same<It, typename C::const_reverse_iterator>::value) {
    return c.rbegin();
  } else {
    return c.begin();
  }
}
template <class It, class C>
It VxIterLast(C& c) {
  if constexpr (std::is_same<It, typename C::reverse_iterator>::value ||
                std::is_same<It, typename C::const_reverse_iterator>::value) {
    return c.rend();
  } else {
    return c.end();
  }
}

/* Made over a position of the live container (the container's wrapper
 * binds it before the iterator reaches the script, VxIterBind); bound, it
 * holds the container's copy, its position there and the container's
 * script object. An iterator never bound has no value and never moves. */
template <typename OutIterator>
class SwigPyIterator_T : public SwigPyIterator {
 public:
  typedef OutIterator out_iterator;
  typedef typename std::iterator_traits<out_iterator>::value_type value_type;
  typedef SwigPyIterator_T<out_iterator> self_type;

  SwigPyIterator_T(out_iterator curr, PyObject*) : SwigPyIterator(nullptr), current(curr) {}

  const out_iterator& get_current() const { return current; }

  bool equal(const SwigPyIterator& iter) const { return Other(iter).m_nIndex == m_nIndex; }
  ptrdiff_t distance(const SwigPyIterator& iter) const { return Other(iter).m_nIndex - m_nIndex; }

  template <class Container>
  void Bind(Container* pLive, PyObject* pOwner) {
    if (m_bBound) return;
    auto pCopy = std::make_shared<Container>(*pLive);
    m_nIndex = std::distance(VxIterFirst<out_iterator>(*pLive), current);
    first = VxIterFirst<out_iterator>(*pCopy);
    last = VxIterLast<out_iterator>(*pCopy);
    current = std::next(first, m_nIndex);
    m_pCopy = pCopy;
    m_pContainer = pLive;
    m_owner = SwigPtr_PyObject(pOwner);
    m_bBound = true;
  }

  bool m_bBound = false;
  const void* m_pContainer = nullptr;  // the live container's address
  std::shared_ptr<void> m_pCopy;       // the container's copy the iterator walks
  SwigPtr_PyObject m_owner;            // the container's script object
  ptrdiff_t m_nIndex = 0;              // the position from the first

 protected:
  const self_type& Other(const SwigPyIterator& iter) const {
    const self_type* pOther = dynamic_cast<const self_type*>(&iter);
    if (!pOther || !pOther->m_bBound || !m_bBound || pOther->m_pContainer != m_pContainer) {
      throw std::invalid_argument("iterators of different containers");
    }
    return *pOther;
  }

  out_iterator current;
  out_iterator first{};
  out_iterator last{};
};

template <class ValueType>
struct from_oper {
  typedef const ValueType& argument_type;
  typedef PyObject* result_type;
  result_type operator()(argument_type v) const { return swig::from(v); }
};

template <typename OutIterator, typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
          typename FromOper = from_oper<ValueType> >
class SwigPyIteratorClosed_T : public SwigPyIterator_T<OutIterator> {
 public:
  FromOper from;
  typedef OutIterator out_iterator;
  typedef ValueType value_type;
  typedef SwigPyIterator_T<out_iterator> base;
  typedef SwigPyIteratorClosed_T<OutIterator, ValueType, FromOper> self_type;

  SwigPyIteratorClosed_T(out_iterator curr, PyObject* seq) : base(curr, seq) {}
  SwigPyIteratorClosed_T(out_iterator curr, out_iterator, out_iterator, PyObject* seq) : base(curr, seq) {}

  PyObject* value() const {
    if (!base::m_bBound || base::current == base::last) throw stop_iteration();
    return from(static_cast<const value_type&>(*(base::current)));
  }
  SwigPyIterator* copy() const { return new self_type(*this); }
  SwigPyIterator* incr(size_t n = 1) {
    while (n--) {
      if (!base::m_bBound || base::current == base::last) throw stop_iteration();
      ++base::current;
      ++base::m_nIndex;
    }
    return this;
  }
  SwigPyIterator* decr(size_t n = 1) {
    while (n--) {
      if (!base::m_bBound || base::current == base::first) throw stop_iteration();
      --base::current;
      --base::m_nIndex;
    }
    return this;
  }
};

template <typename OutIterator, typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
          typename FromOper = from_oper<ValueType> >
using SwigPyForwardIteratorClosed_T = SwigPyIteratorClosed_T<OutIterator, ValueType, FromOper>;
template <typename OutIterator, typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
          typename FromOper = from_oper<ValueType> >
using SwigPyIteratorOpen_T = SwigPyIteratorClosed_T<OutIterator, ValueType, FromOper>;
template <typename OutIterator, typename ValueType = typename std::iterator_traits<OutIterator>::value_type,
          typename FromOper = from_oper<ValueType> >
using SwigPyForwardIteratorOpen_T = SwigPyIteratorClosed_T<OutIterator, ValueType, FromOper>;

template <typename OutIter>
inline SwigPyIterator* make_output_forward_iterator(const OutIter& current, const OutIter&, const OutIter&,
                                                    PyObject* seq = 0) {
  return new SwigPyIteratorClosed_T<OutIter>(current, seq);
}
template <typename OutIter>
inline SwigPyIterator* make_output_iterator(const OutIter& current, const OutIter&, const OutIter&,
                                            PyObject* seq = 0) {
  return new SwigPyIteratorClosed_T<OutIter>(current, seq);
}
template <typename OutIter>
inline SwigPyIterator* make_output_forward_iterator(const OutIter& current, PyObject* seq = 0) {
  return new SwigPyIteratorClosed_T<OutIter>(current, seq);
}
template <typename OutIter>
inline SwigPyIterator* make_output_iterator(const OutIter& current, PyObject* seq = 0) {
  return new SwigPyIteratorClosed_T<OutIter>(current, seq);
}

}  // namespace swig
}

/* The map's key and value iterators, over the same classes. */
%fragment("StdMapCommonTraits", "header", fragment="StdSequenceTraits", fragment="SwigPyIterator_T") {
namespace swig {
template <class ValueType>
struct from_key_oper {
  typedef const ValueType& argument_type;
  typedef PyObject* result_type;
  result_type operator()(argument_type v) const { return swig::from(v.first); }
};
template <class ValueType>
struct from_value_oper {
  typedef const ValueType& argument_type;
  typedef PyObject* result_type;
  result_type operator()(argument_type v) const { return swig::from(v.second); }
};
template <class OutIterator, class FromOper, class ValueType = typename OutIterator::value_type>
using SwigPyMapIterator_T = SwigPyIteratorClosed_T<OutIterator, ValueType, FromOper>;

template <typename OutIter>
inline SwigPyIterator* make_output_key_iterator(const OutIter& current, const OutIter&, const OutIter&,
                                                PyObject* seq = 0) {
  return new SwigPyIteratorClosed_T<OutIter, typename OutIter::value_type,
                                    from_key_oper<typename OutIter::value_type> >(current, seq);
}
template <typename OutIter>
inline SwigPyIterator* make_output_value_iterator(const OutIter& current, const OutIter&, const OutIter&,
                                                  PyObject* seq = 0) {
  return new SwigPyIteratorClosed_T<OutIter, typename OutIter::value_type,
                                    from_value_oper<typename OutIter::value_type> >(current, seq);
}
}  // namespace swig
}

%include <std_map.i>
%include <std_vector.i>

%fragment("vx_script_containers", "header", fragment="SwigPyIterator_T") {
namespace {

/* Whether two values are the same, a NaN the same as itself (a list
 * holding one is unchanged while it stays). */
template <class T>
bool VxContainerSame(const T& a, const T& b) {
  if constexpr (std::is_floating_point<T>::value) {
    return std::memcmp(&a, &b, sizeof(T)) == 0 || a == b;
  } else {
    return a == b;
  }
}
template <class K, class V>
bool VxContainerSame(const std::pair<K, V>& a, const std::pair<K, V>& b) {
  return VxContainerSame(a.first, b.first) && VxContainerSame(a.second, b.second);
}
template <class T, class A>
bool VxContainerSame(const std::vector<T, A>& a, const std::vector<T, A>& b);
template <class K, class V, class C, class A>
bool VxContainerSame(const std::map<K, V, C, A>& a, const std::map<K, V, C, A>& b);
template <class Container>
bool VxContainerSameItems(const Container& a, const Container& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (!VxContainerSame(*i, *j)) return false;
  }
  return true;
}
template <class T, class A>
bool VxContainerSame(const std::vector<T, A>& a, const std::vector<T, A>& b) {
  return VxContainerSameItems(a, b);
}
template <class K, class V, class C, class A>
bool VxContainerSame(const std::map<K, V, C, A>& a, const std::map<K, V, C, A>& b) {
  return VxContainerSameItems(a, b);
}

inline swig::SwigPyIterator* VxIteratorOf(PyObject* pObject) {
  swig::SwigPyIterator* pIter = nullptr;
  if (!pObject || !SWIG_IsOK(SWIG_ConvertPtr(pObject, reinterpret_cast<void**>(&pIter),
                                             swig::SwigPyIterator::descriptor(), 0))) {
    PyErr_Clear();
    return nullptr;
  }
  return pIter;
}

/* Binds the iterators a function of container `pLive` answers (one, or a
 * tuple of them) to a copy of it; `pOwner` is the container's script
 * object. Left unbound (no value, never moving) when no copy can be made. */
template <class Container>
void VxIterBind(PyObject* pResult, Container* pLive, PyObject* pOwner) {
  if (!pResult || !pLive) return;
  if (PyTuple_Check(pResult)) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(pResult); ++i) VxIterBind(PyTuple_GET_ITEM(pResult, i), pLive, pOwner);
    return;
  }
  swig::SwigPyIterator* pIter = VxIteratorOf(pResult);
  try {
    if (auto* p = dynamic_cast<swig::SwigPyIterator_T<typename Container::iterator>*>(pIter)) {
      p->Bind(pLive, pOwner);
    } else if (auto* p = dynamic_cast<swig::SwigPyIterator_T<typename Container::const_iterator>*>(pIter)) {
      p->Bind(pLive, pOwner);
    } else if (auto* p = dynamic_cast<swig::SwigPyIterator_T<typename Container::reverse_iterator>*>(pIter)) {
      p->Bind(pLive, pOwner);
    } else if (auto* p = dynamic_cast<swig::SwigPyIterator_T<typename Container::const_reverse_iterator>*>(pIter)) {
      p->Bind(pLive, pOwner);
    }
  } catch (...) {
  }
}

enum VxIterUse { VxIterAnyPosition, VxIterNotEnd };

/* The position of the live container `pLive` that the script's iterator
 * `pInput` names, into `out`; false, with the error set, when it is
 * refused. */
template <class Container, class It>
bool VxIterAt(Container* pLive, PyObject* pInput, It& out, VxIterUse eUse, const char* szEndText) {
  auto* pIter = dynamic_cast<swig::SwigPyIterator_T<It>*>(VxIteratorOf(pInput));
  if (!pIter || !pIter->m_bBound) {
    PyErr_SetString(PyExc_ValueError, "an iterator of no container");
    return false;
  }
  SwigPyObject* pOwner = SWIG_Python_GetSwigThis(static_cast<PyObject*>(pIter->m_owner));
  if (pIter->m_pContainer != static_cast<const void*>(pLive)) {
    PyErr_SetString(PyExc_ValueError, "an iterator of another container");
    return false;
  }
  if (!pOwner || pOwner->ptr != static_cast<void*>(pLive)) {
    PyErr_SetString(PyExc_ValueError, "the iterator's container was deleted");
    return false;
  }
  if (!VxContainerSame(*static_cast<const Container*>(pIter->m_pCopy.get()), *pLive)) {
    PyErr_SetString(PyExc_ValueError, "the container changed since the iterator was made");
    return false;
  }
  if (eUse == VxIterNotEnd && static_cast<size_t>(pIter->m_nIndex) >= pLive->size()) {
    PyErr_SetString(PyExc_IndexError, szEndText);
    return false;
  }
  out = std::next(swig::VxIterFirst<It>(*pLive), pIter->m_nIndex);
  return true;
}

/* The position from the first of a bound iterator, -1 for anything else. */
template <class It>
ptrdiff_t VxIterIndex(PyObject* pInput) {
  auto* pIter = dynamic_cast<swig::SwigPyIterator_T<It>*>(VxIteratorOf(pInput));
  return pIter && pIter->m_bBound ? pIter->m_nIndex : -1;
}

}  // namespace
}

/* The iterators the container functions make are bound to the container
 * they were made from. */
%typemap(ret, noblock=1, fragment="vx_script_containers") swig::SwigPyIterator* iterator,
    swig::SwigPyIterator* key_iterator, swig::SwigPyIterator* value_iterator {
  VxIterBind(resultobj, arg1, swig_obj[0]);
}

/* A container `Name` of type `Type` (a std::vector or std::map): its
 * iterators as above; the end's text is what erasing at the end raises. */
%define %vx_script_container(Name, EndText, Type...)
%typemap(ret, noblock=1, fragment="vx_script_containers") Type::iterator, Type::const_iterator,
    Type::reverse_iterator, Type::const_reverse_iterator {
  VxIterBind(resultobj, arg1, swig_obj[0]);
}
%typemap(check, noblock=1, fragment="vx_script_containers") Type::iterator {
  if (!VxIterAt(arg1, swig_obj[$argnum - 1], $1, VxIterAnyPosition, EndText)) SWIG_fail;
}
/* The position erased; insert's position may be the end. */
%typemap(check, noblock=1, fragment="vx_script_containers") Type::iterator pos, Type::iterator position {
  if (!VxIterAt(arg1, swig_obj[$argnum - 1], $1,
                std::strstr("$symname", "_erase") ? VxIterNotEnd : VxIterAnyPosition, EndText)) {
    SWIG_fail;
  }
}
/* A range's last position comes no earlier than its first. */
%typemap(check, noblock=1, fragment="vx_script_containers") Type::iterator last {
  if (!VxIterAt(arg1, swig_obj[$argnum - 1], $1, VxIterAnyPosition, EndText)) SWIG_fail;
  if (VxIterIndex<Type::iterator>(swig_obj[$argnum - 2]) > VxIterIndex<Type::iterator>(swig_obj[$argnum - 1])) {
    SWIG_exception_fail(SWIG_ValueError, "a range whose first position comes after its last");
  }
}
%template(Name) Type;
%enddef
