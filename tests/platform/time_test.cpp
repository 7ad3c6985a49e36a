// Dates and times: the calendar fields and the ISO text agree, across leap
// days and the ends of the range.
#include <gtest/gtest.h>

#include <array>

#include "platform/time.h"

using namespace nest;

namespace {

struct CivilCase {
  const char* iso;
  int year, month, day, hour, minute, second;
};

const CivilCase kCivil[] = {
    {"0001-01-01T00:00:00", 1, 1, 1, 0, 0, 0},          // the first second there is
    {"2024-02-29T13:05:07", 2024, 2, 29, 13, 5, 7},     // a leap day
    {"2025-12-31T23:59:59", 2025, 12, 31, 23, 59, 59},  // the last second of a year
    {"2100-03-01T00:00:00", 2100, 3, 1, 0, 0, 0},       // after a century's 28 February
    {"9999-12-31T23:59:59", 9999, 12, 31, 23, 59, 59},
};

TEST(DateTimes, CalendarFieldsAndIsoTextAgree) {
  for (const CivilCase& c : kCivil) {
    SCOPED_TRACE(c.iso);
    auto t = DateTime::ParseIso(c.iso);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, DateTime::FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second));
    EXPECT_EQ((std::array{t->Year(), t->Month(), t->Day(), t->Hour(), t->Minute(), t->Second()}),
              (std::array{c.year, c.month, c.day, c.hour, c.minute, c.second}));
    EXPECT_EQ(t->ToIso(), c.iso);
    EXPECT_EQ(t->AddSeconds(1).AddSeconds(-1), *t);
  }
  // One second on from the end of a day is the next day, month and year.
  DateTime next = DateTime::FromCivil(2025, 12, 31, 23, 59, 59).AddSeconds(1);
  EXPECT_EQ(next.ToIso(), "2026-01-01T00:00:00");
  for (const char* bad : {"2026-02-29T00:00:00", "2026-13-01T00:00:00", "2026-01-01 00:00:00", "2026-01-01T24:00:00"})
    EXPECT_FALSE(DateTime::ParseIso(bad)) << bad;
}

}  // namespace
