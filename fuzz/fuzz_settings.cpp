// The settings file: a binary object stream holding one string, the JSON of
// the music and sound switches. Every input is tried both as a stream and as
// the JSON text itself, so the fuzzer reaches the record reader without
// having to get the stream's length prefix right.
#include <climits>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "level/game_data.h"
#include "platform/nrbf.h"

using namespace nest;

namespace {

constexpr GameData kBefore{12345, -678};

void CheckRecord(const std::string& text) {
  GameData d = kBefore;
  std::string why;
  bool ok = GameDataFromJsonOverwrite(text, d, &why);
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!ok) {
    NEST_FUZZ_CHECK(!why.empty(), "a rejected record gives a reason");
    NEST_FUZZ_CHECK(d.music == kBefore.music && d.sound == kBefore.sound, "a rejected record changes nothing");
    return;
  }
  NEST_FUZZ_CHECK(j.is_object(), "only an object is accepted");
  for (auto [name, value] : {std::pair{"music", d.music}, std::pair{"sound", d.sound}}) {
    auto it = j.find(name);
    int before = std::string(name) == "music" ? kBefore.music : kBefore.sound;
    if (it == j.end()) {
      NEST_FUZZ_CHECK(value == before, "a member that is absent keeps its value", name);
      continue;
    }
    NEST_FUZZ_CHECK(it->is_number_integer(), "an accepted member is an integer", it->dump());
    bool same = it->is_number_unsigned() ? it->get<uint64_t>() == uint64_t(int64_t(value))
                                         : it->get<int64_t>() == int64_t(value);
    NEST_FUZZ_CHECK(same && int64_t(value) >= INT_MIN, "an accepted member is read exactly",
                    it->dump() + " read as " + std::to_string(value));
  }
  // What the game writes back reads the same.
  GameData again{};
  NEST_FUZZ_CHECK(GameDataFromJsonOverwrite(GameDataToJson(d), again), "the written record reads back");
  NEST_FUZZ_CHECK(again.music == d.music && again.sound == d.sound, "the written record keeps its values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  std::string_view bytes = fuzz::Bytes(data, size);

  std::string why;
  if (auto text = nrbf::ReadString(bytes, &why)) {
    NEST_FUZZ_CHECK(nrbf::IsUtf8(*text), "a read string is UTF-8");
    NEST_FUZZ_CHECK(nrbf::ReadString(nrbf::WriteString(*text)) == *text, "a read string writes back the same");
    CheckRecord(*text);
  } else {
    NEST_FUZZ_CHECK(!why.empty(), "a rejected stream gives a reason");
  }

  // The writer and the reader agree on any text.
  std::string raw(bytes);
  auto back = nrbf::ReadString(nrbf::WriteString(raw));
  NEST_FUZZ_CHECK(back.has_value() == nrbf::IsUtf8(raw), "a written stream reads back exactly when it is UTF-8");
  if (back) NEST_FUZZ_CHECK(*back == raw, "a written stream reads back the same");
  CheckRecord(raw);
  return 0;
}
