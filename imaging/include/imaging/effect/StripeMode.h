// The one fact the stripe runner hands to a routine whose answers differ
// between its two ways of running (see StripeJob.h).
#pragma once

struct StripeModeRecord {
  bool bInline = false;  // the pass runs on the calling thread, not in stripes
};
