// Raised by a script method whose catalogue operation is not built yet; the
// binding turns it into NotImplementedError naming the method.
#pragma once

#include <stdexcept>
#include <string>

class PendingOperation : public std::logic_error {
 public:
  explicit PendingOperation(const char* szMethod)
      : std::logic_error(std::string("PyCatalogStore_") + szMethod +
                         ": the catalogue operation of this method is not available yet") {}
};
