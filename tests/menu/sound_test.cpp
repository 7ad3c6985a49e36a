#include <gtest/gtest.h>

#include <string>

#include "menu/bgm_manager.h"
#include "menu/setting.h"
#include "menu/sound_manager.h"
#include "platform/audio.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "support/harness.h"

using namespace nest;

namespace {

// Scenes: "Start" carries the music player, a sound player and a settings
// panel; "Level" a sound player and a panel.
class Sound : public ::testing::Test {
 protected:
  Sound() : g(Options()) {}
  static test::GameOptions Options() {
    test::GameOptions o;
    o.assetRoot = NEST_TEST_DIR "/fixtures/sound";
    return o;
  }
  // Loads a scene and runs the frame in which it starts.
  void Enter(const std::string& scene) {
    g.LoadScene(scene);
    g.Frames(1);
  }
  NullAudioBackend& null() { return *AudioSystem::Null(); }
  AudioSource& music() { return *BGMManager::bgmManager->_audioSource; }
  AudioSource& effects() { return *SoundManager::SoundInhere->_audioSource; }
  const NullAudioBackend::Voice* MusicVoice() { return null().Find(music().voice()); }
  Setting& panel() { return *g.Find("Panel")->GetComponent<Setting>(); }
  // Which faces of a toggle show: "on", "off", "both" or "none".
  std::string Faces(const std::string& toggle) {
    bool on = g.Find("Panel/" + toggle + "/On")->activeSelf();
    bool off = g.Find("Panel/" + toggle + "/Off")->activeSelf();
    return on && off ? "both" : on ? "on" : off ? "off" : "none";
  }
  int StopsOf(const std::string& clip) {
    int n = 0;
    for (auto& e : null().events)
      if (e.kind == NullAudioBackend::Event::Stop && e.clip == clip) ++n;
    return n;
  }

  test::Game g;
};

}  // namespace

TEST_F(Sound, FreshInstallationPlaysMusicAndOwnClipWithBothTogglesOn) {
  Enter("Start");
  ASSERT_TRUE(BGMManager::bgmManager);
  ASSERT_TRUE(SoundManager::SoundInhere);
  ASSERT_NE(MusicVoice(), nullptr);
  EXPECT_EQ(MusicVoice()->clip->path, "Music/bgm");
  EXPECT_TRUE(MusicVoice()->loop);
  EXPECT_FLOAT_EQ(MusicVoice()->volume, 0.5f);
  EXPECT_TRUE(effects().isPlaying());
  EXPECT_FALSE(effects().loop);
  EXPECT_FLOAT_EQ(effects().volume, 1);
  EXPECT_EQ(Faces("Music"), "on");
  EXPECT_EQ(Faces("Sound"), "on");
}

TEST_F(Sound, PlaySoundMixesNamedEffectsAtTheSourceVolume) {
  Enter("Start");
  SoundManager::SoundInhere->PlaySound("cut");
  SoundManager::SoundInhere->PlaySound("getStar");
  EXPECT_EQ(g.Sounds(), (std::vector<std::string>{"cut", "getStar"}));
  ASSERT_EQ(null().Sounding("Sound/cut").size(), 1u);
  EXPECT_FLOAT_EQ(null().Sounding("Sound/getStar")[0]->volume, 1);
  EXPECT_TRUE(effects().isPlaying());  // the own clip goes on under them

  // A missing clip plays nothing and is logged once.
  SoundManager::SoundInhere->PlaySound("noSuchSound");
  SoundManager::SoundInhere->PlaySound("noSuchSound");
  EXPECT_EQ(g.LogCount("Sound/noSuchSound"), 1);
  EXPECT_EQ(g.Sounds().size(), 2u);

  // The ad service's stop ends the own clip and every effect sounding.
  SoundManager::SoundInhere->StopSound();
  EXPECT_FALSE(effects().isPlaying());
  EXPECT_TRUE(null().Sounding("Sound/cut").empty());
}

TEST_F(Sound, MusicToggleSilencesWithoutStoppingAndResumesInPlace) {
  Enter("Start");
  int voice = music().voice();
  g.Step(2);
  panel().ChangeMusicPicture();
  EXPECT_EQ(PlayerPrefs::GetInt("music"), 1);
  EXPECT_EQ(Faces("Music"), "off");
  EXPECT_FLOAT_EQ(MusicVoice()->volume, 0);
  EXPECT_EQ(g.Sounds().back(), "point");

  g.Step(1);
  double position = MusicVoice()->position;
  EXPECT_NEAR(position, 3, 0.05);  // kept running while silent
  panel().ChangeMusicPicture();
  EXPECT_EQ(PlayerPrefs::GetInt("music"), 0);
  EXPECT_EQ(Faces("Music"), "on");
  EXPECT_EQ(music().voice(), voice);
  EXPECT_FLOAT_EQ(MusicVoice()->volume, 0.5f);
  EXPECT_DOUBLE_EQ(MusicVoice()->position, position);
  EXPECT_EQ(StopsOf("Music/bgm"), 0);

  // Advertisements: silenced while one shows, the switch applied after.
  BGMManager::bgmManager->BgmStop();
  EXPECT_FLOAT_EQ(MusicVoice()->volume, 0);
  BGMManager::bgmManager->AudioManager();
  EXPECT_FLOAT_EQ(MusicVoice()->volume, 0.5f);
}

TEST_F(Sound, SoundToggleStopsWhatSoundsAndSilencesLaterEffects) {
  Enter("Start");
  SoundManager::SoundInhere->PlaySound("wind");
  panel().ChangeSoundPicture();
  EXPECT_EQ(PlayerPrefs::GetInt("sound"), 1);
  EXPECT_EQ(Faces("Sound"), "off");
  EXPECT_FALSE(effects().isPlaying());
  EXPECT_TRUE(null().voices.count(music().voice()));  // the music is not touched
  EXPECT_EQ(null().voices.size(), 1u);                // nothing else sounds

  // Effects asked for later in the scene are still played, but silently.
  SoundManager::SoundInhere->PlaySound("cut");
  EXPECT_EQ(g.Sounds().back(), "cut");
  ASSERT_EQ(null().Sounding("Sound/cut").size(), 1u);
  EXPECT_FLOAT_EQ(null().Sounding("Sound/cut")[0]->volume, 0);

  panel().ChangeSoundPicture();
  EXPECT_EQ(PlayerPrefs::GetInt("sound"), 0);
  EXPECT_EQ(Faces("Sound"), "on");
  EXPECT_TRUE(effects().isPlaying());
  EXPECT_FLOAT_EQ(null().Find(effects().voice())->volume, 1);
  SoundManager::SoundInhere->PlaySound("cut");
  EXPECT_FLOAT_EQ(null().Sounding("Sound/cut").back()->volume, 1);
}

TEST_F(Sound, TogglesLeaveUnknownStoredValuesAlone) {
  Enter("Start");
  PlayerPrefs::SetInt("music", 7);
  PlayerPrefs::SetInt("sound", -2);
  size_t events = null().events.size();
  panel().ChangeMusicPicture();
  panel().ChangeSoundPicture();
  EXPECT_EQ(PlayerPrefs::GetInt("music"), 7);
  EXPECT_EQ(PlayerPrefs::GetInt("sound"), -2);
  EXPECT_EQ(Faces("Music"), "on");
  EXPECT_EQ(Faces("Sound"), "on");
  EXPECT_FLOAT_EQ(MusicVoice()->volume, 0.5f);
  EXPECT_TRUE(effects().isPlaying());
  // Only the two button clicks happened.
  EXPECT_EQ(null().events.size(), events + 2);
  EXPECT_EQ(g.Sounds(), (std::vector<std::string>{"point", "point"}));
}

struct StoredCase {
  int music, sound;
  const char* musicFaces;
  const char* soundFaces;
  float musicVolume;
  bool ownClip;  // the sound player's own clip plays
  float effectVolume;
};

class StoredSwitches : public Sound, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredSwitches, SceneStartFollowsTheStore) {
  auto c = GetParam();
  PlayerPrefs::SetInt("music", c.music);
  PlayerPrefs::SetInt("sound", c.sound);
  Enter("Start");
  EXPECT_EQ(Faces("Music"), c.musicFaces);
  EXPECT_EQ(Faces("Sound"), c.soundFaces);
  ASSERT_NE(MusicVoice(), nullptr);  // the music always runs
  EXPECT_FLOAT_EQ(MusicVoice()->volume, c.musicVolume);
  EXPECT_EQ(effects().isPlaying(), c.ownClip);
  EXPECT_FLOAT_EQ(effects().volume, c.effectVolume);
}

// Unknown values leave the faces as the scene has them (both shown in the
// fixture) and the volumes at the scene's: the source's 0, the music's 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSwitches,
    ::testing::Values(StoredCase{0, 1, "on", "off", 0.5f, false, 0}, StoredCase{1, 0, "off", "on", 0, true, 1},
                      StoredCase{1, 1, "off", "off", 0, false, 0}, StoredCase{3, 9, "both", "both", 1, false, 0}),
    [](const auto& i) { return "Music" + std::to_string(i.param.music) + "Sound" + std::to_string(i.param.sound); });

TEST_F(Sound, MusicPlayerIsCreatedOnceAndSurvivesSceneLoads) {
  Enter("Start");
  BGMManager* first = BGMManager::bgmManager.get();
  int voice = music().voice();
  EXPECT_EQ(first->gameObject().scene(), &SceneManager::DontDestroyScene());

  Enter("Level");
  EXPECT_EQ(BGMManager::bgmManager.get(), first);
  EXPECT_EQ(music().voice(), voice);
  EXPECT_NE(MusicVoice(), nullptr);
  // The level's own sound player and panel took over.
  EXPECT_EQ(SoundManager::SoundInhere->gameObject().scene()->name, "Level");
  panel().ChangeMusicPicture();
  EXPECT_FLOAT_EQ(MusicVoice()->volume, 0);
  panel().ChangeMusicPicture();

  // The scene that carries it loaded again: still one music player.
  Enter("Start");
  int players = 0;
  for (Scene* s : SceneManager::LoadedScenes())
    for (GameObject* r : s->GetRootGameObjects())
      if (r->GetComponent<BGMManager>()) ++players;
  EXPECT_EQ(players, 1);
  EXPECT_EQ(BGMManager::bgmManager.get(), first);
  EXPECT_EQ(music().voice(), voice);
  EXPECT_EQ(null().Sounding("Music/bgm").size(), 1u);
}
