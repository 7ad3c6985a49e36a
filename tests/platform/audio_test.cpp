/*
 * Plays clips through audio sources inside a running test game and checks what the audio backend
 * was told to do. Most of the tests run on the null backend, whose records of voices and start
 * events can be read directly. A source holds voice ids, for its own clip and for its one-shots,
 * and a test looks these up in the backend to read volume and position. The last group picks the
 * backend through environment variables, which must be set before the game is constructed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/audio.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "support/harness.h"

using namespace nest;

namespace {

test::GameOptions Fixture() {
  test::GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/sound";
  return o;
}

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  // A null value unsets the variable for the test. Only the name pointer is kept, so it must
  // outlive this object, as the string literals used here do. Declare it before the Game: locals
  // are destroyed in reverse, so the engine starts under the new value and the old one returns
  // after the game has gone.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set before, which differs from set to an empty string: the
  // destructor then unsets it instead of writing a value.
  std::optional<std::string> old_;
};

// A live object with a source on it, in the active scene.
AudioSource& MakeSource(const std::string& name = "Speaker") {
  auto& go = GameObject::Create(name);
  auto& s = go.AddComponent<AudioSource>();
  s.playOnAwake = false;
  return s;
}

// Throws when another backend is running, so the test fails with a message instead of
// dereferencing a null pointer.
NullAudioBackend& Null() {
  auto* n = AudioSystem::Null();
  if (!n) throw std::runtime_error("the null backend is not in use");
  return *n;
}

}  // namespace

TEST(AudioClips, EveryEffectAndTheMusicLoadWithSaneLengths) {
  test::Game g;
  struct Case {
    const char* path;
    // Both bounds are in seconds and exclusive.
    float minLen, maxLen;
  };
  const Case cases[] = {
      {"Sound/point", 0.02f, 1},      {"Sound/correct", 0.1f, 1},   {"Sound/dailyAd", 0.1f, 1},
      {"Sound/getUp", 0.1f, 1},       {"Sound/getSpring", 0.1f, 1}, {"Sound/cut", 0.1f, 1},
      {"Sound/wind", 0.1f, 1},        {"Sound/getStar", 0.1f, 1},   {"Sound/bubbleBow", 0.03f, 1},
      {"Sound/clickBubble", 0.1f, 1}, {"Sound/hole", 0.1f, 1},      {"Sound/winChicken", 0.1f, 1},
      {"Sound/transport", 0.1f, 1},   {"Sound/lost", 0.1f, 1},      {"Sound/eggBreak", 0.05f, 1},
      {"Sound/win", 0.5f, 3},         {"Sound/failed", 0.5f, 3},    {"Music/bgm", 30, 60},
  };
  for (auto& c : cases) {
    auto clip = Resources::Load<AudioClip>(c.path);
    // Must be an ASSERT: the lines below dereference the clip.
    ASSERT_TRUE(clip) << c.path;
    EXPECT_GT(clip->length, c.minLen) << c.path;
    EXPECT_LT(clip->length, c.maxLen) << c.path;
    EXPECT_EQ(clip->channels, 1) << c.path;
  }
  EXPECT_EQ(Resources::Load<AudioClip>("Sound/cut")->name, "cut");
}

TEST(AudioClips, WavHeaderAndBadFiles) {
  test::Game g(Fixture());
  auto beep = Resources::Load<AudioClip>("Clips/beep");
  ASSERT_TRUE(beep);
  // A quarter of a second at 8000 Hz is 2000 samples; the tolerance of 0.001 s allows 8 of them.
  EXPECT_NEAR(beep->length, 0.25f, 0.001f);
  EXPECT_EQ(beep->frequency, 8000);

  EXPECT_FALSE(Resources::Load<AudioClip>("Clips/notaudio"));
  EXPECT_TRUE(g.LogContains("\"Clips/notaudio\" is neither Ogg Vorbis nor WAV"));
  EXPECT_FALSE(Resources::Load<AudioClip>("Clips/none"));
  EXPECT_FALSE(Resources::Load<AudioClip>("Clips/none"));
  // Two failed loads of the same path share a single log line.
  EXPECT_EQ(g.LogCount("Clips/none"), 1);
}

TEST(AudioSource, OneShotsMixOverTheOwnClipAtTheSourceVolume) {
  test::Game g(Fixture());
  auto beep = Resources::Load<AudioClip>("Clips/beep");
  auto& src = MakeSource();
  src.clip = Resources::Load<AudioClip>("Music/bgm");
  src.loop = true;
  src.SetVolume(0.8f);
  src.Play();
  src.PlayOneShot(beep);
  src.PlayOneShot(beep, 0.5f);
  ASSERT_TRUE(src.isPlaying());
  ASSERT_EQ(src.oneShots().size(), 2u);
  // A one-shot's volume is the source's volume times its own scale: 0.8 alone for the first, 0.8 *
  // 0.5 = 0.4 for the second.
  EXPECT_FLOAT_EQ(Null().Find(src.voice())->volume, 0.8f);
  EXPECT_FLOAT_EQ(Null().Find(src.oneShots()[0].first)->volume, 0.8f);
  EXPECT_FLOAT_EQ(Null().Find(src.oneShots()[1].first)->volume, 0.4f);
  // The clip started with Play is not in this list, only the two one-shots are.
  EXPECT_EQ(g.Sounds(), (std::vector<std::string>{"beep", "beep"}));

  // A volume assigned to the field reaches what is sounding within the frame.
  src.volume = 0.5f;
  g.Frames(1);
  EXPECT_FLOAT_EQ(Null().Find(src.voice())->volume, 0.5f);
  // The scale of 0.5 given at the start still applies to the new source volume: 0.5 * 0.5 = 0.25.
  EXPECT_FLOAT_EQ(Null().Find(src.oneShots()[1].first)->volume, 0.25f);
  // Unlike the plain field above, the setter reaches the voice at once, with no frame in between.
  src.SetMute(true);
  EXPECT_FLOAT_EQ(Null().Find(src.voice())->volume, 0);
  src.SetMute(false);

  // One-shots end by themselves; the loop goes on.
  g.Step(0.3f);
  // The beep lasts 0.25 s, so a step of 0.3 s outlasts both one-shots.
  EXPECT_TRUE(src.oneShots().empty());
  EXPECT_TRUE(src.isPlaying());
  EXPECT_TRUE(Null().Sounding("Clips/beep").empty());

  // Stop ends the own clip and the one-shots sounding with it.
  src.PlayOneShot(beep);
  src.Stop();
  EXPECT_FALSE(src.isPlaying());
  EXPECT_TRUE(Null().voices.empty());
}

TEST(AudioSource, PauseLifecycleAndEnd) {
  test::Game g(Fixture());
  auto& src = MakeSource();
  src.clip = Resources::Load<AudioClip>("Clips/beep");
  src.Play();
  // Kept so that the same voice can be looked up after the pause; pausing must not replace it.
  int v = src.voice();
  g.Step(0.1f);
  src.Pause();
  EXPECT_FALSE(src.isPlaying());
  g.Step(0.5f);  // paused time does not count
  src.UnPause();
  EXPECT_TRUE(src.isPlaying());
  // Only the 0.1 s before the pause counts; with the 0.5 s pause included the clip would already
  // have ended.
  EXPECT_NEAR(Null().Find(v)->position, 0.1, 0.02);
  // 0.1 s played plus 0.2 s passes the clip's 0.25 s.
  g.Step(0.2f);
  EXPECT_FALSE(src.isPlaying());  // the clip ran out

  // Deactivating the object stops the source; destroying it too.
  src.Play();
  src.gameObject().SetActive(false);
  EXPECT_FALSE(src.isPlaying());
  EXPECT_TRUE(Null().voices.empty());
  src.Play();  // refused while inactive
  EXPECT_TRUE(g.LogContains("Can not play a disabled audio source"));
  EXPECT_TRUE(Null().voices.empty());
  src.gameObject().SetActive(true);
  src.Play();
  DestroyImmediate(src.gameObject());
  // The source is gone by now, so only the backend may be asked.
  EXPECT_TRUE(Null().voices.empty());
}

TEST(AudioSource, PlayOnAwakeFromSceneData) {
  test::Game g(Fixture());
  g.LoadScene("Other");
  auto* src = g.Find("Speaker")->GetComponent<AudioSource>();
  ASSERT_NE(src, nullptr);
  EXPECT_TRUE(src->isPlaying());
  // Exactly one start: loading the scene must not trigger the clip twice.
  ASSERT_EQ(Null().events.size(), 1u);
  EXPECT_EQ(Null().events[0].clip, "Clips/beep");
  // The scene's end ends it.
  g.LoadScene("Start");
  EXPECT_EQ(Null().Sounding("Clips/beep").size(), 0u);
}

TEST(AudioBackend, HeadlessRunsUseTheNullBackend) {
  // Unset, so that a value from the calling shell cannot choose the backend.
  EnvVar audio("NEST_AUDIO", nullptr);
  test::Game g;
  EXPECT_STREQ(AudioSystem::Backend().Name(), "null");
}

TEST(AudioBackend, NoSoundDeviceRunsSilentWithOneLogLine) {
  EnvVar audio("NEST_AUDIO", "mixer");
  EnvVar driver("SDL_AUDIODRIVER", "no-such-driver");
  test::Game g(Fixture());
  EXPECT_STREQ(AudioSystem::Backend().Name(), "null");
  EXPECT_EQ(g.LogCount("no sound device"), 1);
  // The game goes on: sources play into the null backend.
  auto& src = MakeSource();
  src.PlayOneShot(Resources::Load<AudioClip>("Clips/beep"));
  EXPECT_EQ(g.Sounds(), std::vector<std::string>{"beep"});
}

TEST(AudioBackend, MixerPlaysStopsAndLoops) {
  EnvVar audio("NEST_AUDIO", "mixer");
  // SDL's dummy driver opens without sound hardware, which lets the real mixer run on a machine
  // that has none.
  EnvVar driver("SDL_AUDIODRIVER", "dummy");
  test::Game g(Fixture());
  ASSERT_STREQ(AudioSystem::Backend().Name(), "mixer");
  auto& src = MakeSource();
  src.clip = Resources::Load<AudioClip>("Music/bgm");
  src.loop = true;
  src.Play();
  EXPECT_TRUE(src.isPlaying());
  src.SetVolume(0);  // silent, still running
  EXPECT_TRUE(src.isPlaying());
  src.PlayOneShot(Resources::Load<AudioClip>("Sound/point"));
  src.PlayOneShot(Resources::Load<AudioClip>("Clips/beep"));
  EXPECT_EQ(src.oneShots().size(), 2u);
  src.Stop();
  EXPECT_FALSE(src.isPlaying());
  EXPECT_TRUE(src.oneShots().empty());
  // A file the mixer cannot decode is logged once and plays nothing.
  auto bogus = std::make_shared<AudioClip>(*Resources::Load<AudioClip>("Clips/beep"));
  // Changes a copy, so the loaded beep keeps its own file and path.
  bogus->file = NEST_TEST_DIR "/fixtures/sound/resources/Clips/notaudio.ogg";
  bogus->path = "Clips/bogus";
  src.PlayOneShot(bogus);
  src.PlayOneShot(bogus);
  EXPECT_TRUE(src.oneShots().empty());
  EXPECT_EQ(g.LogCount("could not be decoded"), 1);
}
