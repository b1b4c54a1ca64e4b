/*
 * Checks which keys are read for given values of LC_ALL, LC_TIME and LANG, and which of the three
 * wins. Each test builds a LocaleEnvironment and calls LocaleSettingsReader::read() before it goes
 * out of scope. Tests that need a real locale take the first installed one or have localedef
 * compile de_DE.UTF-8. That compile is tried at most once, and when it succeeds LOCPATH stays set
 * for the rest of the process, outside what LocaleEnvironment saves and restores.
 */
#include <services/LocaleSettingsReader.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets the locale variables for one test and puts the old values back.
class LocaleEnvironment {
public:
    // Null unsets a variable, which is not the same as setting it to an empty text.
    LocaleEnvironment(const char* all, const char* time, const char* lang)
    {
        set(0, "LC_ALL", all);
        set(1, "LC_TIME", time);
        set(2, "LANG", lang);
    }
    ~LocaleEnvironment()
    {
        // Variables that were not set before are unset again.
        for (std::size_t i = 0; i < m_names.size(); ++i)
            put(m_names[i], m_old[i] ? m_old[i]->c_str() : nullptr);
    }

private:
    void set(std::size_t i, const char* name, const char* value)
    {
        m_names[i] = name;
        // The text is copied before put() changes the variable, since getenv's pointer may not
        // survive that.
        if (const char* old = std::getenv(name))
            m_old[i] = old;
        put(name, value);
    }

    static void put(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    std::array<const char*, 3> m_names{};
    std::array<std::optional<std::string>, 3> m_old;
};

bool isCName(const std::string& name)
{
    // The search is tied to position 0, so "C." counts only as a prefix, as in C.utf8.
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// An installed locale other than C, as locale -a lists them.
std::optional<std::string> installedLocale()
{
    FILE* list = popen("locale -a 2>/dev/null", "r");
    if (!list)
        return std::nullopt;
    std::optional<std::string> found;
    std::array<char, 256> line{};
    // Ends at the first name that fits or at the end of the list; both ways lead to pclose, which
    // waits for the command.
    while (!found && std::fgets(line.data(), int(line.size()), list)) {
        std::string name(line.data());
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (!name.empty() && !isCName(name))
            found = name;
    }
    pclose(list);
    return found;
}

struct NoKeysCase {
    const char* name;
    const char* all;
    const char* time;
    const char* lang;
};

std::ostream& operator<<(std::ostream& out, const NoKeysCase& c) { return out << c.name; }

class LocaleSettingsReaderNoKeys : public testing::TestWithParam<NoKeysCase> {};

// An empty map is expected, not a set of defaults, both for the C locale in its spellings and for
// a locale that cannot be found.
TEST_P(LocaleSettingsReaderNoKeys, Read)
{
    const LocaleEnvironment environment(GetParam().all, GetParam().time, GetParam().lang);
    EXPECT_TRUE(LocaleSettingsReader::read().empty());
}

INSTANTIATE_TEST_SUITE_P(
    CLocales, LocaleSettingsReaderNoKeys,
    testing::Values(NoKeysCase{"AllC", "C", nullptr, nullptr},
                    NoKeysCase{"AllPosix", "POSIX", nullptr, nullptr},
                    NoKeysCase{"AllCUtf8", "C.UTF-8", nullptr, nullptr},
                    NoKeysCase{"AllCutf8", "C.utf8", nullptr, nullptr},
                    NoKeysCase{"NothingSet", nullptr, nullptr, nullptr},
                    NoKeysCase{"LangC", nullptr, nullptr, "C"},
                    NoKeysCase{"NotInstalled", "xx_YY.UTF-8", nullptr, nullptr},
                    NoKeysCase{"TimeNotInstalled", nullptr, "xx_YY.UTF-8", "C"},
                    NoKeysCase{"LangNotInstalled", nullptr, nullptr, "xx_YY.UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Most test machines have only C installed: compile one locale from the
// C library's sources into a directory of our own and point LOCPATH at it.
std::optional<std::string> compiledLocale()
{
    // The result is kept either way, so after a failure localedef is not run again for the next
    // test.
    static const std::optional<std::string> compiled = [] () -> std::optional<std::string> {
        char pattern[] = "/tmp/voltrun-locales-XXXXXX";
        const char* directory = mkdtemp(pattern);
        if (!directory)
            return std::nullopt;
        const std::string command = std::string("localedef -i de_DE -f UTF-8 ") + directory +
                                    "/de_DE.UTF-8 >/dev/null 2>&1";
        // A static copy, because directory points into pattern, which ends with the lambda, while
        // the exit handler needs the name later. It is made before atexit is called, so the
        // handler runs before it is destroyed.
        static const std::string made = directory;
        std::atexit([] { std::filesystem::remove_all(made); });
        // The handler is already registered here, so the directory goes at exit even when
        // localedef fails.
        if (std::system(command.c_str()) != 0)
            return std::nullopt;
        // setenv copies the text, so the pointer into pattern need not last.
        setenv("LOCPATH", directory, 1);
        return std::string("de_DE.UTF-8");
    }();
    return compiled;
}

class LocaleSettingsReaderInstalled : public testing::Test {
protected:
    void SetUp() override
    {
        m_locale = installedLocale();
        if (!m_locale)
            m_locale = compiledLocale();
        // Skipping here keeps the bodies from running, so they may dereference m_locale.
        if (!m_locale)
            GTEST_SKIP() << "no locale besides C, and localedef could not make one";
    }
    std::optional<std::string> m_locale;
};

TEST(LocaleSettingsReaderGerman, GivesTheLocalesOwnFormats)
{
    const std::optional<std::string> german = compiledLocale();
    if (!german)
        GTEST_SKIP() << "localedef could not make de_DE.UTF-8";
    // LANG says C, so the German formats can come only through LC_TIME.
    const LocaleEnvironment environment(nullptr, german->c_str(), "C");
    const auto keys = LocaleSettingsReader::read();
    // A missing key reads as empty, which differs from what each check expects, so it fails as a
    // plain comparison and at() does not throw.
    EXPECT_EQ(keys.count("sShortDate") ? keys.at("sShortDate") : "", "dd.MM.yyyy");
    EXPECT_EQ(keys.count("sDate") ? keys.at("sDate") : "", ".");
    EXPECT_EQ(keys.count("sTime") ? keys.at("sTime") : "", ":");
    EXPECT_EQ(keys.count("iTime") ? keys.at("iTime") : "", "1");
}

TEST_F(LocaleSettingsReaderInstalled, GivesItsDateFormat)
{
    const LocaleEnvironment environment(m_locale->c_str(), nullptr, nullptr);
    EXPECT_EQ(LocaleSettingsReader::read().count("sShortDate"), 1u) << *m_locale;
}

// In each step the winning variable says the opposite of those it overrides, so a wrong order
// shows as empty against not empty.
TEST_F(LocaleSettingsReaderInstalled, Precedence)
{
    {
        const LocaleEnvironment environment("C", m_locale->c_str(), m_locale->c_str());
        EXPECT_TRUE(LocaleSettingsReader::read().empty());
    }
    {
        const LocaleEnvironment environment(nullptr, m_locale->c_str(), "C");
        EXPECT_FALSE(LocaleSettingsReader::read().empty());
    }
    const LocaleEnvironment environment(nullptr, "C", m_locale->c_str());
    EXPECT_TRUE(LocaleSettingsReader::read().empty());
}

}
