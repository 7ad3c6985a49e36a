/*
 * Pins down the settings file: its exact bytes, what a load accepts, and what a failed load or
 * save leaves behind. A save turns a GameData record into JSON, wraps that text in a binary string
 * stream and writes it by way of a temporary file; a load unwraps and parses it into a record the
 * caller supplies. The tests put bytes in place, run one of the two, then compare the record, the
 * file and the log. A rejected load must change neither record nor file.
 */
#include <gtest/gtest.h>

#include <climits>

#include <filesystem>
#include <fstream>

#include "level/game_data.h"
#include "platform/log.h"
#include "platform/nrbf.h"
#include "platform/resources.h"
#include "support/harness.h"

using namespace nest;
namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& p) { return test::ReadBytes(p.string()); }
void WriteBytes(const fs::path& p, const std::string& b) { test::WriteBytes(p.string(), b); }

// The stream for {"music":1,"sound":0}, spelled out byte by byte.
const std::string kExample = std::string(
    "\x00"              // stream header
    "\x01\x00\x00\x00"  // root id 1
    "\xff\xff\xff\xff"  // header id -1
    "\x01\x00\x00\x00"  // major version 1
    "\x00\x00\x00\x00"  // minor version 0
    "\x06"              // string object
    "\x01\x00\x00\x00"  // object id 1
    "\x15"              // 21 bytes
    "{\"music\":1,\"sound\":0}"
    "\x0b",  // end of stream
    45);

test::GameOptions Options(const std::string& dataDir, const std::string& assetRoot) {
  test::GameOptions o;
  o.dataDir = dataDir;
  o.assetRoot = assetRoot;
  return o;
}

std::string SettingsFile(const test::Game& g) { return g.dataDir() + "/game_SaveData/Quillmoor.text"; }

TEST(SettingsFile, SaveWritesTheExampleStreamByteForByte) {
  test::Game g;
  GameData d{1, 0};
  BaseUtils::SaveGameData(&d);
  EXPECT_EQ(BaseUtils::gameDataTotalPath, SettingsFile(g));
  EXPECT_EQ(BaseUtils::gameDataPath, g.dataDir() + "/game_SaveData");
  // Checks the constant itself, whose length is given by hand because its zero bytes would end a C
  // string early. 22 bytes come before the length, then 1 length byte, 21 of text and 1 end
  // record: 45.
  ASSERT_EQ(kExample.size(), 45u);
  EXPECT_EQ(ReadBytes(SettingsFile(g)), kExample);
  EXPECT_TRUE(g.LogContains("存档成功"));
  // Negative numbers and the largest int are written as plain decimals.
  EXPECT_EQ(GameDataToJson({-3, 2147483647}), "{\"music\":-3,\"sound\":2147483647}");
  for (auto& e : fs::directory_iterator(g.dataDir() + "/game_SaveData"))
    EXPECT_EQ(e.path().filename(), "Quillmoor.text");  // no temporary left behind
}

// The length prefix: 7 bits per byte, low bits first.
TEST(SettingsFile, TextLengthsAcrossTheOneByteLimitRoundTrip) {
  // The sizes sit on both sides of the points where the prefix grows: 127 to 128 makes it two
  // bytes, 16383 to 16384 three.
  for (size_t n : {0u, 1u, 127u, 128u, 300u, 16383u, 16384u}) {
    std::string text(n, 'a');
    std::string s = nrbf::WriteString(text);
    size_t k = n < 128 ? 1 : n < 16384 ? 2 : 3;
    // For 300 characters: 22 bytes in front, 2 of prefix, 300 of text and 1 end record, 325 in
    // all.
    ASSERT_EQ(s.size(), 22 + k + n + 1) << n;
    // The top bit says that another byte follows. 300 is 2 * 128 + 44, so its first byte is 44 |
    // 0x80 = 0xAC and its second is 2. The cast is needed because a plain char may be signed, and
    // 0xAC would then compare as negative.
    EXPECT_EQ(uint8_t(s[22]), n < 128 ? n : (n & 0x7f) | 0x80) << n;
    if (k > 1) {
      EXPECT_EQ(uint8_t(s[23]), k == 2 ? n >> 7 : ((n >> 7) & 0x7f) | 0x80) << n;
    }
    EXPECT_EQ(nrbf::ReadString(s), text) << n;
  }
}

// A file put in place, the record loaded over {5, 6}.
struct LoadCase {
  // Becomes the test's name, so it must be unique and hold only letters, digits or underscores.
  const char* name;
  std::string bytes;
  GameData want;       // the record after the load
  // Also decides the expected outcome: the success text means the load must work, anything else
  // that it must be refused.
  const char* logged;  // a fragment of the log line
};

std::string Stream(const std::string& text) { return nrbf::WriteString(text); }
std::string Patched(size_t at, char byte) {
  // Changes a copy, so kExample stays intact for the other cases. Offsets count from 0: 1 is the
  // root id, 5 the header id, 9 and 13 the versions, 17 the string record, 18 the object id, 22
  // the length, 44 the end record.
  std::string s = kExample;
  s[at] = byte;
  return s;
}
// A JSON text of exactly `n` bytes with the given switches.
std::string PaddedJson(size_t n, int music, int sound) {
  std::string head = "{\"music\":" + std::to_string(music) + ",\"sound\":" + std::to_string(sound) + ",\"pad\":\"";
  // The 2 stands for the closing quote and brace. For n = 127 with one-digit switches the head is
  // 28 bytes, so 97 fill characters follow. An n below head.size() + 2 would wrap the unsigned
  // subtraction.
  return head + std::string(n - head.size() - 2, 'p') + "\"}";
}

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, AppliesAWholeRecordOrKeepsTheOldValues) {
  test::Game g;
  WriteBytes(SettingsFile(g), GetParam().bytes);
  // Neither 5 nor 6 occurs as a switch in the files loaded, so a member that was left alone can be
  // told from one that was set. OnlySound depends on this: music stays 5 while sound becomes 1.
  GameData d{5, 6};
  EXPECT_EQ(BaseUtils::LoadGameData(&d), &d);
  EXPECT_EQ(d.music, GetParam().want.music);
  EXPECT_EQ(d.sound, GetParam().want.sound);
  EXPECT_TRUE(g.LogContains(GetParam().logged)) << (Debug::Lines().empty() ? "" : Debug::Lines().back().text);
  bool ok = std::string(GetParam().logged) == "读档成功";
  EXPECT_EQ(g.LogContains("was not loaded"), !ok);
  EXPECT_EQ(ReadBytes(SettingsFile(g)), GetParam().bytes);  // a failed load leaves the file alone
}

// Most cases damage one field of the example. LengthPastTheEnd claims 0x40 = 64 bytes where only
// 22 remain. LengthCutOff ends on a byte whose top bit promises another. NotUtf8 puts 0xC3, the
// start of a two-byte character, in front of a plain colon. The number cases step just over the
// int limits, and IntLimits stands exactly on them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"Example", kExample, {1, 0}, "读档成功"},
        LoadCase{"Text127", Stream(PaddedJson(127, 0, 1)), {0, 1}, "读档成功"},
        LoadCase{"Text128", Stream(PaddedJson(128, 1, 1)), {1, 1}, "读档成功"},
        LoadCase{"OnlySound", Stream("{\"sound\":1}"), {5, 1}, "读档成功"},
        LoadCase{"HeaderRecord", Patched(0, 1), {5, 6}, "record type 1 at byte 0"},
        LoadCase{"RootId", Patched(1, 2), {5, 6}, "root object id is 2"},
        LoadCase{"HeaderId", Patched(5, 0), {5, 6}, "header id"},
        LoadCase{"MajorVersion", Patched(9, 2), {5, 6}, "major version is 2"},
        LoadCase{"MinorVersion", Patched(13, 1), {5, 6}, "minor version is 1"},
        LoadCase{"StringRecord", Patched(17, 5), {5, 6}, "record type 5 at byte 17"},
        LoadCase{"ObjectId", Patched(18, 3), {5, 6}, "object id is 3"},
        LoadCase{"LengthPastTheEnd", Patched(22, 0x40), {5, 6}, "runs past the end"},
        LoadCase{"LengthTooLong",
                 kExample.substr(0, 22) + std::string("\xff\xff\xff\xff\xff", 5),
                 {5, 6},
                 "not a valid 7-bit length"},
        LoadCase{"LengthCutOff", kExample.substr(0, 22) + "\x80", {5, 6}, "length is cut off"},
        LoadCase{"EmptyFile", "", {5, 6}, "ends before the stream header"},
        LoadCase{"CutInHeader", kExample.substr(0, 10), {5, 6}, "ends inside the major version"},
        LoadCase{"CutInText", kExample.substr(0, 30), {5, 6}, "runs past the end"},
        LoadCase{"NoEndRecord", kExample.substr(0, 44), {5, 6}, "ends before the end of stream"},
        LoadCase{"WrongEndRecord", Patched(44, 12), {5, 6}, "record type 12 at byte 44"},
        LoadCase{"BytesAfterTheEnd", kExample + "x", {5, 6}, "1 bytes follow"},
        LoadCase{"NotUtf8", Patched(30, '\xc3'), {5, 6}, "not UTF-8"},
        LoadCase{"NotJson", Stream("{\"music\":1,\"sound\":0"), {5, 6}, "not JSON"},
        LoadCase{"NotAnObject", Stream("[1,0]"), {5, 6}, "not an object"},
        LoadCase{"TextMember", Stream("{\"music\":\"1\",\"sound\":0}"), {5, 6}, "\"music\" is not a 32-bit integer"},
        LoadCase{"HugeMember", Stream("{\"sound\":0,\"music\":3000000000}"), {5, 6}, "\"music\" is not"},
        LoadCase{"FractionMember", Stream("{\"music\":0,\"sound\":0.5}"), {5, 6}, "\"sound\" is not"},
        // 2^64 - 1 must not wrap to -1; the limits themselves still load.
        LoadCase{"MaxUnsignedMember", Stream("{\"music\":18446744073709551615}"), {5, 6}, "\"music\" is not"},
        LoadCase{"JustPastIntMax", Stream("{\"sound\":2147483648}"), {5, 6}, "\"sound\" is not"},
        LoadCase{"JustPastIntMin", Stream("{\"sound\":-2147483649}"), {5, 6}, "\"sound\" is not"},
        LoadCase{"IntLimits", Stream("{\"music\":2147483647,\"sound\":-2147483648}"), {INT_MAX, INT_MIN}, "读档成功"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsFile, MissingFileLeavesTheRecordAndLogsNothing) {
  test::Game g;
  GameData d{1, 1};
  // Drops whatever was logged before, so the final check speaks for the load alone. A missing file
  // is an ordinary state, not an error.
  Debug::ClearLines();
  BaseUtils::LoadGameData(&d);
  EXPECT_EQ(d.music, 1);
  EXPECT_EQ(d.sound, 1);
  EXPECT_TRUE(Debug::Lines().empty());
}

// Two Games on one directory stand for two runs of the program; the inner scopes end the first
// before the second begins.
TEST(SettingsFile, SavedSettingsComeBackAfterARestartAndAnInterruptedSaveLosesNothing) {
  std::string dir = test::MakeTempDir();
  {
    test::Game g(Options(dir, ""));
    GameData d{0, 1};
    BaseUtils::SaveGameData(&d);
    // An earlier save that died before its rename leaves only a stray temp.
    WriteBytes(SettingsFile(g) + ".tmp", kExample.substr(0, 20));
  }
  {
    test::Game g(Options(dir, ""));
    auto d = Resources::Load<GameData>("GameData");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->music, 0);  // the resource's values: both switches on
    EXPECT_EQ(d->sound, 0);
    // Only sound proves that the file was read: music is 0 both in the resource and in the saved
    // record.
    BaseUtils::LoadGameData(d.get());
    EXPECT_EQ(d->sound, 1);
    EXPECT_TRUE(g.LogContains("读档成功"));
    d->music = 1;
    BaseUtils::SaveGameData(d.get());
    // The next save has to succeed despite the stray temporary and must not leave it behind.
    EXPECT_FALSE(fs::exists(SettingsFile(g) + ".tmp"));
    GameData back;
    BaseUtils::LoadGameData(&back);
    EXPECT_EQ(back.music, 1);
    EXPECT_EQ(back.sound, 1);
  }
  // Comes after both scopes because the games work inside this directory.
  test::RemoveTree(dir);
}

TEST(SettingsFile, ASaveThatCannotWriteLogsAnErrorAndKeepsTheOldFile) {
  GameData d{0, 0};
  {
    test::Game g;
    WriteBytes(SettingsFile(g), kExample);
    // A directory with something in it can neither be opened for writing as a file nor be cleared
    // by a plain remove, so the save fails before the real file is touched.
    fs::create_directories(SettingsFile(g) + ".tmp/blocker");  // the temporary cannot be created
    BaseUtils::SaveGameData(&d);
    EXPECT_TRUE(g.LogContains("the settings were not saved"));
    EXPECT_FALSE(g.LogContains("存档成功"));
    EXPECT_EQ(ReadBytes(SettingsFile(g)), kExample);
  }
  {
    test::Game g;  // the folder's name is taken by a file
    // With a plain file under the folder's name, the save already fails at creating the directory.
    WriteBytes(g.dataDir() + "/game_SaveData", "x");
    BaseUtils::SaveGameData(&d);
    EXPECT_TRUE(g.LogContains("cannot create"));
    EXPECT_FALSE(g.LogContains("存档成功"));
  }
}

TEST(SettingsFile, AResourceOfAnotherTypeIsNoRecord) {
  std::string root = test::MakeTempDir();
  // The game's own configuration: the asset root of whatever ran before may be gone.
  fs::copy(Resources::BuiltInAssetRoot() + "/config", root + "/config", fs::copy_options::recursive);
  // The record carries a music member, so only its type can be the reason for refusing it. It is
  // written before the Game that uses this root starts.
  WriteBytes(root + "/resources/GameData.json", "{\"type\": \"TextAsset\", \"music\": 1}");
  {
    test::Game g(Options("", root));
    EXPECT_FALSE(Resources::Load<GameData>("GameData"));
    EXPECT_TRUE(g.LogContains("is not a GameData record"));
  }
  test::RemoveTree(root);
}

}  // namespace
