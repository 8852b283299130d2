// A library that the dynamic library test finds only beside the test program.

extern "C" __attribute__((visibility("default"))) int SignpostProbeAnswer() { return 42; }
