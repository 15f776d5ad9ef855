#pragma once

#include <cstdint>

// A language library: a shared module named with three characters plus ".so" beside the
// program, holding ClipHarvest's texts in one language. It exports these functions with C
// linkage; the program uses a library only when it exports all three and its version text
// equals the program's own exactly.
#define CLIPHARVEST_LANGUAGE_EXPORT extern "C" __attribute__((visibility("default")))

// The product version text the library was made for ("0.1.0.0").
CLIPHARVEST_LANGUAGE_EXPORT const char* ClipHarvestLanguageVersion();
// The language of its texts (1033 English, United States).
CLIPHARVEST_LANGUAGE_EXPORT uint32_t ClipHarvestLanguageId();
// The text of a string id in UTF-8, or null when the library has none for it. The text lives
// as long as the library stays loaded.
CLIPHARVEST_LANGUAGE_EXPORT const char* ClipHarvestLanguageText(uint32_t id);

// The entry points as the loader finds them by name.
namespace LanguageLibrary {
inline constexpr const char* kVersionSymbol = "ClipHarvestLanguageVersion";
inline constexpr const char* kLanguageSymbol = "ClipHarvestLanguageId";
inline constexpr const char* kTextSymbol = "ClipHarvestLanguageText";

using VersionFunction = decltype(&ClipHarvestLanguageVersion);
using LanguageFunction = decltype(&ClipHarvestLanguageId);
using TextFunction = decltype(&ClipHarvestLanguageText);
} // namespace LanguageLibrary
