// Engine log: log, warning and error lines to stderr, kept in memory for
// tests and for the headless dump.
#pragma once
#include <string>
#include <vector>

namespace nest {

enum class LogLevel { Log, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Debug {
 public:
  static void Log(const std::string& text);
  static void LogWarning(const std::string& text);
  static void LogError(const std::string& text);

  static const std::vector<LogLine>& Lines();
  static void ClearLines();
  // Tests silence stderr; the lines are still captured.
  static void SetEcho(bool echo);
  static bool Contains(const std::string& fragment);
  static int Count(const std::string& fragment);
};

}  // namespace nest
