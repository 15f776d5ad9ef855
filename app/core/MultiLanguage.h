#pragma once

#include "app/core/StringTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One language the program can show: its own texts (the executable) or a language library.
struct LANDLLRES {
    std::string Path;        // the executable or the library file
    uint32_t LanguageId = 0; // 3082 Spanish (Spain), 1033 English (United States), ...
    std::string Version;     // product version text the texts were made for
    std::string DisplayName; // the language's own name for itself, for the language dialog
};

// Chooses the language of the user interface at start: the program's own Spanish texts or
// a language library "???.so" in the executable's folder, by a list of preferred language
// ids. A preference equal to the own language keeps it; otherwise a library of exactly that
// language is used, or else one of the same primary language (the low 10 bits of the id),
// or else, when the preference shares the own language's primary language, the own texts.
// A chosen library stays loaded for the rest of the process: its texts are used in place.
class CMultiLanguage {
public:
    static constexpr uint32_t kSpanishSpain = 3082;

    CMultiLanguage() = default;
    CMultiLanguage(const CMultiLanguage&) = delete;
    CMultiLanguage& operator=(const CMultiLanguage&) = delete;

    void SetDefaultLanguage(uint32_t languageId);
    void AddPreference(uint32_t languageId);
    // Enters the executable first, then every library beside it that exports the language
    // entry points and was made for this program's version exactly.
    void Scan(const std::string& executablePath);
    // Picks the language by the preferences; returns the language used.
    uint32_t Load();
    // Makes the chosen texts the program's texts and sets the time and message formats of
    // the C library to the language's locale when it is installed. Numbers keep the "C"
    // format so that files written by the program do not depend on the language.
    void Apply();
    uint32_t GetLanguage() const { return m_used; }
    // The languages found by Scan, the program's own first.
    const std::vector<LANDLLRES>& Languages() const { return m_languages; }

private:
    const LANDLLRES* Match(uint32_t preference) const;
    bool LoadLibrary(const LANDLLRES& library);

    uint32_t m_default = kSpanishSpain;
    uint32_t m_used = kSpanishSpain;
    std::vector<uint32_t> m_preferences;
    std::vector<LANDLLRES> m_languages;
    CStringTable::Lookup m_lookup = nullptr;
};

// The primary language of a language id (1033 and 2057 are both English).
constexpr uint32_t PrimaryLanguage(uint32_t languageId)
{
    return languageId & 0x3FF;
}

// The language id of a locale name such as "es_ES.UTF-8"; 0 for one the program does not know.
uint32_t LanguageOfLocale(const std::string& localeName);
// The user's language: the locale of LC_ALL, else LC_MESSAGES, else LANG; 0 when unknown.
uint32_t SystemLanguage();
// The locale name ("en_GB") of a known language id, "" otherwise.
std::string LocaleOfLanguage(uint32_t languageId);
// The language's own name for itself ("English (United States)"); the id in digits when unknown.
std::string LanguageDisplayName(uint32_t languageId);

// The order in which start-up tries languages: the value of the command line's language
// switch (decimal) when given, else the stored choice when present; then the system's
// language when known; then English (United States).
std::vector<uint32_t> LanguagePreferences(const char* switchValue, std::optional<uint32_t> stored,
                                          uint32_t system);
