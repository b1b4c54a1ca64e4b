#pragma once

// One reading of the local clock, or a date or time of day to render.
struct DateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};
