/*
 * Checks the spelling of the stored progress keys, the text form of stored times and the
 * arithmetic done on them. The first tests call the key builders, TimeText, ParseTimeText and
 * GetSubSeconds directly. The last one runs a Game with a fake clock and follows a time from the
 * store, through parsing, into GetSubSeconds, which is the path the 24-hour rules depend on.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>

#include "level/progress.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::progress;

namespace {

// A stored value is found again only under the same spelling, so the mixed capitals (Level12 but
// singleLevelStar51) and the unpadded numbers are part of the saved format.
TEST(ProgressKeys, NumberedKeysAreThePrefixAndTheBareNumber) {
  EXPECT_EQ(Level(12).key, "Level12");
  EXPECT_EQ(SingleLevelStar(51).key, "singleLevelStar51");
  EXPECT_EQ(Skin(3).key, "skin3");
  EXPECT_EQ(Ad(0).key, "ad0");
  EXPECT_EQ(Facility("Slide").key, "Slide");
  EXPECT_EQ(FacilityChoose("SwimmingPool").key, "SwimmingPoolchoose");
}

// FromCivil takes year, month, day, so 2026, 1, 2 written as 01/02 shows that the month comes
// first. Writing pads to two digits; reading also takes single ones.
TEST(TimeTexts, AreMonthDayYearAnd24HourTime) {
  EXPECT_EQ(TimeText(DateTime::FromCivil(2026, 1, 2, 3, 4, 5)), "01/02/2026 03:04:05");
  EXPECT_EQ(TimeText(DateTime::FromCivil(2025, 12, 31, 23, 59, 59)), "12/31/2025 23:59:59");
  auto t = DateTime::FromCivil(2024, 2, 29, 13, 0, 7);
  EXPECT_EQ(ParseTimeText(TimeText(t)), t);
  EXPECT_EQ(ParseTimeText("2/9/2026 7:05:00"), DateTime::FromCivil(2026, 2, 9, 7, 5, 0));
}

class BadTimeText : public ::testing::TestWithParam<const char*> {};
TEST_P(BadTimeText, DoesNotParse) { EXPECT_FALSE(ParseTimeText(GetParam()).has_value()); }
INSTANTIATE_TEST_SUITE_P(Cases, BadTimeText,
                         ::testing::Values("", "2026-01-02T03:04:05", "02.01.2026 03:04:05", "13/01/2026 00:00:00",
                                           "02/29/2026 00:00:00", "01/02/2026 24:00:00", "01/02/2026 03:60:00",
                                           "01/02/26 03:04:05", "01/02/2026 3:04:05 PM", "01/02/2026 03:04:05 ",
                                           "2026/1/2 03:04", "01/02/2026"),
                         [](const auto& i) {
                           // The text itself, as far as a test name can hold it.
                           std::string n = std::to_string(i.index) + "_";
                           // The index in front keeps names unique and non-empty even for the
                           // empty text; the last case becomes 11_01_02_2026. The cast matters
                           // because isalnum is undefined for negative char values.
                           for (const char* c = i.param; *c; ++c)
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

struct SubCase {
  DateTime a, b;
  int want;
};
class SubSeconds : public ::testing::TestWithParam<SubCase> {};
// Both argument orders must agree, so the sign is dropped. From 23:00:00 to 01:00:01 over the new
// year is 2 * 3600 + 1 = 7201.
TEST_P(SubSeconds, IsTheAbsoluteWholeSecondDifference) {
  EXPECT_EQ(GetSubSeconds(GetParam().a, GetParam().b), GetParam().want);
  EXPECT_EQ(GetSubSeconds(GetParam().b, GetParam().a), GetParam().want);
}
const DateTime kNoon = DateTime::FromCivil(2026, 3, 1, 12, 0, 0);
INSTANTIATE_TEST_SUITE_P(Cases, SubSeconds,
                         ::testing::Values(SubCase{kNoon, kNoon, 0}, SubCase{kNoon, kNoon.AddSeconds(86399), 86399},
                                           SubCase{kNoon, kNoon.AddSeconds(86400), 86400},
                                           // across the end of February and of a year
                                           SubCase{DateTime::FromCivil(2025, 12, 31, 23, 0, 0),
                                                   DateTime::FromCivil(2026, 1, 1, 1, 0, 1), 7201},
                                           // a century apart would overflow an int: held at the top
                                           SubCase{DateTime::FromCivil(1, 1, 1), kNoon, INT_MAX}),
                         [](const auto& i) { return "Apart" + std::to_string(i.param.want); });

TEST(TimeKeys, AbsentReadsAsNowUnreadableAsMoreThanADayAgo) {
  test::Game g;  // fake clock at 2026-01-01 12:00:00
  DateTime now = DateTime::Now();

  EXPECT_EQ(GetSubSeconds(now, LastTime.Get()), 0);
  EXPECT_FALSE(LastTime.Has());  // reading does not write it

  AdStarTime.Set(now.AddSeconds(-3600));
  EXPECT_EQ(PlayerPrefs::GetString("adStarTime"), "01/01/2026 11:00:00");
  EXPECT_EQ(GetSubSeconds(now, AdStarTime.Get()), 3600);

  // Written under another culture, or damaged: the 24-hour rules must fire
  // (and rewrite it) rather than wait forever.
  for (const char* text : {"2026/01/01 11:00:00", "01.01.2026 11:00", "garbage"}) {
    PlayerPrefs::SetString("LastTime", text);
    // All three texts use the same key, so an older line would satisfy the log check for a later
    // text.
    Debug::ClearLines();
    // Only "at least a day" is required, which leaves open what time an unreadable text yields.
    EXPECT_GE(GetSubSeconds(now, LastTime.Get()), 86400) << text;
    EXPECT_TRUE(g.LogContains("\"LastTime\"")) << text;
  }
  // An integer stored under a time key must also count as more than a day old.
  PlayerPrefs::SetInt("BuildTime", 5);
  EXPECT_GE(GetSubSeconds(now, BuildTime.Get()), 86400);

  BuildTime.SetNow();
  g.Step(2);
  EXPECT_EQ(GetSubSeconds(DateTime::Now(), BuildTime.Get()), 2);
}

}  // namespace
