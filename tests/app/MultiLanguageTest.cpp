/*
 * Tests how the program chooses its language. CProgramFolder fills a temporary folder with copied
 * language libraries, and Choose passes it through CMultiLanguage in order: default language,
 * preferences, Scan, Load, Apply. CStringTable::Load then shows which texts are active, falling
 * back to Spanish for ids a language lacks. TearDown resets the string table's language and the C
 * locale, which are process-wide, so no case leaks into the next. Further tests check the
 * preference order, mapping locale names to ids, the environment variables read, and that Apply
 * changes day names but leaves numbers written with a period.
 */
#include "app/core/MultiLanguage.h"
#include "app/core/ProductVersion.h"
#include "app/core/StringTable.h"
#include "resources/LanguageLibrary.h"
#include "resources/SpanishStrings.h"
#include "resources/StringIds.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <dlfcn.h>
#include <filesystem>

namespace {
// A folder standing for the program's own: the libraries a case puts there, under the names
// it gives them, beside an executable path.
class CProgramFolder {
public:
    void Add(const char* libraryPath, const std::string& name) const
    {
        // copy_file without options fails if the target already exists, so each name can be added
        // only once per folder.
        std::filesystem::copy_file(libraryPath, m_folder.File(name));
    }
    // The executable need not exist; Scan looks in its folder, and the own language's entry uses
    // this path.
    std::string Executable() const { return m_folder.File("clipharvest"); }
    const CTempDir& Folder() const { return m_folder; }

private:
    CTempDir m_folder;
};

// Picks a language from the folder and makes it the program's texts.
uint32_t Choose(const CProgramFolder& program, const std::vector<uint32_t>& preferences)
{
    CMultiLanguage languages;
    // 3082 is the language of the built-in texts, which Load keeps when no preference finds a
    // library.
    languages.SetDefaultLanguage(CMultiLanguage::kSpanishSpain);
    for (uint32_t preference : preferences)
        languages.AddPreference(preference);
    languages.Scan(program.Executable());
    // Load returns the language actually used, e.g. {1036, 1033} yields 1033 because no library
    // answers French.
    const uint32_t used = languages.Load();
    languages.Apply();
    return used;
}

class MultiLanguageTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Without these resets, a language or numeric locale left by one test would change the
        // expected texts of the next.
        CStringTable::SetLanguage(nullptr);
        std::setlocale(LC_ALL, "C");
    }
};

struct SelectionCase {
    const char* name;
    bool english;      // enu.so of this version present
    bool otherVersion; // English texts made for another version present, as "eng.so"
    std::vector<uint32_t> preferences;
    uint32_t expected;
    const char* stopped; // the text of the state "stopped" afterwards
};

TEST_F(MultiLanguageTest, PreferencesChooseByLanguageThenPrimaryLanguage)
{
    // Going by the rows, 2057 has no library but reaches enu.so through its primary language
    // English, giving 1033. 1034 shares Spanish with the own 3082, so the own texts win even
    // though 1033 follows it.
    const SelectionCase cases[] = {
        {"British English falls to the American library", true, false, {2057, 1033, 1033}, 1033, "Stopped"},
        {"British English alone takes the American library", true, false, {2057, 3082}, 1033, "Stopped"},
        {"Spanish of another region keeps the own texts", true, false, {1034, 1033}, 3082, "Detenido"},
        {"the own language stops the search", true, false, {3082, 1033}, 3082, "Detenido"},
        {"a language without library passes to the next", true, false, {1036, 1033}, 1033, "Stopped"},
        {"no library at all keeps the own texts", false, false, {2057, 1033}, 3082, "Detenido"},
        {"a library of another version is not used", false, true, {1033}, 3082, "Detenido"},
        {"the library of this version is used beside one of another", true, true, {1033}, 1033, "Stopped"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per row, so libraries added for an earlier row are gone.
        CProgramFolder program;
        if (c.english)
            program.Add(ENGLISH_LIBRARY_PATH, "enu.so");
        if (c.otherVersion)
            program.Add(OTHER_VERSION_LIBRARY_PATH, "eng.so");
        EXPECT_EQ(Choose(program, c.preferences), c.expected);
        EXPECT_EQ(CStringTable::Load(StringId::StateStopped), c.stopped);
    }
}

TEST_F(MultiLanguageTest, ScanListsOnlyLanguageLibrariesOfThisVersion)
{
    CProgramFolder program;
    program.Add(ENGLISH_LIBRARY_PATH, "enu.so");
    program.Add(OTHER_VERSION_LIBRARY_PATH, "old.so");
    // Scan only takes three-character names of this version's language libraries, so engl.so,
    // old.so and the non-library xyz.so all drop out.
    program.Add(ENGLISH_LIBRARY_PATH, "engl.so"); // not three characters
    program.Folder().Write("xyz.so", "not a library");
    CMultiLanguage languages;
    languages.Scan(program.Executable());
    const auto& found = languages.Languages();
    ASSERT_EQ(found.size(), 2u);
    // The own language is listed first and has no library; its path is the executable itself.
    EXPECT_EQ(found[0].Path, program.Executable());
    EXPECT_EQ(found[0].LanguageId, 3082u);
    EXPECT_EQ(found[0].DisplayName, "Español de España");
    EXPECT_EQ(found[1].Path, program.Folder().File("enu.so"));
    EXPECT_EQ(found[1].LanguageId, 1033u);
    EXPECT_EQ(found[1].Version, CLIPHARVEST_VERSION_TEXT);
    EXPECT_EQ(found[1].DisplayName, "American English");
}

TEST_F(MultiLanguageTest, ChoosingTheOwnLanguageAgainReturnsToSpanish)
{
    CProgramFolder program;
    program.Add(ENGLISH_LIBRARY_PATH, "enu.so");
    ASSERT_EQ(Choose(program, {1033}), 1033u);
    ASSERT_EQ(CStringTable::Load(StringId::StateEmpty), "Empty");
    EXPECT_EQ(Choose(program, {3082}), 3082u);
    EXPECT_EQ(CStringTable::Load(StringId::StateEmpty), "Vacio");
}

TEST_F(MultiLanguageTest, IdsALanguageLacksComeFromSpanish)
{
    // The function maps an id to its text, with nullptr for ids the language lacks.
    CStringTable::SetLanguage([](uint32_t id) -> const char* { return id == StringId::StateStopped ? "Stopped" : nullptr; });
    EXPECT_EQ(CStringTable::Load(StringId::StateStopped), "Stopped");
    EXPECT_EQ(CStringTable::Load(StringId::StateWrongPassword), "Contraseña incorrecta.");
}

// The printf conversions of a text in order, flags and widths left out ("%d%%" gives "d%").
std::string Conversions(const char* text)
{
    std::string conversions;
    // Each search starts one past the last conversion character. For "%d%%", the first '%' is
    // followed by 'd', then the search from the next character finds the second '%', whose
    // conversion is the third character '%', giving "d%".
    for (const char* p = std::strchr(text, '%'); p; p = std::strchr(p + 1, '%')) {
        p += std::strspn(p + 1, "-+ #0123456789.") + 1;
        // A lone '%' at the end ends the loop instead of reading past the terminator.
        if (!*p)
            break;
        conversions += *p;
    }
    return conversions;
}

TEST_F(MultiLanguageTest, EnglishLibraryTranslatesEveryIdWithTheSameConversions)
{
    // Opens the library directly by its build path, without Scan, to test its exported functions.
    void* handle = dlopen(ENGLISH_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto version = reinterpret_cast<LanguageLibrary::VersionFunction>(dlsym(handle, LanguageLibrary::kVersionSymbol));
    auto language = reinterpret_cast<LanguageLibrary::LanguageFunction>(dlsym(handle, LanguageLibrary::kLanguageSymbol));
    auto text = reinterpret_cast<LanguageLibrary::TextFunction>(dlsym(handle, LanguageLibrary::kTextSymbol));
    ASSERT_TRUE(version && language && text);
    EXPECT_STREQ(version(), CLIPHARVEST_VERSION_TEXT);
    EXPECT_EQ(language(), 1033u);
    // Matching conversions keep the format arguments valid whichever language supplies the text.
    for (const StringEntry& spanish : SpanishStrings()) {
        SCOPED_TRACE(spanish.id);
        const char* english = text(spanish.id);
        ASSERT_NE(english, nullptr);
        EXPECT_NE(*english, '\0');
        EXPECT_EQ(Conversions(english), Conversions(spanish.text));
    }
    // An id outside the table must give nullptr, so the string table can fall back to Spanish.
    EXPECT_EQ(text(999999), nullptr);
    dlclose(handle);
}

TEST(LanguagePreferencesTest, SwitchOverStoredThenSystemThenEnglish)
{
    struct Case {
        const char* switchValue;
        std::optional<uint32_t> stored;
        uint32_t system;
        std::vector<uint32_t> expected;
    };
    // As the rows show, a switch value replaces the stored one, the system language follows, and
    // 1033 is always appended even if already present. A system value of 0 is left out, so the
    // third row gives just {1033}.
    const Case cases[] = {
        {"1033", 3082, 2057, {1033, 2057, 1033}},
        {nullptr, 3082, 2057, {3082, 2057, 1033}},
        {nullptr, std::nullopt, 0, {1033}},
        {"2057", std::nullopt, 0, {2057, 1033}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switchValue ? c.switchValue : "no switch");
        EXPECT_EQ(LanguagePreferences(c.switchValue, c.stored, c.system), c.expected);
    }
}

TEST_F(MultiLanguageTest, LanguageSwitchSelectsEnglishOverStoredSpanish)
{
    CProgramFolder program;
    program.Add(ENGLISH_LIBRARY_PATH, "enu.so");
    EXPECT_EQ(Choose(program, LanguagePreferences("1033", 3082u, 0)), 1033u);
    EXPECT_EQ(CStringTable::Load(StringId::StateWrongPassword), "Wrong password.");
}

TEST(SystemLanguageTest, LocaleNamesByTheCLibrarysOrder)
{
    // Region and modifier count: en_US and en_GB differ, "@euro" is ignored, and unknown
    // languages, "C" and "" map to 0.
    const std::pair<const char*, uint32_t> names[] = {
        {"en_US.UTF-8", 1033}, {"en_GB", 2057}, {"es_ES@euro", 3082},
        {"fr_FR.UTF-8", 0},    {"C", 0},        {"", 0},
    };
    for (const auto& [name, id] : names)
        EXPECT_EQ(LanguageOfLocale(name), id) << name;

    struct Environment {
        const char* all;
        const char* messages;
        const char* lang;
        uint32_t expected;
    };
    // LC_ALL is read before LC_MESSAGES, then LANG; the second row shows an empty LC_ALL is passed
    // over like an unset one.
    const Environment environments[] = {
        {"en_US.UTF-8", "en_GB.UTF-8", "es_ES.UTF-8", 1033},
        {"", "en_GB.UTF-8", "es_ES.UTF-8", 2057},
        {nullptr, nullptr, "es_ES.UTF-8", 3082},
        {nullptr, nullptr, nullptr, 0},
    };
    // getenv's pointers may be invalidated by setenv, so the values are copied into strings before
    // anything changes.
    const std::pair<const char*, const char*> saved[] = {
        {"LC_ALL", std::getenv("LC_ALL")}, {"LC_MESSAGES", std::getenv("LC_MESSAGES")}, {"LANG", std::getenv("LANG")}};
    std::vector<std::pair<std::string, std::optional<std::string>>> restore;
    for (const auto& [variable, value] : saved)
        restore.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
    const auto set = [](const char* variable, const char* value) {
        value ? setenv(variable, value, 1) : unsetenv(variable);
    };
    for (const Environment& e : environments) {
        set("LC_ALL", e.all);
        set("LC_MESSAGES", e.messages);
        set("LANG", e.lang);
        EXPECT_EQ(SystemLanguage(), e.expected) << (e.lang ? e.lang : "none");
    }
    // Puts back the outside environment, unsetting the variables that were unset at the start.
    for (const auto& [variable, value] : restore)
        set(variable.c_str(), value ? value->c_str() : nullptr);
}

// The full name of the weekday of Monday 1 January 2024 in the current time locale.
std::string MondayName()
{
    std::tm monday{};
    // tm_year counts from 1900, so 124 is 2024; "%A" takes the weekday from tm_wday, set to 1 for
    // Monday.
    monday.tm_year = 124;
    monday.tm_mday = 1;
    monday.tm_wday = 1;
    char name[64] = {};
    std::strftime(name, sizeof name, "%A", &monday);
    return name;
}

TEST_F(MultiLanguageTest, ApplyFollowsTheLanguageForTimesButNotForNumbers)
{
    // The process may start in a locale that writes "1,5" (as Qt's start-up takes it from
    // the environment); the language must not leave numbers that way.
    locale_t english = newlocale(LC_ALL_MASK, "en_US.UTF-8", nullptr);
    // The locale is opened only to check that it is installed, then freed.
    if (english)
        freelocale(english);
    // A Spanish LC_NUMERIC writes 1.5 as "1,5"; this sets up the start-up state the test must
    // undo.
    if (!english || !std::setlocale(LC_NUMERIC, "es_ES.UTF-8"))
        GTEST_SKIP() << "the locales es_ES.UTF-8 and en_US.UTF-8 are not installed";
    CProgramFolder program;
    program.Add(ENGLISH_LIBRARY_PATH, "enu.so");
    char number[16];
    ASSERT_EQ(Choose(program, {3082}), 3082u);
    // Still "1.5" after Apply, while the weekday name turns Spanish, so Apply changes the time
    // locale but not the numeric one.
    std::snprintf(number, sizeof number, "%.1f", 1.5);
    EXPECT_STREQ(number, "1.5");
    EXPECT_EQ(MondayName(), "lunes");
    ASSERT_EQ(Choose(program, {1033}), 1033u);
    std::snprintf(number, sizeof number, "%.1f", 1.5);
    EXPECT_STREQ(number, "1.5");
    EXPECT_EQ(MondayName(), "Monday");
}
} // namespace
