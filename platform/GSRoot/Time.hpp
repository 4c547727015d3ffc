#pragma once

#include "GSRoot/UniString.hpp"

// The host's time: a signed 32-bit count of seconds since 2036-01-01 00:00:00 UTC. The epoch sits in the
// middle of the range, so that every time from 1968 to 2104 fits; later times compare greater.
using GSTime = Int32;

constexpr Int64 GSTimeEpochUnixSeconds = 2082758400; // 2036-01-01T00:00:00Z

struct GSTimeRecord {
    UInt16 year;
    UInt16 month;
    UInt16 dayOfWeek;
    UInt16 day;
    UInt16 hour;
    UInt16 minute;
    UInt16 second;
    UInt16 millisecond;
};

// Makes the time of a record (UTC). Returns 0, or an error code for a record that names no time in range
// (month 13, February 30, hour 24, a year outside the range...). Milliseconds are checked and dropped.
GSErrCode TIGetGSTime(const GSTimeRecord* record, GSTime* result, int mode);

// The record of a time (UTC); the day of week is 0 for Sunday.
GSErrCode TIGetTimeRecord(GSTime time, GSTimeRecord* record, int mode);

// "YYYY-MM-DDThh:mm:ss" of the time in UTC. The flag asks for local time, which this host does not keep
// apart from UTC.
GS::UniString TIGetISO8601TimeString(GSTime time, bool localTime);

// The time now.
GSTime TIGetTime();

namespace GS {
// Reads a decimal number that fills the whole text. Returns 0, or an error code for an empty text, a
// character that is not a digit, or a value beyond 64 bits. The two mode arguments are kept for the
// host's signature and must be 0.
GSErrCode strtovalue(const char* text, UInt64* value, int mode1, int mode2);
} // namespace GS
