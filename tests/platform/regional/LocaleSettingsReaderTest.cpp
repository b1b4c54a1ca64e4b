/*
 * Checks the regional keys that are read from the process's locale variables, first by their
 * values and then by the stamps made from them. Each test builds a LocaleEnvironment, calls
 * LocaleSettingsReader::read() while it lives, and leaves it to the destructor to put the
 * variables back. Real locales are either those that locale -a lists or ones localedef compiles
 * into a temporary directory, reached through LOCPATH. The stamp tests pass the keys on to
 * RegionalSettings::fromKeys and Stamp::take. The sweep over the installed locales judges the
 * stamps by what the C library says of each locale, so its expectations do not come from the
 * reader.
 */
#include <regional/LocaleSettingsReader.h>

#include <recording/DateTimeFormatter.h>
#include <recording/RegionalSettings.h>
#include <recording/Stamp.h>
#include <recording/Utf8Text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <langinfo.h>
#include <locale.h>

namespace {

// Sets the locale variables for one test and puts the old values back;
// LOCPATH names a directory of compiled locales, or none.
class LocaleEnvironment {
public:
    // A null argument unsets its variable. Leaving out path therefore hides any LOCPATH the test
    // run was started with, and the C library looks in its default place. The numbers given to
    // set() are slots in m_names and m_old, whose size of 4 must grow with another variable.
    LocaleEnvironment(const char* all, const char* time, const char* lang, const char* path = nullptr)
    {
        set(0, "LC_ALL", all);
        set(1, "LC_TIME", time);
        set(2, "LANG", lang);
        set(3, "LOCPATH", path);
    }
    ~LocaleEnvironment()
    {
        // An empty optional means the variable was not set before, so it is unset again; a
        // variable that was set but empty gets its empty value back.
        for (std::size_t i = 0; i < m_names.size(); ++i)
            put(m_names[i], m_old[i] ? m_old[i]->c_str() : nullptr);
    }

private:
    void set(std::size_t i, const char* name, const char* value)
    {
        // Only the pointer is kept, so the name must outlive the object; the constructor passes
        // literals.
        m_names[i] = name;
        // Copied before put() runs, because getenv points into the environment, and setenv or
        // unsetenv may make that text invalid.
        if (const char* old = std::getenv(name))
            m_old[i] = old;
        put(name, value);
    }

    static void put(const char* name, const char* value)
    {
        // The 1 makes setenv replace a value that is already there; with 0 the shell's own setting
        // would win over the test's.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    std::array<const char*, 4> m_names{};
    std::array<std::optional<std::string>, 4> m_old;
};

// rfind from position 0 can match only at the start, so the last test is for a prefix: C.UTF-8 and
// C.utf8 pass, Cx.UTF-8 does not.
bool isCName(const std::string& name) { return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0; }

// A command's output, line by line.
std::vector<std::string> outputLines(const char* command)
{
    std::vector<std::string> lines;
    // popen goes through the shell, which is what lets callers use quotes and redirections. If it
    // fails the result is empty, just as for a command that prints nothing; the exit status is not
    // looked at.
    FILE* output = popen(command, "r");
    if (!output)
        return lines;
    // fgets takes at most 255 characters at a time, so a longer line comes out as several entries.
    std::array<char, 256> line{};
    while (std::fgets(line.data(), int(line.size()), output)) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        lines.push_back(text);
    }
    pclose(output);
    return lines;
}

// The installed locales other than C, as locale -a lists them.
std::vector<std::string> installedLocales()
{
    std::vector<std::string> names;
    // LOCPATH is removed for this command alone, so the list shows the system's locales and not a
    // directory named by this process. When locale cannot run, its message is dropped and the list
    // is empty, which the tests take as a reason to skip or to compile a locale.
    for (const std::string& name : outputLines("env -u LOCPATH locale -a 2>/dev/null")) {
        if (!name.empty() && !isCName(name))
            names.push_back(name);
    }
    return names;
}

// One setting of the three variables under which read() must give no keys; null stands for an
// unset variable.
struct NoKeysCase {
    const char* name;
    const char* all;
    const char* time;
    const char* lang;
};

// gtest prints a parameter through this operator, so a failure shows the row's name instead of the
// struct's bytes.
std::ostream& operator<<(std::ostream& out, const NoKeysCase& c) { return out << c.name; }

class LocaleSettingsReaderNoKeys : public testing::TestWithParam<NoKeysCase> {};

TEST_P(LocaleSettingsReaderNoKeys, Read)
{
    // No path is given, so LOCPATH is unset and xx_YY.UTF-8 is looked for only where the system
    // keeps its locales.
    const LocaleEnvironment environment(GetParam().all, GetParam().time, GetParam().lang);
    EXPECT_TRUE(LocaleSettingsReader::read().empty());
}

// clang-format off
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
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// Most test machines have only C installed: compile a locale from the C
// library's sources into a directory of our own, for LOCPATH.
const std::string& compiledLocales()
{
    // Made on the first call and kept for the whole process. mkdtemp writes over the six X in
    // place, so the pattern has to be a writable array. When it fails the name is empty, which
    // compiledLocale() checks.
    static const std::string directory = [] {
        char pattern[] = "/tmp/voltrun-locales-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "");
    }();
    // Registered after the name is made, so it runs before the name goes.
    static const int removal = std::atexit([] {
        // With an error code remove_all reports a failure instead of throwing; an exception
        // leaving an exit handler would terminate the process. The handler captures nothing, as
        // atexit takes a plain function, and reaches directory because it is static.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
    (void)removal;
    return directory;
}

std::optional<std::string> compiledLocale(const std::string& source, const std::string& charset)
{
    // The name, such as de_DE.UTF-8, serves twice: as the output directory under
    // compiledLocales(), and as the value for LC_TIME or LC_ALL once LOCPATH names the parent.
    const std::string name = source + "." + charset;
    const std::string command =
        "localedef -i " + source + " -f " + charset + " " + compiledLocales() + "/" + name + " >/dev/null 2>&1";
    // The empty name is tested first, since the output path would otherwise start at the root, as
    // /de_DE.UTF-8. A nonzero status from localedef counts as no locale, and callers skip rather
    // than fail.
    if (compiledLocales().empty() || std::system(command.c_str()) != 0)
        return std::nullopt;
    return name;
}

// Gives its tests one locale other than C. m_path stays empty for an installed one and names the
// directory for a compiled one, so a test must always pass path() along with *m_locale.
class LocaleSettingsReaderInstalled : public testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<std::string> installed = installedLocales();
        if (!installed.empty()) {
            m_locale = installed.front();
            return;
        }
        m_locale = compiledLocale("de_DE", "UTF-8");
        m_path = compiledLocales();
        // A skip in SetUp also keeps the test's body from running, so the bodies can dereference
        // m_locale without a check.
        if (!m_locale)
            GTEST_SKIP() << "no locale besides C, and localedef could not make one";
    }
    // Null, not an empty string, so that LocaleEnvironment unsets LOCPATH instead of setting it to
    // nothing.
    const char* path() const { return m_path.empty() ? nullptr : m_path.c_str(); }

    std::optional<std::string> m_locale;
    std::string m_path;
};

struct CompiledCase {
    const char* name;
    const char* source;
    const char* charset;
    // Only the keys listed here are compared; others that read() gives are not looked at.
    std::map<std::string, std::string> keys;
};

std::ostream& operator<<(std::ostream& out, const CompiledCase& c) { return out << c.name; }

class LocaleSettingsReaderCompiled : public testing::TestWithParam<CompiledCase> {};

// The locale's own formats, in UTF-8 whatever its character set.
TEST_P(LocaleSettingsReaderCompiled, GivesTheLocalesOwnFormats)
{
    const std::optional<std::string> locale = compiledLocale(GetParam().source, GetParam().charset);
    if (!locale)
        GTEST_SKIP() << "localedef could not make " << GetParam().source << "." << GetParam().charset;
    // The locale goes into LC_TIME while LANG says C, so the formats can come only from the time
    // category; LC_ALL has to be unset, as it would override both.
    const LocaleEnvironment environment(nullptr, locale->c_str(), "C", compiledLocales().c_str());
    const auto keys = LocaleSettingsReader::read();
    // A missing key turns into "(missing)", so it cannot pass for an empty value: German expects
    // s1159 to be present and empty.
    for (const auto& [key, value] : GetParam().keys)
        EXPECT_EQ(keys.count(key) ? keys.at(key) : "(missing)", value) << key;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleSettingsReaderCompiled,
    testing::Values(CompiledCase{"German", "de_DE", "UTF-8",
                                 {{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sTime", ":"},
                                  {"iTime", "1"}, {"s1159", ""}}},
                    CompiledCase{"JapaneseEucJp", "ja_JP", "EUC-JP",
                                 {{"sShortDate", "yyyy年MM月dd日"}, {"s1159", "午前"},
                                  {"s2359", "午後"}, {"iTime", "1"}}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(LocaleSettingsReaderInstalled, GivesItsDateFormat)
{
    // Which locale this is depends on the machine, so only the key's presence is checked, not its
    // value.
    const LocaleEnvironment environment(m_locale->c_str(), nullptr, nullptr, path());
    EXPECT_EQ(LocaleSettingsReader::read().count("sShortDate"), 1u) << *m_locale;
}

// LC_ALL goes before LC_TIME, and LC_TIME before LANG. In each step the variable that should win
// says the opposite of the ones below it, so reading the wrong one turns an empty result into a
// full one, or the reverse.
TEST_F(LocaleSettingsReaderInstalled, Precedence)
{
    {
        const LocaleEnvironment environment("C", m_locale->c_str(), m_locale->c_str(), path());
        EXPECT_TRUE(LocaleSettingsReader::read().empty());
    }
    {
        const LocaleEnvironment environment(nullptr, m_locale->c_str(), "C", path());
        EXPECT_FALSE(LocaleSettingsReader::read().empty());
    }
    const LocaleEnvironment environment(nullptr, "C", m_locale->c_str(), path());
    EXPECT_TRUE(LocaleSettingsReader::read().empty());
}

// Today's date as date gives it in numbers.
std::optional<DateTime> today()
{
    const std::vector<std::string> lines = outputLines("date '+%Y %m %d'");
    DateTime date;
    // %d reads decimal digits with or without leading zeros: "2026 01 09" gives 2026, 1 and 9.
    // Anything but one line with three numbers counts as no date.
    if (lines.size() != 1 || std::sscanf(lines[0].c_str(), "%d %d %d", &date.year, &date.month, &date.day) != 3)
        return std::nullopt;
    return date;
}

// The formatter's English names; the long ones begin with the short ones.
std::vector<std::string> englishNames()
{
    const RegionalSettings settings;
    std::vector<std::string> names;
    // Seven days in a row give each weekday once, from Sunday the 7th to Saturday the 13th.
    for (int day = 7; day <= 13; ++day) // 7 January 2001 was a Sunday
        names.push_back(DateTimeFormatter::format("ddd", {2001, 1, day}, settings));
    for (int month = 1; month <= 12; ++month)
        names.push_back(DateTimeFormatter::format("mmm", {2001, month, 1}, settings));
    return names;
}

// The locale's marker as the settings keep it, taken from the C library's
// wide-character copy rather than by the reader's conversion.
std::string marker(const std::string& locale, nl_item item)
{
    // The handle covers the time category alone and leaves the process's own locale as it is. A
    // locale that cannot be opened gives an empty marker.
    const locale_t time = newlocale(LC_TIME_MASK, locale.c_str(), locale_t(0));
    std::string utf8;
    if (!time)
        return utf8;
    // For the wide items nl_langinfo_l returns a pointer to wide characters under the type char*,
    // hence the cast. The text belongs to the locale, so it has to be read before freelocale.
    for (auto c = reinterpret_cast<const wchar_t*>(nl_langinfo_l(item, time)); *c; ++c)
        Utf8Text::append(utf8, char32_t(*c));
    freelocale(time);
    return Utf8Text::cut(utf8, 7);
}

// Day, month and year, each once, as the date's only numbers.
bool holdsDate(const std::string& date, const DateTime& day)
{
    // Both lists are sorted before they are compared, because locales differ in order: 23.12.2026
    // and 2026-12-23 both become 12, 23, 2026. One number too many makes the lists differ.
    std::vector<int> numbers;
    for (std::size_t i = 0; i < date.size(); ++i) {
        // Bytes of characters beyond ASCII, such as those of 年, lie outside '0' to '9' and only
        // separate numbers.
        if (date[i] >= '0' && date[i] <= '9') {
            const std::size_t end = date.find_first_not_of("0123456789", i);
            numbers.push_back(std::stoi(date.substr(i, end - i)));
            // The character at end is no digit, so the loop's own step may pass over it. When the
            // digits run to the end of the text, i moves to its size and the loop stops.
            i = end == std::string::npos ? date.size() : end;
        }
    }
    std::sort(numbers.begin(), numbers.end());
    // The year may be written in full or with two digits: 2026 is tried as 2026 and then as 26.
    for (const int year : {day.year, day.year % 100}) {
        std::vector<int> expected = {day.day, day.month, year};
        std::sort(expected.begin(), expected.end());
        if (numbers == expected)
            return true;
    }
    return false;
}

// A stamp's marker, after the seconds (55) or before the hour, and the
// blank that joins it on.
struct TimeMarker {
    std::string text;
    // True only together with a text that is not empty.
    bool first = false;
};

TimeMarker markerOf(const std::string& stamp)
{
    // The time starts after the two blanks that part it from the date: "23/12/26  மாலை 01:27:55"
    // leaves "மாலை 01:27:55".
    const std::string time = stamp.substr(stamp.find("  ") + 2);
    // Only the seconds are 55 in these stamps, so a time that does not end in 55 has its marker
    // behind: "01:27:55 PM" leaves " PM", and without its blank "PM".
    if (!time.ends_with("55")) {
        const std::string rest = time.substr(time.rfind("55") + 2);
        return {rest.starts_with(' ') ? rest.substr(1) : rest, false};
    }
    // What stands before the first digit is the marker. "13:27:55" has nothing there, which gives
    // an empty text and first false.
    std::string before = time.substr(0, time.find_first_of("0123456789"));
    if (before.ends_with(' '))
        before.pop_back();
    return {before, !before.empty()};
}

// The first conversion of a strftime format among those given, or 0.
char firstConversion(std::string_view format, std::string_view among)
{
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        std::size_t j = i + 1;
        // Flags and the modifiers E and O stand between the percent sign and its letter: for "%-d"
        // and "%Od" the letter is d.
        while (j < format.size() && std::string_view("-_0^#EO").find(format[j]) != std::string_view::npos)
            ++j;
        if (j < format.size() && among.find(format[j]) != std::string_view::npos)
            return format[j];
        // Goes on after the letter even when it was not asked for, so in "%%d" the second percent
        // sign starts nothing and the d is plain text.
        i = j;
    }
    return 0;
}

// What the locale's own date and time formats say, as they are written.
struct LocaleFormats {
    bool yearFirst = false;
    bool markerFirst = false;
    std::string ownDate;
};

// A locale that cannot be opened gives both flags false and an empty date.
LocaleFormats formatsOf(const std::string& locale, const DateTime& day)
{
    LocaleFormats formats;
    const locale_t time = newlocale(LC_TIME_MASK, locale.c_str(), locale_t(0));
    if (!time)
        return formats;
    const std::string date = nl_langinfo_l(D_FMT, time);
    // The first day, month or year conversion tells the order: "%d.%m.%Y" gives d, "%Y年%m月%d日"
    // gives Y. F belongs to the years because it stands for %Y-%m-%d.
    const char first = firstConversion(date, "deymbBhYCF");
    formats.yearFirst = first == 'y' || first == 'Y' || first == 'C' || first == 'F';
    // Whichever comes first, marker or hour, decides: "%p %I:%M:%S" gives p, "%H:%M:%S" gives H. A
    // format with neither gives 0, which counts as not first.
    const char markerOrHour = firstConversion(nl_langinfo_l(T_FMT, time), "pPIlHk");
    formats.markerFirst = markerOrHour == 'p' || markerOrHour == 'P';
    // tm counts years from 1900 and months from 0, so December 2026 is 126 and 11.
    std::tm tm{};
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day;
    // In digits 0 to 9, as the stamps have them (%Oy is fa_IR's own).
    std::string westernDigits;
    // Leaves out an O or E only right after a percent sign: "%Oy/%Om" becomes "%y/%m", while the
    // same letters in plain text stay.
    for (std::size_t i = 0; i < date.size(); ++i) {
        if (!(i > 0 && date[i - 1] == '%' && (date[i] == 'O' || date[i] == 'E')))
            westernDigits += date[i];
    }
    std::array<char, 256> text{};
    // strftime_l returns the length without the terminator, or 0 when the text does not fit, which
    // leaves ownDate empty.
    formats.ownDate.assign(text.data(), strftime_l(text.data(), text.size(), westernDigits.c_str(), &tm, time));
    freelocale(time);
    return formats;
}

struct LocaleStamps {
    std::string locale, morning, afternoon;
};

// What is wrong with a locale's stamps at 1:27:55 and 13:27:55 today, or
// nothing.
std::string fault(const LocaleStamps& s, const DateTime& day, const std::vector<std::string>& names)
{
    // The checks go in order and the first that fails is returned. Later ones rely on this: the
    // gap found here is used again to look at the hour.
    const std::size_t gap = s.afternoon.find("  ");
    const std::string date = s.afternoon.substr(0, gap);
    if (gap == std::string::npos || !holdsDate(date, day))
        return "not today's day, month and year";
    // Counted in characters: 2026年12月23日 has 11 of them but takes 17 bytes, and a count of bytes
    // would turn it down.
    if (Utf8Text::length(date) > 15)
        return "date over 15 characters";
    for (const std::string& name : names) {
        const bool found = s.morning.find(name) != std::string::npos || s.afternoon.find(name) != std::string::npos;
        if (found && !s.locale.starts_with("en_"))
            return "English name " + name;
    }
    const LocaleFormats own = formatsOf(s.locale, day);
    // 26/12/23 reads as 26 December 2023, unless the locale writes it so.
    if (own.yearFirst && !date.starts_with(std::to_string(day.year)) && date != own.ownDate)
        return "year first without its four digits";
    const TimeMarker am = markerOf(s.morning);
    const TimeMarker pm = markerOf(s.afternoon);
    // Without markers the clock must show 13; with 01 the morning and the afternoon would read
    // alike.
    if (am.text.empty() && pm.text.empty())
        return s.afternoon.compare(gap + 2, 2, "13") == 0 ? "" : "12-hour clock without markers";
    // Two equal markers are a fault even when the locale has them so, since they would not tell
    // 1:27:55 from 13:27:55.
    if (am.text != marker(s.locale, _NL_WAM_STR) || pm.text != marker(s.locale, _NL_WPM_STR) || am.text == pm.text)
        return "markers not the locale's own";
    if (am.first != own.markerFirst || pm.first != own.markerFirst)
        return own.markerFirst ? "marker after the time, the locale's before"
                               : "marker before the time, the locale's after";
    return {};
}

struct EdgeCase {
    const char* name;
    // Has to match a line of locale -a letter for letter, which is why zh_HK and zh_HK.utf8 have
    // rows of their own.
    const char* locale;
    const char* stamp;
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& c) { return out << c.name; }

class LocaleSettingsReaderEdges : public testing::TestWithParam<EdgeCase> {};

// The locales that put the marker before the time, and those whose date
// is too long as written and puts the year first; 23 December 2026 at
// 13:27:55.
TEST_P(LocaleSettingsReaderEdges, Stamp)
{
    const std::vector<std::string> locales = installedLocales();
    // Looked up beforehand, because a locale that is not installed gives no keys, and the test
    // would then fail on the stamp instead of being skipped.
    if (std::find(locales.begin(), locales.end(), GetParam().locale) == locales.end())
        GTEST_SKIP() << GetParam().locale << " is not installed";
    const LocaleEnvironment environment(GetParam().locale, nullptr, nullptr);
    const RegionalSettings settings = RegionalSettings::fromKeys(LocaleSettingsReader::read());
    EXPECT_EQ(Stamp::take({2026, 12, 23, 13, 27, 55}, settings), GetParam().stamp);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleSettingsReaderEdges,
    testing::Values(EdgeCase{"Tamil", "ta_IN", "23/12/26  மாலை 01:27:55"},
                    EdgeCase{"Telugu", "te_IN", "23-12-26  సా. 01.27.55"},
                    EdgeCase{"HongKongBig5HkScs", "zh_HK", "2026年12月23日  下午 01:27:55"},
                    EdgeCase{"HongKong", "zh_HK.utf8", "2026年12月23日  下午 01:27:55"},
                    EdgeCase{"TibetanChina", "bo_CN", "2026/12/23  13:27:55"},
                    EdgeCase{"TibetanIndia", "bo_IN", "2026/12/23  13:27:55"},
                    EdgeCase{"Dzongkha", "dz_BT", "2026/12/23  13:27:55"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// Every installed locale gives stamps that hold today's date in numbers
// within 15 characters, a year that comes first in four digits unless the
// locale writes it otherwise, no English names outside English, and the
// locale's own markers where the locale puts them, or a 24-hour clock.
TEST(LocaleSettingsReaderAllLocales, StampsReadRight)
{
    const std::vector<std::string> locales = installedLocales();
    // Read once before the loop, so all the locales are held to the same day.
    const std::optional<DateTime> day = today();
    if (locales.empty() || !day)
        GTEST_SKIP() << "no locale besides C, or no date";
    const std::vector<std::string> english = englishNames();
    // Collected rather than asserted one by one, so a single run names all the locales that are
    // wrong.
    std::string failures;
    for (const std::string& locale : locales) {
        // Lives for one turn, so the next locale starts from the original variables. It unsets
        // LOCPATH as well, in keeping with how the list was made.
        const LocaleEnvironment environment(locale.c_str(), nullptr, nullptr);
        const RegionalSettings settings = RegionalSettings::fromKeys(LocaleSettingsReader::read());
        // Hours 1 and 13 look the same on a 12-hour clock, so with equal minutes and seconds only
        // the marker can tell the two stamps apart.
        const DateTime morning{day->year, day->month, day->day, 1, 27, 55};
        const DateTime afternoon{day->year, day->month, day->day, 13, 27, 55};
        const LocaleStamps stamps{locale, Stamp::take(morning, settings), Stamp::take(afternoon, settings)};
        const std::string wrong = fault(stamps, *day, english);
        if (!wrong.empty())
            failures += locale + ": " + wrong + ": \"" + stamps.morning + "\", \"" + stamps.afternoon + "\"\n";
    }
    EXPECT_TRUE(failures.empty()) << "of " << locales.size() << " locales:\n" << failures;
}

}
