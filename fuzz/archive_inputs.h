// Generated archives for the stand-alone runs of the archive-level fuzz targets (extraction, the
// walk): small payloads made with the archive writer and the compressor, with hostile names,
// sub-blocks and end blocks, then damaged at random.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// The password the generated encrypted entries use, and the extraction target decrypts with.
constexpr char kFuzzPassword[] = "fuzz";

std::vector<uint8_t> GenerateArchive(std::mt19937& random, int index);
