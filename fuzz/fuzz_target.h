// The interface every fuzz target offers to the two ways it is run: a fuzzing engine
// (LLVMFuzzerTestOneInput, in a build with -DSETUPKIT_LIBFUZZER) and the stand-alone driver that
// CTest runs over regression inputs and generated inputs (fuzz_driver.cpp).
//
// A target crashes (through abort or a sanitizer) on a fault and returns 0 otherwise. Each target
// is one executable: fuzz_extract, fuzz_unpack, fuzz_tables, fuzz_walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Runs the target once over the input.
int FuzzOne(const uint8_t* data, size_t size);

// The index-th generated input of a stand-alone run: shaped so that it reaches past the target's
// first checks (a plausible archive, plausible packed data), then damaged at random.
std::vector<uint8_t> FuzzGenerate(std::mt19937& random, int index);

// Stops the process: a fuzzing engine and the driver both report an abort with its input.
[[noreturn]] void FuzzFail(const char* what);
