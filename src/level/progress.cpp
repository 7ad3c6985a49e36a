/*
 * Keeps the saved progress in PlayerPrefs: an entry object carries only a key and a default, so
 * every Get asks the store again and nothing is cached here. Times are stored as text, written by
 * TimeText and read back by ParseTimeText. TimePref::Get turns a missing or unreadable text into a
 * usable time, and GetSubSeconds gives the seconds between two times.
 */
#include "level/progress.h"

#include <climits>
#include <cstdio>

#include "platform/log.h"
#include "platform/prefs.h"

namespace nest::progress {

int IntPref::Get() const { return PlayerPrefs::GetInt(key, def); }
int IntPref::Get(int readerDefault) const { return PlayerPrefs::GetInt(key, readerDefault); }
void IntPref::Set(int value) const { PlayerPrefs::SetInt(key, value); }
bool IntPref::Has() const { return PlayerPrefs::HasKey(key); }

std::string StringPref::Get() const { return PlayerPrefs::GetString(key, def); }
void StringPref::Set(const std::string& value) const { PlayerPrefs::SetString(key, value); }
bool StringPref::Has() const { return PlayerPrefs::HasKey(key); }

DateTime TimePref::Get() const {
  DateTime now = DateTime::Now();
  // The raw value is fetched, not GetString, so that a missing key, a text and an integer can be
  // told apart.
  PrefValue v;
  if (!PlayerPrefs::Backend().Get(key, v)) return now;
  auto* text = std::get_if<std::string>(&v);
  if (text)
    if (auto t = ParseTimeText(*text)) return *t;
  // An integer here would otherwise read as "now" forever and the rule that
  // rewrites the key would never fire.
  Debug::LogWarning("The stored time \"" + key + "\" (" + (text ? "\"" + *text + "\"" : std::string("an integer")) +
                    ") is not a time; it counts as more than a day old");
  // The age is 172800 seconds, so a daily check comparing the elapsed time with 86400 passes.
  return now.AddSeconds(-kStaleTimeAge);
}
void TimePref::Set(DateTime t) const { PlayerPrefs::SetString(key, TimeText(t)); }
void TimePref::SetNow() const { Set(DateTime::Now()); }
bool TimePref::Has() const { return PlayerPrefs::HasKey(key); }

StringPref Level(int n) { return {"Level" + std::to_string(n), ""}; }
IntPref SingleLevelStar(int n) { return {"singleLevelStar" + std::to_string(n), 0}; }
IntPref Skin(int n) { return {"skin" + std::to_string(n), 0}; }
IntPref Ad(int n) { return {"ad" + std::to_string(n), 0}; }
IntPref Facility(const std::string& name) { return {name, 0}; }
IntPref FacilityChoose(const std::string& name) { return {name + "choose", 0}; }

std::string TimeText(DateTime t) {
  int y, mo, d, h, mi, s;
  t.ToCivil(y, mo, d, h, mi, s);
  char buf[40];
  // Zero padding fixes the width: 5 March 2024 at 7:04:09 gives "03/05/2024 07:04:09".
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", mo, d, y, h, mi, s);
  return buf;
}

std::string NowText() { return TimeText(DateTime::Now()); }

namespace {
// Reads between `min` and `max` digits at `p`.
bool Digits(const std::string& t, size_t& p, int min, int max, int& out) {
  out = 0;
  int n = 0;
  // Stops at `max` even when more digits follow: with a maximum of 2, "123/" yields 12 and the
  // next Char fails on the 3.
  while (p < t.size() && n < max && t[p] >= '0' && t[p] <= '9') {
    out = out * 10 + (t[p++] - '0');
    ++n;
  }
  return n >= min;
}
bool Char(const std::string& t, size_t& p, char c) {
  if (p >= t.size() || t[p] != c) return false;
  ++p;
  return true;
}
}  // namespace

std::optional<DateTime> ParseTimeText(const std::string& t) {
  size_t p = 0;
  int mo, d, y, h, mi, s;
  // The first mismatch ends the chain, so the numbers are used only once all six are read; the
  // last test refuses trailing text.
  if (!Digits(t, p, 1, 2, mo) || !Char(t, p, '/') || !Digits(t, p, 1, 2, d) || !Char(t, p, '/') ||
      !Digits(t, p, 4, 4, y) || !Char(t, p, ' ') || !Digits(t, p, 1, 2, h) || !Char(t, p, ':') ||
      !Digits(t, p, 2, 2, mi) || !Char(t, p, ':') || !Digits(t, p, 2, 2, s) || p != t.size())
    return std::nullopt;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  DateTime dt = DateTime::FromCivil(y, mo, d, h, mi, s);
  if (dt.Day() != d) return std::nullopt;  // 31 April and the like
  return dt;
}

int GetSubSeconds(DateTime startTimer, DateTime endTimer) {
  // The order of the arguments does not matter: a stored time one hour ahead of the clock also
  // gives 3600.
  int64_t diff = endTimer.secs - startTimer.secs;
  if (diff < 0) diff = -diff;
  return diff > INT_MAX ? INT_MAX : int(diff);
}

}  // namespace nest::progress
