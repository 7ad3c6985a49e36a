/*
 * Stores dates as seconds since 0001-01-01 and converts them to and from calendar fields through a
 * count of days. Now reads the local wall clock, or, while a fake start is set, adds the game time
 * passed since then. The fake clock and the Time counters are static state that is reset for every
 * run.
 */
#include "platform/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/boot_state.h"

namespace nest {

namespace {
// Days from 0001-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January of year 1, doe is 306, and 306 - 719468 + 719162 gives day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 719162;  // from 1970 to 0001 offset
}
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z -= 719162;
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing; otherwise the last days of a cycle would land in the
  // next year. Day 146096 gives 145999 / 365 = 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}

bool g_fake = false;
DateTime g_fakeStart;
double g_fakeAt = 0;  // Time::timeAsDouble when the fake clock was set

// Every run starts at time 0, frame 0, on the real clock.
NEST_BOOT_RESET(Time::time = 0; Time::timeAsDouble = 0; Time::deltaTime = 0; Time::fixedDeltaTime = 0.02f;
                Time::fixedTime = 0; Time::unscaledDeltaTime = 0; Time::frameCount = 0; Time::inFixedStep = false;
                g_fake = false; g_fakeAt = 0);
}  // namespace

DateTime DateTime::FromCivil(int year, int month, int day, int hour, int minute, int second) {
  // Checks no ranges: a day past the month's end runs into the next month, which ParseIso relies
  // on.
  return {DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second};
}

void DateTime::ToCivil(int& y, int& mo, int& d, int& h, int& mi, int& s) const {
  // Rounds down before year 1 as well: -1 second gives day -1 and a remainder of 86399, or
  // 23:59:59.
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - days * 86400;
  CivilFromDays(days, y, mo, d);
  h = int(rem / 3600);
  mi = int(rem / 60 % 60);
  s = int(rem % 60);
}
int DateTime::Year() const {
  int y, m, d, h, mi, s;
  ToCivil(y, m, d, h, mi, s);
  return y;
}
int DateTime::Month() const {
  int y, m, d, h, mi, s;
  ToCivil(y, m, d, h, mi, s);
  return m;
}
int DateTime::Day() const {
  int y, m, d, h, mi, s;
  ToCivil(y, m, d, h, mi, s);
  return d;
}
// The second modulo lifts negative remainders into range, so the result agrees with ToCivil.
int DateTime::Hour() const { return int((secs % 86400 + 86400) % 86400 / 3600); }
int DateTime::Minute() const { return int((secs % 3600 + 3600) % 3600 / 60); }
int DateTime::Second() const { return int((secs % 60 + 60) % 60); }

std::optional<DateTime> DateTime::ParseIso(const std::string& t) {
  int y, mo, d, h, mi, s;
  char tail;
  // Exactly six conversions must succeed; a seventh means text was left over, as happens when a
  // field has too few digits.
  if (t.size() != 19 || std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59 || y < 1 || h < 0 || mi < 0 || s < 0)
    return std::nullopt;
  DateTime dt = FromCivil(y, mo, d, h, mi, s);
  // 31 February 2023 became 3 March, so its day no longer matches.
  if (dt.Day() != d) return std::nullopt;  // 31 February and the like
  return dt;
}

std::string DateTime::ToIso() const {
  int y, mo, d, h, mi, s;
  ToCivil(y, mo, d, h, mi, s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

DateTime DateTime::Now() {
  // The cast drops fractions: 2.9 seconds of game time move the clock by 2.
  if (g_fake) return g_fakeStart.AddSeconds(int64_t(Time::timeAsDouble - g_fakeAt));
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return FromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}
void DateTime::SetFake(DateTime start) {
  g_fake = true;
  g_fakeStart = start;
  g_fakeAt = Time::timeAsDouble;
}
void DateTime::ClearFake() { g_fake = false; }

}  // namespace nest
