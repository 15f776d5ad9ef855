#pragma once

#include "resources/SpanishStrings.h"

#include <algorithm>
#include <span>

// The text of `id` in a table sorted by id, or null when the table lacks it.
inline const char* FindStringEntry(std::span<const StringEntry> table, uint32_t id)
{
    const auto it = std::lower_bound(table.begin(), table.end(), id,
                                     [](const StringEntry& entry, uint32_t wanted) { return entry.id < wanted; });
    return it != table.end() && it->id == id ? it->text : nullptr;
}
