// The "C" numeric locale for the calling thread while in scope, so that model
// text is read and written with '.' decimals whatever locale the host set;
// other threads and the process locale are left alone.
#pragma once

#include <locale.h>

namespace engutil {
inline namespace VX_ENGUTIL_NS {

class CNumericScope {
 public:
  CNumericScope() {
    locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)));
    if (base != static_cast<locale_t>(nullptr)) {
      c_ = newlocale(LC_NUMERIC_MASK, "C", base);
      if (c_ == static_cast<locale_t>(nullptr)) freelocale(base);
    }
    if (c_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(c_);
  }
  ~CNumericScope() {
    if (c_ == static_cast<locale_t>(nullptr)) return;
    uselocale(previous_);
    freelocale(c_);
  }
  CNumericScope(const CNumericScope&) = delete;
  CNumericScope& operator=(const CNumericScope&) = delete;

 private:
  locale_t c_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
