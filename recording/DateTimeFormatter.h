#pragma once

#include "DateTime.h"
#include "RegionalSettings.h"

#include <cstddef>
#include <string>
#include <string_view>

// Renders a date and time of day by a format of letter tokens, quotes and
// separators; the result holds at most 255 characters.
class DateTimeFormatter {
public:
    static std::string format(std::string_view format, const DateTime& value, const RegionalSettings& settings);

private:
    // The settings' formats that tokens render nested, as bits of a chain.
    enum Nested : unsigned { ShortDate = 1, LongDate = 2, ShortTime = 4, LongTime = 8 };

    DateTimeFormatter(const DateTime& value, const RegionalSettings& settings);

    void render(std::string_view format, unsigned chain);
    void renderNested(Nested which, unsigned chain);
    void renderLetters(std::string_view run, char token, bool twelveHour, unsigned chain);
    void renderDay(std::size_t count, unsigned chain);
    void renderMonth(std::size_t count);
    void renderDateAndTime(unsigned chain);
    std::size_t renderAmPm(std::string_view rest);
    std::size_t renderQuoted(std::string_view rest);

    void append(std::string_view text);
    void appendNumber(int number, std::size_t digits);
    bool full() const;
    bool beforeNoon() const { return m_value.hour < 12; }

    const DateTime& m_value;
    const RegionalSettings& m_settings;
    std::string m_result;
    std::size_t m_length = 0;
};
