/*
 * Looks up texts by id in the chosen language, with the Spanish table as fallback, and formats
 * them printf-style, using the Spanish format whenever a translation's conversions differ from it.
 */
#include "app/core/StringTable.h"

#include "resources/SpanishStrings.h"
#include "resources/StringEntryLookup.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Set by SetLanguage; while it is null, only the Spanish table answers.
CStringTable::Lookup g_language = nullptr;
} // namespace

const char* CStringTable::Spanish(uint32_t id)
{
    return FindStringEntry(SpanishStrings(), id);
}

std::string CStringTable::Load(uint32_t id)
{
    if (g_language) {
        if (const char* text = g_language(id))
            return text;
    }
    // An id the language lacks falls through to Spanish, and an id that neither table has gives
    // "".
    const char* text = Spanish(id);
    return text ? text : "";
}

namespace {
// The conversions of a printf format in order ("%d%%" gives "d%"), to tell whether a
// translated format takes the same arguments as the Spanish one.
std::string Conversions(const std::string& format)
{
    std::string conversions;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0123456789.", format[j]))
            ++j;
        // A '%' at the very end adds nothing, and "%%" adds '%', so escaped percents are compared
        // as well.
        if (j < format.size())
            conversions += format[j];
        i = j;
    }
    return conversions;
}
} // namespace

std::string CStringTable::Format(uint32_t id, ...)
{
    const char* spanish = Spanish(id);
    if (!spanish)
        return "";
    std::string format = Load(id);
    // A mismatch, such as "%s" against a Spanish "%d", would have vsnprintf read the wrong
    // argument type, so the Spanish format is used instead.
    if (Conversions(format) != Conversions(spanish))
        format = spanish;
    // A result longer than 1023 characters is cut off there.
    char text[1024];
    va_list arguments;
    va_start(arguments, id);
    std::vsnprintf(text, sizeof text, format.c_str(), arguments);
    va_end(arguments);
    return text;
}

void CStringTable::SetLanguage(Lookup lookup)
{
    g_language = lookup;
}
