#include "platform/log.h"

#include <cstdio>

#include "platform/boot_state.h"

namespace nest {
namespace {
// The lines of this engine run; echoing is the host's choice and outlives runs.
struct RunLog {
  std::vector<LogLine> lines;
};
std::vector<LogLine>& store() { return BootState<RunLog>().lines; }
bool g_echo = true;
// The dump and tests only need recent history; a long soak must not grow forever.
constexpr size_t kMaxLines = 20000;

void add(LogLevel level, const std::string& text) {
  auto& s = store();
  if (s.size() >= kMaxLines) s.erase(s.begin(), s.begin() + kMaxLines / 2);
  s.push_back({level, text});
  if (g_echo) {
    const char* p = level == LogLevel::Log ? "[log] " : level == LogLevel::Warning ? "[warning] " : "[error] ";
    std::fprintf(stderr, "%s%s\n", p, text.c_str());
  }
}
}  // namespace

void Debug::Log(const std::string& t) { add(LogLevel::Log, t); }
void Debug::LogWarning(const std::string& t) { add(LogLevel::Warning, t); }
void Debug::LogError(const std::string& t) { add(LogLevel::Error, t); }
const std::vector<LogLine>& Debug::Lines() { return store(); }
void Debug::ClearLines() { store().clear(); }
void Debug::SetEcho(bool e) { g_echo = e; }
bool Debug::Contains(const std::string& f) { return Count(f) > 0; }
int Debug::Count(const std::string& f) {
  int n = 0;
  for (auto& l : store())
    if (l.text.find(f) != std::string::npos) ++n;
  return n;
}

}  // namespace nest
