#pragma once

#include <cstdint>
#include <span>

// ClipHarvest's own texts, in Spanish: the language every other one falls back to.
struct StringEntry {
    uint32_t id;
    const char* text;
};

// Sorted by id.
std::span<const StringEntry> SpanishStrings();
