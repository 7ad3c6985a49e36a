// The saved progress: every key the game keeps in the preference store,
// how the numbered keys are formed, the default readers pass, and the time
// texts of the 24-hour rules.
#pragma once
#include <array>
#include <optional>
#include <string>

#include "platform/time.h"

namespace nest::progress {

// An integer entry and the default most of its readers pass; a reader that
// disagrees passes its own to Get.
struct IntPref {
  std::string key;
  int def = 0;
  int Get() const;
  int Get(int readerDefault) const;
  void Set(int value) const;
  bool Has() const;
};

struct StringPref {
  std::string key;
  std::string def;
  std::string Get() const;
  void Set(const std::string& value) const;
  bool Has() const;
};

// A time kept as text ("MM/dd/yyyy HH:mm:ss", local time, culture-free so a
// change of interface language never breaks it).
struct TimePref {
  std::string key;
  // Absent: now (an elapsed time of 0). Present but not a time text: more
  // than a day ago, with a warning, so the 24-hour rules fire and rewrite it.
  DateTime Get() const;
  void Set(DateTime t) const;
  void SetNow() const;
  bool Has() const;
};

// Star total, the currency.
inline const IntPref AllStar{"AllStar", 0};
// Highest unlocked level. Chapter and chicken unlocking and the level skip
// read it with 0.
inline const IntPref LastLevel{"LastLevel", 1};
// The level the level scene loads next. The level skip reads it with 0.
inline const IntPref NowLevel{"nowLevel", 1};
// Level n: "win" once won or skipped.
StringPref Level(int n);
inline constexpr const char* kWin = "win";
// Best stars (0-3) of level n.
IntPref SingleLevelStar(int n);
inline const IntPref BubbleNum{"BubbleNum", 0};
inline const IntPref ChickenNum{"ChickenNum", 0};
// Trial skin for the next attempt; above 8 means none.
inline constexpr int kNoTrialSkin = 9;
inline const IntPref TrySkin{"TrySkin", kNoTrialSkin};
inline const IntPref FinalPick{"FinalPick", 0};
// 1 when shop skin n is unlocked (read after a presence check).
IntPref Skin(int n);
// Rewarded advertisements watched toward shop skin n.
IntPref Ad(int n);
inline const IntPref AdStarNum{"adStarNum", 0};
inline const TimePref AdStarTime{"adStarTime"};
inline const IntPref NewIn{"NewIn", 0};
inline const TimePref LastTime{"LastTime"};
inline const IntPref IsFeed{"isFeed", 0};
inline const TimePref BuildTime{"BuildTime"};
// Switches: 0 on, 1 off.
inline const IntPref Music{"music", 0};
inline const IntPref Sound{"sound", 0};
// The farm facilities: the object name is the key of its built level, and
// name + "choose" the key of the variant on show.
inline constexpr std::array<const char*, 5> kFacilities{"SwimmingPool", "Trampoline", "Seesaw", "Treadmill", "Slide"};
IntPref Facility(const std::string& name);
IntPref FacilityChoose(const std::string& name);

// Seconds by which an unreadable stored time is taken to be old.
inline constexpr int kStaleTimeAge = 2 * 86400;
// The star advertisement offered by both the menu and the farm: one counter
// ("adStarNum") and one window ("adStarTime") shared by the two, so one rule.
inline constexpr int kStarsPerAd = 3;
inline constexpr int kStarAdsPerWindow = 5;

std::string TimeText(DateTime t);
std::string NowText();
// Accepts one- or two-digit month, day and hour as well.
std::optional<DateTime> ParseTimeText(const std::string& text);
// |endTimer - startTimer| in whole seconds, held at the int range.
int GetSubSeconds(DateTime startTimer, DateTime endTimer);

}  // namespace nest::progress
