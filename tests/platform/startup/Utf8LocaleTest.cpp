/*
 * Checks that Utf8Locale::apply() changes the environment so that a program taking its locale from
 * there gets UTF-8 characters, while time and number formats stay as they were. Each row is set up
 * by LocaleEnvironment, then apply() runs, and only then does setlocale() read the variables as Qt
 * would. The environment and the C locale belong to the process, so the guard restores both at the
 * end of a row.
 */
#include <startup/Utf8Locale.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <map>
#include <optional>
#include <string>

namespace {

const char* const localeVariables[] = {
    "LANG",        "LC_ALL",   "LC_CTYPE", "LC_TIME",    "LC_NUMERIC",   "LC_MESSAGES",    "LC_COLLATE",
    "LC_MONETARY", "LC_PAPER", "LC_NAME",  "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

// Sets the locale variables of a row, none other, and puts the test's own
// back afterwards.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const std::map<std::string, std::string>& variables)
    {
        for (const char* name : localeVariables) {
            // The value is copied into a string before unsetenv(), as the pointer from getenv()
            // need not outlive the change.
            if (const char* value = std::getenv(name))
                m_saved[name] = value;
            unsetenv(name);
        }
        for (const auto& [name, value] : variables)
            setenv(name.c_str(), value.c_str(), 1);
    }

    ~LocaleEnvironment()
    {
        // Clears everything first, because apply() may have set a variable that was not there
        // before and so is not among the saved ones.
        for (const char* name : localeVariables)
            unsetenv(name);
        for (const auto& [name, value] : m_saved)
            setenv(name.c_str(), value.c_str(), 1);
        // The test body has switched the process to the row's locale; "C" is what a program starts
        // with.
        std::setlocale(LC_ALL, "C");
    }

private:
    std::map<std::string, std::string> m_saved;
};

std::optional<std::string> variable(const char* name)
{
    // Keeps a variable that is unset apart from one set to an empty string.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string categoryName(int category)
{
    // A null locale only asks for the current name and changes nothing.
    const char* name = std::setlocale(category, nullptr);
    return name ? name : "";
}

struct LocaleCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> ctype; // LC_CTYPE afterwards; none where it was left alone
    std::string time;                 // what the environment gives, before and after
    std::string numeric;
};

void PrintTo(const LocaleCase& row, std::ostream* out) { *out << row.name; }

class Utf8LocaleTable : public testing::TestWithParam<LocaleCase> {};

// What Qt does on start-up: the environment's locale, then a look at its
// character set, which must be UTF-8 with nothing else changed.
TEST_P(Utf8LocaleTable, GivesQtUtf8AndKeepsTheOtherCategories)
{
    const LocaleCase& row = GetParam();
    // Must be a named object: a temporary would restore the environment before apply() ran.
    const LocaleEnvironment environment(row.environment);
    Utf8Locale::apply();
    EXPECT_EQ(variable("LC_CTYPE"), row.ctype);
    ASSERT_TRUE(std::setlocale(LC_ALL, ""));
    // LC_ALL outranks LC_CTYPE, so in the rows that set LC_ALL to a locale without UTF-8, setting
    // LC_CTYPE alone would not pass here.
    EXPECT_STRCASEEQ(nl_langinfo(CODESET), "UTF-8");
    EXPECT_EQ(categoryName(LC_TIME), row.time);
    EXPECT_EQ(categoryName(LC_NUMERIC), row.numeric);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Utf8LocaleTable, testing::Values(
    LocaleCase{"cEverywhere", {{"LC_ALL", "C"}}, "C.UTF-8", "C", "C"},
    LocaleCase{"posix", {{"LANG", "POSIX"}}, "C.UTF-8", "C", "C"},
    LocaleCase{"utf8Already", {{"LANG", "C.UTF-8"}}, std::nullopt, "C.UTF-8", "C.UTF-8"},
    LocaleCase{"italianUtf8Already", {{"LANG", "it_IT.UTF-8"}}, std::nullopt, "it_IT.UTF-8", "it_IT.UTF-8"},
    LocaleCase{"italianLatin1", {{"LC_ALL", "it_IT"}}, "it_IT.UTF-8", "it_IT", "it_IT"},
    LocaleCase{"euroVariant", {{"LC_ALL", "de_DE@euro"}}, "de_DE.UTF-8", "de_DE@euro", "de_DE@euro"},
    LocaleCase{"timeOfItsOwn", {{"LANG", "C"}, {"LC_TIME", "it_IT.UTF-8"}}, "C.UTF-8", "it_IT.UTF-8", "C"},
    LocaleCase{"allOverCtype", {{"LC_ALL", "C"}, {"LC_CTYPE", "it_IT.UTF-8"}}, "C.UTF-8", "C", "C"},
    LocaleCase{"notInstalled", {{"LANG", "xx_XX.ISO-8859-1"}}, "C.UTF-8", "C", "C"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

}
