#pragma once

#include <cstdint>
#include <string>

// ClipHarvest's texts by id. A language chosen at start answers first; an id it lacks, or
// every id when none is chosen, comes from the built-in Spanish table.
class CStringTable {
public:
    // The lookup of a loaded language: the text of an id, or null when it has none.
    using Lookup = const char* (*)(uint32_t id);

    // The text of `id`; "" for an id that no table holds.
    static std::string Load(uint32_t id);
    // The built-in Spanish text, or null.
    static const char* Spanish(uint32_t id);
    // The text of `id` as a printf format applied to the arguments, which must be those
    // the Spanish text asks for ("Descargando %d secuencias" takes an int). A translation
    // that asks for other conversions than the Spanish text is not used.
    static std::string Format(uint32_t id, ...);

    // Chosen at start, before any other thread runs; null returns to Spanish only.
    static void SetLanguage(Lookup lookup);
};
