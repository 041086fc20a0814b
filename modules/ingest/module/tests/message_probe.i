/* _IngestMessageProbe: a test-only module handing out wrapped message values
 * of the device callbacks' types, which the device import module takes. */
%include "project.i"

%{
#include "ingest/MasterAccess.h"

namespace ingestprobe {
// A wrapped value for each message number 0..7; null for any other number.
template <typename Message>
Message* Value(int n) {
  static Message values[8] = {Message(0), Message(1), Message(2), Message(3),
                              Message(4), Message(5), Message(6), Message(7)};
  return n >= 0 && n < 8 ? &values[n] : nullptr;
}
DeviceMsg* DeviceMessage(int n) { return Value<DeviceMsg>(n); }
WPDObjectMsg* WPDObjectMessage(int n) { return Value<WPDObjectMsg>(n); }
WIAObjectMsg* WIAObjectMessage(int n) { return Value<WIAObjectMsg>(n); }
}  // namespace ingestprobe
%}

/* The message types are known to the probe by name only, as to the module. */
namespace ingestprobe {
DeviceMsg* DeviceMessage(int n);
WPDObjectMsg* WPDObjectMessage(int n);
WIAObjectMsg* WIAObjectMessage(int n);
}
