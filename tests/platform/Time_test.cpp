/*
 * Checks GSRoot's time conversions: TIGetGSTime turns a record into a GSTime and
 * TIGetISO8601TimeString formats it back, later records give larger values, invalid records are
 * refused with the output untouched, and GS::strtovalue accepts only plain decimal digits that fit
 * in a UInt64.
 */
#include "GSRoot/Time.hpp"

#include <gtest/gtest.h>

TEST(Time, RecordsOfThisCenturyRoundTripThroughTheIsoText) {
    const GSTimeRecord records[] = {
        {2000, 1, 0, 1, 0, 0, 0, 0},     {2024, 2, 0, 29, 23, 59, 59, 0}, {2038, 1, 0, 19, 3, 14, 8, 0},
        {2099, 12, 0, 31, 23, 59, 59, 0}, {1970, 1, 0, 1, 0, 0, 0, 0},
    };
    for (const auto& record : records) {
        GSTime time = 0;
        ASSERT_EQ(TIGetGSTime(&record, &time, 0), NoError) << record.year;
        char expected[64];
        // The expected text is built from the record's own fields in the yyyy-mm-ddThh:mm:ss form,
        // so each record checks itself.
        std::snprintf(expected, sizeof expected, "%04u-%02u-%02uT%02u:%02u:%02u", record.year, record.month,
                      record.day, record.hour, record.minute, record.second);
        EXPECT_EQ(TIGetISO8601TimeString(time, false).ToCStr(), expected);
    }
}

TEST(Time, LaterTimesCompareGreater) {
    GSTimeRecord a{2030, 5, 0, 1, 0, 0, 0, 0}, b{2060, 5, 0, 1, 0, 0, 1, 0};
    GSTime ta = 0, tb = 0;
    ASSERT_EQ(TIGetGSTime(&a, &ta, 0), NoError);
    ASSERT_EQ(TIGetGSTime(&b, &tb, 0), NoError);
    EXPECT_LT(ta, tb);
}

TEST(Time, RefusesRecordsThatNameNoTime) {
    // Each row breaks one field: a thirteenth month, February 29 of a non-leap year, day 0, hour
    // 24, minute 60, a year past the accepted range, and 1000 in the last field.
    const GSTimeRecord bad[] = {
        {2024, 13, 0, 1, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0}, {2024, 1, 0, 1, 0, 60, 0, 0}, {2200, 1, 0, 1, 0, 0, 0, 0},
        {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& record : bad) {
        // 42 marks the output, which a refused record must leave as it was.
        GSTime time = 42;
        EXPECT_NE(TIGetGSTime(&record, &time, 0), NoError);
        EXPECT_EQ(time, 42);
    }
}

TEST(Time, StrToValueReadsOnlyDigits) {
    struct Case {
        const char* text;
        bool ok;
        UInt64 value;
    } cases[] = {{"09", true, 9}, {"2024", true, 2024}, {"", false, 0}, {"1a", false, 0}, {"-1", false, 0},
                 {" 1", false, 0}, {"99999999999999999999", false, 0}};
    for (const auto& c : cases) {
        UInt64 value = 0;
        // A sign, a leading space or a letter fails, and twenty nines overflow a UInt64.
        EXPECT_EQ(GS::strtovalue(c.text, &value, 0, 0) == NoError, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}
