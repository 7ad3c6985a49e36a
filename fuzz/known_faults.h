// Faults already known and being mended elsewhere. Each check below lets a
// fuzz run go on past one of them instead of stopping at it the first
// second; delete the check once its mend is in, so the fuzzer guards it.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace nest::fuzz::known {

// A JSON number past the double range ("1e400") is reported by the JSON
// library as out_of_range 406, which the input script reader and the
// template loader let escape instead of turning it into their own error.
inline bool NumberOverflow(const nlohmann::json::out_of_range& e) { return e.id == 406; }

// The settings record reads an unsigned member past INT64_MAX (such as
// 18446744073709551615) as a negative int.
inline bool SettingsUnsignedWraps(const nlohmann::json& member) {
  return member.is_number_unsigned() && member.get<uint64_t>() > uint64_t(INT64_MAX);
}

// The template loader keeps pending reference fix-ups pointing into a list
// field; an override that reads the same list again reallocates it under
// them (use after free). Any override carrying a list in "fields" is left
// out until the loader is mended.
inline bool OverrideOfListField(const nlohmann::json& node) {
  if (node.is_array()) {
    for (auto& e : node)
      if (OverrideOfListField(e)) return true;
    return false;
  }
  if (!node.is_object()) return false;
  for (auto& [k, v] : node.items()) {
    if (k == "overrides" && v.is_object())
      for (auto& [path, patch] : v.items())
        if (patch.is_object() && patch.contains("fields") && patch["fields"].is_object())
          for (auto& [type, fields] : patch["fields"].items())
            if (fields.is_object())
              for (auto& [name, value] : fields.items())
                if (value.is_array()) return true;
    if (OverrideOfListField(v)) return true;
  }
  return false;
}

// Deeply nested "children" overflow the loader's stack: it recurses once per
// level with no limit.
inline bool DeepNesting(const std::string& text, int limit = 200) {
  int depth = 0;
  for (char c : text) {
    if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace nest::fuzz::known
