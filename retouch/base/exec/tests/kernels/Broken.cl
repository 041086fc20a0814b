__kernel void Broken(__global int* data) { data[0] = ; }
