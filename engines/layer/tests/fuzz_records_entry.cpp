// The slot-records fuzz target's entry under a name of its own, for the
// replay of the committed fuzz inputs (fuzz_seeds_test.cpp).
#define LLVMFuzzerTestOneInput LayerRecordsFuzzOne
#include "layer/fuzz/layer_records_fuzz.cpp"
