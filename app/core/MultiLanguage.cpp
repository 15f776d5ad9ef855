#include "app/core/MultiLanguage.h"

#include "app/core/ProductVersion.h"
#include "resources/LanguageLibrary.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace {
struct KnownLanguage {
    uint32_t id;
    const char* locale;
};

// The languages the program knows by locale name.
constexpr KnownLanguage kKnownLanguages[] = {
    {1033, "en_US"},
    {2057, "en_GB"},
    {3082, "es_ES"},
};

// A library's entry points; all null when it lacks one of them.
struct LibraryEntries {
    LanguageLibrary::VersionFunction version = nullptr;
    LanguageLibrary::LanguageFunction language = nullptr;
    LanguageLibrary::TextFunction text = nullptr;
};

LibraryEntries FindEntries(void* handle)
{
    LibraryEntries entries;
    entries.version = reinterpret_cast<LanguageLibrary::VersionFunction>(dlsym(handle, LanguageLibrary::kVersionSymbol));
    entries.language = reinterpret_cast<LanguageLibrary::LanguageFunction>(dlsym(handle, LanguageLibrary::kLanguageSymbol));
    entries.text = reinterpret_cast<LanguageLibrary::TextFunction>(dlsym(handle, LanguageLibrary::kTextSymbol));
    if (!entries.version || !entries.language || !entries.text)
        return {};
    return entries;
}

// "abc.so": three characters and ".so".
bool IsLanguageLibraryName(const std::string& name)
{
    return name.size() == 6 && name.compare(3, 3, ".so") == 0;
}

// The library as a found language when it is one made for `version`; the library is
// closed again either way (Load opens the chosen one).
std::optional<LANDLLRES> ExamineLibrary(const std::string& path, const std::string& version)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    std::optional<LANDLLRES> found;
    const LibraryEntries entries = FindEntries(handle);
    if (entries.version) {
        const char* libraryVersion = entries.version();
        if (libraryVersion && version == libraryVersion) {
            const uint32_t id = entries.language();
            found = LANDLLRES{path, id, libraryVersion, LanguageDisplayName(id)};
        }
    }
    dlclose(handle);
    return found;
}

// The files of a folder in name order, so that the scan does not depend on the directory's order.
std::vector<std::string> LanguageLibrariesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (IsLanguageLibraryName(it->path().filename().string()) && it->is_regular_file(error))
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Sets one locale category to the language's locale, trying the usual spellings of the
// UTF-8 variant first; a locale that is not installed leaves the category as it was.
void SetCategory(int category, const std::string& locale)
{
    for (const char* suffix : {".UTF-8", ".utf8", ""}) {
        if (std::setlocale(category, (locale + suffix).c_str()))
            return;
    }
}
} // namespace

void CMultiLanguage::SetDefaultLanguage(uint32_t languageId)
{
    m_default = languageId;
    m_used = languageId;
}

void CMultiLanguage::AddPreference(uint32_t languageId)
{
    m_preferences.push_back(languageId);
}

void CMultiLanguage::Scan(const std::string& executablePath)
{
    m_languages.clear();
    m_languages.push_back({executablePath, m_default, CLIPHARVEST_VERSION_TEXT, LanguageDisplayName(m_default)});
    const std::filesystem::path folder = std::filesystem::path(executablePath).parent_path();
    for (const std::string& path : LanguageLibrariesIn(folder.empty() ? "." : folder)) {
        if (auto found = ExamineLibrary(path, CLIPHARVEST_VERSION_TEXT))
            m_languages.push_back(std::move(*found));
    }
}

const LANDLLRES* CMultiLanguage::Match(uint32_t preference) const
{
    for (const LANDLLRES& language : m_languages) {
        if (language.LanguageId == preference)
            return &language;
    }
    for (const LANDLLRES& language : m_languages) {
        if (PrimaryLanguage(language.LanguageId) == PrimaryLanguage(preference))
            return &language;
    }
    return nullptr;
}

bool CMultiLanguage::LoadLibrary(const LANDLLRES& library)
{
    // Never closed: the string table answers from the library's texts for the process's life.
    void* handle = dlopen(library.Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    const LibraryEntries entries = FindEntries(handle);
    if (!entries.text) {
        dlclose(handle);
        return false;
    }
    m_lookup = entries.text;
    m_used = library.LanguageId;
    return true;
}

uint32_t CMultiLanguage::Load()
{
    m_used = m_default;
    m_lookup = nullptr;
    for (uint32_t preference : m_preferences) {
        if (preference == m_default)
            return m_used;
        const LANDLLRES* match = Match(preference);
        // The executable's own entry (first in the list) stands for the built-in texts.
        const bool own = match && match == &m_languages.front();
        if (match && !own && LoadLibrary(*match))
            return m_used;
        if (own || PrimaryLanguage(preference) == PrimaryLanguage(m_default))
            return m_used;
    }
    return m_used;
}

void CMultiLanguage::Apply()
{
    CStringTable::SetLanguage(m_lookup);
    const std::string locale = LocaleOfLanguage(m_used);
    if (!locale.empty()) {
        SetCategory(LC_TIME, locale);
        SetCategory(LC_MESSAGES, locale);
    }
    // Numbers written to files and read back must not follow the language.
    std::setlocale(LC_NUMERIC, "C");
}

uint32_t LanguageOfLocale(const std::string& localeName)
{
    // "es_ES.UTF-8" and "es_ES@euro" name the language by what comes before "." or "@".
    const std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    for (const KnownLanguage& known : kKnownLanguages) {
        if (name == known.locale)
            return known.id;
    }
    return 0;
}

uint32_t SystemLanguage()
{
    // The order in which the C library chooses the locale of messages.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return LanguageOfLocale(value);
    }
    return 0;
}

std::string LocaleOfLanguage(uint32_t languageId)
{
    for (const KnownLanguage& known : kKnownLanguages) {
        if (known.id == languageId)
            return known.locale;
    }
    return {};
}

std::string LanguageDisplayName(uint32_t languageId)
{
    const std::string locale = LocaleOfLanguage(languageId);
    if (locale.empty())
        return std::to_string(languageId);
    QString name = QLocale(QString::fromLatin1(locale.c_str())).nativeLanguageName();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name.toStdString();
}

std::vector<uint32_t> LanguagePreferences(const char* switchValue, std::optional<uint32_t> stored,
                                          uint32_t system)
{
    std::vector<uint32_t> preferences;
    if (switchValue)
        preferences.push_back(static_cast<uint32_t>(std::atoi(switchValue)));
    else if (stored)
        preferences.push_back(*stored);
    if (system != 0)
        preferences.push_back(system);
    preferences.push_back(1033);
    return preferences;
}
