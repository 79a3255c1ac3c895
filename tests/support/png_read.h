// Reads back the indexed PNG files the platform writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IndexedPng {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // one palette index per pixel
    std::vector<std::uint8_t> rgb;    // the PLTE chunk, 3 bytes per entry
};

bool ReadIndexedPng(const std::string& path, IndexedPng* out);
