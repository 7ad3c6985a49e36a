/*
 * Writes and reads a binary stream that holds exactly one string. WriteString appends header,
 * string record and end record in a fixed order; ReadString walks the same order through a
 * bounds-checked Reader and stops at the first difference, with the reason in the optional error.
 * IsUtf8 checks the text on the reading side only, so a writer's caller must supply valid text.
 */
#include "platform/nrbf.h"

#include <cstdint>

namespace nest::nrbf {

namespace {
enum Record : uint8_t { kHeader = 0, kString = 6, kEnd = 11 };
constexpr int32_t kObjectId = 1;

// Low byte first, whatever the host's byte order: 1 becomes 01 00 00 00 and -1 becomes ff ff ff
// ff.
void PutInt32(std::string& out, int32_t v) {
  auto u = uint32_t(v);
  for (int i = 0; i < 4; ++i) out.push_back(char((u >> (8 * i)) & 0xff));
}

// A cursor over borrowed bytes, which must outlive it. Byte and Int32 leave the position alone
// when too little is left.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  size_t pos() const { return p_; }
  size_t left() const { return b_.size() - p_; }
  bool Byte(uint8_t& v) {
    if (left() < 1) return false;
    v = uint8_t(b_[p_++]);
    return true;
  }
  bool Int32(int32_t& v) {
    if (left() < 4) return false;
    uint32_t u = 0;
    // The cast to uint8_t comes first because char may be signed: 0x80 would otherwise widen to
    // 0xffffff80 and spoil the higher bytes.
    for (int i = 0; i < 4; ++i) u |= uint32_t(uint8_t(b_[p_ + size_t(i)])) << (8 * i);
    p_ += 4;
    v = int32_t(u);
    return true;
  }
  // At most five bytes; the value must fit a non-negative int32.
  bool Length(uint32_t& v, std::string& err) {
    v = 0;
    for (int i = 0; i < 5; ++i) {
      uint8_t b;
      if (!Byte(b)) {
        err = "the string length is cut off";
        return false;
      }
      // Seven bits per byte, lowest group first; the top bit says that more follow. The bytes ac
      // 02 give 0x2c + (2 << 7) = 44 + 256 = 300.
      v |= uint32_t(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) {
        // The fifth byte supplies bits 28 and up, so 0x07 is the most that keeps bit 31 clear.
        if (i == 4 && b > 0x07) break;
        return true;
      }
    }
    err = "the string length is not a valid 7-bit length";
    return false;
  }
  // n must not exceed left(): substr would shorten the view, but the position would pass the end
  // and left() would wrap round to a huge number.
  std::string_view Take(size_t n) {
    auto s = b_.substr(p_, n);
    p_ += n;
    return s;
  }

 private:
  std::string_view b_;
  size_t p_ = 0;
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::nullopt_t None(std::string* error, const std::string& why) {
  Fail(error, why);
  return std::nullopt;
}

bool ExpectInt(Reader& r, const char* what, int32_t want, std::string* error) {
  int32_t v;
  if (!r.Int32(v)) return Fail(error, std::string("the stream ends inside the ") + what);
  if (v != want)
    return Fail(error, std::string("the ") + what + " is " + std::to_string(v) + ", not " + std::to_string(want));
  return true;
}

bool ExpectRecord(Reader& r, uint8_t want, const char* what, std::string* error) {
  // Taken before Byte advances, so that the message names the record's own offset.
  size_t at = r.pos();
  uint8_t v;
  if (!r.Byte(v)) return Fail(error, std::string("the stream ends before the ") + what);
  if (v != want)
    return Fail(error, "record type " + std::to_string(v) + " at byte " + std::to_string(at) + " where the " + what +
                           " (" + std::to_string(want) + ") belongs");
  return true;
}
}  // namespace

std::string WriteString(std::string_view text) {
  std::string out;
  // 28 is the most the framing can take: 17 for the header, 5 for the string record's type and id,
  // up to 5 for the length and 1 for the end.
  out.reserve(text.size() + 28);
  out.push_back(char(kHeader));
  PutInt32(out, kObjectId);  // root object
  PutInt32(out, -1);         // header id
  PutInt32(out, 1);          // major version
  PutInt32(out, 0);          // minor version
  out.push_back(char(kString));
  PutInt32(out, kObjectId);
  // Writes at least one byte, so empty text gets a single 0. A length of 300 goes out as ac, then
  // 300 >> 7 = 2 as the last byte.
  for (auto n = uint32_t(text.size());; n >>= 7) {
    if (n < 0x80) {
      out.push_back(char(n));
      break;
    }
    out.push_back(char((n & 0x7f) | 0x80));
  }
  out.append(text);
  out.push_back(char(kEnd));
  return out;
}

std::optional<std::string> ReadString(std::string_view bytes, std::string* error) {
  Reader r(bytes);
  if (!ExpectRecord(r, kHeader, "stream header", error) || !ExpectInt(r, "root object id", kObjectId, error) ||
      !ExpectInt(r, "header id", -1, error) || !ExpectInt(r, "major version", 1, error) ||
      !ExpectInt(r, "minor version", 0, error) || !ExpectRecord(r, kString, "string object", error) ||
      !ExpectInt(r, "object id", kObjectId, error))
    return std::nullopt;
  uint32_t n;
  std::string why;
  if (!r.Length(n, why)) return None(error, why);
  // Comparing with what is left avoids adding n to a position, and meets Take's precondition.
  if (n > r.left())
    return None(error, "the string length " + std::to_string(n) + " runs past the end (" + std::to_string(r.left()) +
                           " bytes left)");
  std::string_view text = r.Take(n);
  if (!IsUtf8(text)) return None(error, "the string is not UTF-8");
  if (!ExpectRecord(r, kEnd, "end of stream", error)) return std::nullopt;
  if (r.left() > 0) return None(error, std::to_string(r.left()) + " bytes follow the end of stream");
  return std::string(text);
}

bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = uint8_t(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int n;
    uint32_t cp, min;
    // The lead byte gives n, the number of continuation bytes, and min, the smallest code point
    // that needs this length. A stray continuation byte matches no case and is refused.
    if ((c & 0xe0) == 0xc0)
      n = 1, cp = c & 0x1f, min = 0x80;
    else if ((c & 0xf0) == 0xe0)
      n = 2, cp = c & 0x0f, min = 0x800;
    else if ((c & 0xf8) == 0xf0)
      n = 3, cp = c & 0x07, min = 0x10000;
    else
      return false;
    // The remainder still counts the lead byte, hence <= and not <.
    if (s.size() - i <= size_t(n)) return false;
    for (int k = 1; k <= n; ++k) {
      auto cc = uint8_t(s[i + size_t(k)]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Below min is an overlong form: c0 80 decodes to 0, under 0x80. By contrast e2 82 ac gives
    // 0x20ac, above 0x800, and passes.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += size_t(n) + 1;
  }
  return true;
}

}  // namespace nest::nrbf
