// Simulated time and the wall clock.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace nest {

struct Time {
  static inline float time = 0;  // seconds since start
  static inline double timeAsDouble = 0;
  static inline float deltaTime = 0;
  static inline float fixedDeltaTime = 0.02f;
  static inline double fixedTime = 0;
  static inline float unscaledDeltaTime = 0;
  static inline int frameCount = 0;
  static inline bool inFixedStep = false;
};

// A local date and time to the second, without time zone.
struct DateTime {
  int64_t secs = 0;  // seconds since 0001-01-01 00:00:00

  static DateTime FromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  void ToCivil(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  DateTime AddSeconds(int64_t s) const { return {secs + s}; }
  // "YYYY-MM-DDTHH:MM:SS"
  static std::optional<DateTime> ParseIso(const std::string& text);
  std::string ToIso() const;
  auto operator<=>(const DateTime&) const = default;

  // The local wall clock: the machine's, or a fixed start that then
  // advances with simulated time (tests and --now).
  static DateTime Now();
  static void SetFake(DateTime start);
  static void ClearFake();
};

}  // namespace nest
