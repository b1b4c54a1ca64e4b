#pragma once

#include <map>
#include <string>
#include <vector>

// Turns a C library locale's date and time formats (strftime style) into
// the intl keys that RegionalSettings reads.
class LocaleKeys {
public:
    // D_FMT, T_FMT, T_FMT_AMPM, AM_STR and PM_STR, as UTF-8.
    struct LangInfo {
        std::string dateFormat, timeFormat, timeFormat12, am, pm;
    };
    static std::map<std::string, std::string> fromLangInfo(const LangInfo& info);

private:
    // A literal stretch of text (conversion 0) or one conversion with its flag.
    struct Piece {
        char conversion = 0;
        char flag = 0;
        std::string text;
    };
    using Pieces = std::vector<Piece>;

    static Pieces parse(const std::string& format, const LangInfo& info, int depth = 0);
    static std::string shortDate(const Pieces& date);
    static Pieces dateOnly(const Pieces& date);
    static bool fitsAsWritten(const Pieces& date);
    static Pieces numbersOnly(const Pieces& date);
    static std::string longDate(const Pieces& date);
    static std::string firstSeparator(const Pieces& pieces);
    static void addTimeKeys(const Pieces& time, std::map<std::string, std::string>& keys);
};
