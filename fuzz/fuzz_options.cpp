// The command line: the input is the argument list, each argument ended by
// a NUL byte (argv cannot hold one inside an argument); the last may omit it.
#include <cmath>
#include <cstdint>

#include "app/runner.h"
#include "fuzz_support.h"
#include "platform/time.h"

using namespace nest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  std::string_view bytes = fuzz::Bytes(data, size);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i)
    if (i == bytes.size() || bytes[i] == '\0') {
      if (i > start || i < bytes.size()) args.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }

  RunnerOptions o;
  std::string err;
  bool ok = false;
  try {
    ok = ParseOptions(args, o, err);
  } catch (const std::exception& e) {
    fuzz::Broken("the option parser let an exception out", e.what());
  }
  if (!ok) {
    NEST_FUZZ_CHECK(!err.empty(), "a rejected command line gives a reason");
    return 0;
  }
  NEST_FUZZ_CHECK(!(o.scene && o.level), "--scene and --level exclude each other");
  if (o.level) NEST_FUZZ_CHECK(*o.level >= 1 && *o.level <= 100000, "levels are in range");
  if (o.seconds)
    NEST_FUZZ_CHECK(std::isfinite(*o.seconds) && *o.seconds >= 0 && *o.seconds <= 1e7, "seconds are in range");
  // Boot trusts an accepted --now to parse.
  if (o.now) NEST_FUZZ_CHECK(DateTime::ParseIso(*o.now).has_value(), "an accepted --now parses");
  for (auto& [k, v] : o.prefs) NEST_FUZZ_CHECK(!k.empty(), "--pref keys are not empty");
  return 0;
}
