// Shared by the fuzz targets: a failed property aborts with a message, so
// libFuzzer keeps the input that broke it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace nest::fuzz {

[[noreturn]] inline void Broken(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz property broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// NEST_FUZZ_CHECK(condition, "what must hold"[, detail text])
#define NEST_FUZZ_CHECK(cond, ...)                  \
  do {                                              \
    if (!(cond)) ::nest::fuzz::Broken(__VA_ARGS__); \
  } while (0)

inline std::string_view Bytes(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// The log is kept in memory for the dump; millions of inputs would fill it.
inline void QuietLog() {
  Debug::SetEcho(false);
  Debug::ClearLines();
}

}  // namespace nest::fuzz
