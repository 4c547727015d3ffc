/*
 * Converts between host times, broken-down UTC records and text. Both directions go through whole
 * days since 1970-01-01 plus the seconds into that day, shifted by GSTimeEpochUnixSeconds. The
 * civil-date helpers count in 400-year eras of 146097 days, with years starting in March, so the
 * leap day falls at a year's end. Only building a time from a record validates its fields.
 */
#include "GSRoot/Time.hpp"

#include <chrono>
#include <cstdio>
#include <limits>

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
    // Counting from March, y drops by one for January and February. E.g. 1970-01-01 gives y 1969,
    // era 4, year of era 369 and day of year 306, which yields 719468 - 719468 = 0.
    y -= m <= 2;
    const Int64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<Int64>(doe) - 719468;
}

void CivilFromDays(Int64 z, Int64& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Floors the era for negative day counts, so days before 0000-03-01 still map into 0..146096
    // within their era.
    const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<Int64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

} // namespace

GSErrCode TIGetGSTime(const GSTimeRecord* record, GSTime* result, int) {
    if (record == nullptr || result == nullptr)
        return Error;
    const GSTimeRecord& r = *record;
    // Rejects impossible fields before any arithmetic; e.g. 2023-02-29 fails because 2023 is not a
    // leap year.
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > DaysInMonth(r.year, r.month) || r.hour > 23 ||
        r.minute > 59 || r.second > 59 || r.millisecond > 999)
        return Error;
    const Int64 unixSeconds = DaysFromCivil(r.year, r.month, r.day) * 86400 + r.hour * 3600 + r.minute * 60 + r.second;
    // E.g. 2036-01-01 00:00:00 gives Unix seconds 2082758400 and a value of 0; a result outside
    // Int32 is refused rather than truncated.
    const Int64 value = unixSeconds - GSTimeEpochUnixSeconds;
    if (value < std::numeric_limits<GSTime>::min() || value > std::numeric_limits<GSTime>::max())
        return Error;
    *result = static_cast<GSTime>(value);
    return NoError;
}

GSErrCode TIGetTimeRecord(GSTime time, GSTimeRecord* record, int) {
    if (record == nullptr)
        return Error;
    const Int64 unixSeconds = static_cast<Int64>(time) + GSTimeEpochUnixSeconds;
    Int64 days = unixSeconds / 86400;
    Int64 rest = unixSeconds % 86400;
    // Floors toward earlier days: Unix second -1 gives days -1 and rest 86399, i.e. 1969-12-31
    // 23:59:59.
    if (rest < 0)
        rest += 86400, --days;
    Int64 year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    *record = GSTimeRecord{};
    record->year = static_cast<UInt16>(year);
    record->month = static_cast<UInt16>(month);
    record->day = static_cast<UInt16>(day);
    // Day 0 gives (0 + 11) % 7 = 4; the +11 keeps negative remainders positive, so day -1 gives 3.
    record->dayOfWeek = static_cast<UInt16>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    record->hour = static_cast<UInt16>(rest / 3600);
    record->minute = static_cast<UInt16>(rest / 60 % 60);
    record->second = static_cast<UInt16>(rest % 60);
    return NoError;
}

GS::UniString TIGetISO8601TimeString(GSTime time, bool) {
    GSTimeRecord r{};
    // The return code is ignored: the record pointer is never null here, and that is the only
    // failure TIGetTimeRecord reports.
    TIGetTimeRecord(time, &r, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", r.year, r.month, r.day, r.hour, r.minute, r.second);
    return GS::UniString(text, GS::CC_System);
}

GSTime TIGetTime() {
    const auto now = std::chrono::system_clock::now();
    const Int64 unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return static_cast<GSTime>(unixSeconds - GSTimeEpochUnixSeconds);
}

GSErrCode GS::strtovalue(const char* text, UInt64* value, int, int) {
    if (text == nullptr || value == nullptr || *text == '\0')
        return Error;
    UInt64 result = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return Error;
        const UInt64 digit = static_cast<UInt64>(*p - '0');
        // Stops before overflow: after 1844674407370955161, digit 5 passes and yields the UInt64
        // maximum, while digit 6 fails.
        if (result > (std::numeric_limits<UInt64>::max() - digit) / 10)
            return Error;
        result = result * 10 + digit;
    }
    *value = result;
    return NoError;
}
