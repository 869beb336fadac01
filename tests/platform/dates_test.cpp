// The stored days and the English date text, as bytes.
#include "platform/Dates.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

struct DateTextRow {
    const char* name;
    QDateTime when;
    const char* expected;
};

class CLocaleDateTextTest : public testing::TestWithParam<DateTextRow> {};

TEST_P(CLocaleDateTextTest, MonthDayYearTimeWeekday)
{
    // The format names the month and weekday as words and pads each number: day 4 becomes "04" and
    // year 999 becomes "0999".
    EXPECT_EQ(platform::CLocaleDateText(GetParam().when, u"MMM dd, yyyy HH:mm:ss (ddd)"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CLocaleDateTextTest,
    testing::Values(
        DateTextRow{"january_sunday", QDateTime(QDate(2026, 1, 4), QTime(0, 0, 0)), "Jan 04, 2026 00:00:00 (Sun)"},
        DateTextRow{"february_leap_day", QDateTime(QDate(2024, 2, 29), QTime(12, 30, 45)),
                    "Feb 29, 2024 12:30:45 (Thu)"},
        DateTextRow{"june_wednesday", QDateTime(QDate(2025, 6, 18), QTime(7, 8, 9)), "Jun 18, 2025 07:08:09 (Wed)"},
        DateTextRow{"september_tuesday", QDateTime(QDate(2026, 9, 1), QTime(23, 59, 59)),
                    "Sep 01, 2026 23:59:59 (Tue)"},
        DateTextRow{"year_below_a_thousand_padded", QDateTime(QDate(999, 5, 2), QTime(1, 2, 3)),
                    "May 02, 0999 01:02:03 (Thu)"}),
    [](const testing::TestParamInfo<DateTextRow>& info) { return std::string(info.param.name); });

TEST(CLocaleDateText, EnglishWhateverTheDefaultLocale)
{
    // A default-constructed QLocale takes the current default, which is kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string text = platform::CLocaleDateText(QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7)),
                                                       u"MMM dd, yyyy HH:mm:ss (ddd)");
    // The default locale is shared by the whole process, so it is restored before the comparison.
    // Month and weekday names in German would differ from the expected text.
    QLocale::setDefault(before);
    EXPECT_EQ(text, "Mar 14, 2026 09:05:07 (Sat)");
}

struct DaysRow {
    const char* name;
    QDateTime when;
    // Whole days since 30 December 1899, with the time of day as the fraction: noon on the 31st is
    // 1 + 12/24 = 1.5, and six in the morning adds 0.25.
    double days;
};

class StoredDaysTest : public testing::TestWithParam<DaysRow> {};

TEST_P(StoredDaysTest, BothWays)
{
    EXPECT_DOUBLE_EQ(platform::DaysFromDateTime(GetParam().when), GetParam().days);
    // The way back is compared exactly. The rows use fractions of 0, 0.5 and 0.25, which a double
    // holds without rounding, so no millisecond can get lost.
    EXPECT_EQ(platform::DateTimeFromDays(GetParam().days), GetParam().when);
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredDaysTest,
                         testing::Values(DaysRow{"origin", QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
                                         DaysRow{"next_noon", QDateTime(QDate(1899, 12, 31), QTime(12, 0)), 1.5},
                                         DaysRow{"y2k_six_am", QDateTime(QDate(2000, 1, 1), QTime(6, 0)), 36526.25}),
                         [](const testing::TestParamInfo<DaysRow>& info) { return std::string(info.param.name); });

} // namespace
