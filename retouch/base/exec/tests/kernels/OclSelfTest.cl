// Kernels the OpenCL layer's own tests build and run.
__kernel void AddScalar(__global int* data, const int add) {
  const size_t i = get_global_id(0);
  data[i] += add;
}

__kernel void ScaleFloat(__global float* data, const float factor) {
  const size_t i = get_global_id(0);
  data[i] *= factor;
}

__kernel void FillIndex(__global int* data, const long base) {
  const size_t i = get_global_id(0);
  data[i] = (int)(base + (long)i);
}
