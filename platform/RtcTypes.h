#pragma once
// Basic value types shared by every layer.
#include <cstdint>
#include <vector>

// An array of bytes (payloads, frames, file contents). Text is std::string in UTF-8.
using RtcByteArray = std::vector<uint8_t>;

// Floating-point day count from 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// 32-bit colour 0x00BBGGRR, or a negative system-colour index.
using TColor = int32_t;
