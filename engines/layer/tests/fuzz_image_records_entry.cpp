// The image-records fuzz target's entry under a name of its own, for the
// replay of the committed fuzz inputs (fuzz_seeds_test.cpp).
#define LLVMFuzzerTestOneInput LayerImageRecordsFuzzOne
#include "layer/fuzz/layer_image_records_fuzz.cpp"
