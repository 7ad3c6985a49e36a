/*
 * Converts single JSON values for the templated field codecs, reporting every mismatch it detects
 * through LoadContext::Fail, which never returns, so callers need no error checks.
 */
#include "platform/field_codec.h"

#include <nlohmann/json.hpp>

namespace nest {

// The conversion throws before the assignment, so a failed read leaves the field's previous value
// intact.
#define NEST_READ_VALUE(T)                                                                      \
  void ReadValue(T& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field) { \
    try {                                                                                       \
      out = j.get<T>();                                                                         \
    } catch (const std::exception& e) {                                                         \
      FailField(ctx, field, e);                                                                 \
    }                                                                                           \
  }
NEST_PLAIN_VALUE_TYPES(NEST_READ_VALUE)
#undef NEST_READ_VALUE

void FailField(LoadContext& ctx, const std::string& field, const std::exception& e) {
  ctx.Fail("field \"" + field + "\": " + e.what());
}

int ReadEnumIndex(const nlohmann::json& j, const char* const* names, size_t count, LoadContext& ctx,
                  const std::string& field) {
  // A JSON 1.0 is stored as a float, not an integer, so it ends in the last failure below.
  if (j.is_number_integer()) return j.get<int>();
  // Enumerations without names pass null and 0, so their strings skip the lookup; with names A and
  // B, "B" gives 1.
  if (count > 0 && j.is_string()) {
    auto s = j.get<std::string>();
    for (size_t i = 0; i < count; ++i)
      if (s == names[i]) return int(i);
    ctx.Fail("field \"" + field + "\": unknown value \"" + s + "\"");
  }
  ctx.Fail("field \"" + field + "\": expected an enumeration value");
}

size_t ReadListSize(const nlohmann::json& j, LoadContext& ctx, const std::string& field) {
  // Checked first because size() also answers for non-lists: 1 for a plain string or number.
  if (!j.is_array()) ctx.Fail("field \"" + field + "\": expected a list");
  return j.size();
}

// Unchecked indexing: i must be below the size ReadListSize returned.
const nlohmann::json& ListItem(const nlohmann::json& j, size_t i) { return j[i]; }

bool ReadResourcePath(const nlohmann::json& j, LoadContext& ctx, const std::string& field, std::string& path) {
  // Null leaves path untouched; the shared_ptr codec then clears its field.
  if (j.is_null()) return false;
  if (!j.is_string()) ctx.Fail("field \"" + field + "\": expected a resource path");
  path = j.get<std::string>();
  return true;
}

}  // namespace nest
