/*
 * Keeps the music and sound switches in step with their stored values, where 0 means on and 1
 * means off. Start only shows the stored faces; the two button handlers flip the face, the stored
 * value and the audio together.
 */
#include "menu/setting.h"

#include "menu/bgm_manager.h"
#include "menu/sound_manager.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"

namespace nest {

namespace {
void PlayPoint() {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("point");
}

// Faces of a stored switch value: 0 on, 1 off; other values leave them.
void ShowStored(Transform* toggle, int value) {
  if (value == 0 || value == 1) Setting::ShowFace(toggle, value == 0);
}
}  // namespace

void Setting::ShowFace(Transform* toggle, bool on) {
  if (!toggle) return;
  if (toggle->childCount() < 2) {
    Debug::LogWarning("Setting: toggle '" + toggle->name() + "' needs an on face and an off face");
    return;
  }
  toggle->GetChild(0).gameObject().SetActive(on);
  toggle->GetChild(1).gameObject().SetActive(!on);
}

void Setting::Start() {
  // With nothing stored yet the default 0 applies, so both switches begin as on.
  ShowStored(musicButton.get(), PlayerPrefs::GetInt("music", 0));
  ShowStored(soundButton.get(), PlayerPrefs::GetInt("sound", 0));
}

void Setting::ChangeMusicPicture() {
  PlayPoint();
  int music = PlayerPrefs::GetInt("music", 0);
  if (music != 0 && music != 1) return;
  // Traced from off: the stored 1 makes on true, the on face shows, and 0 is stored below.
  bool on = music == 1;  // the switch flips
  ShowFace(musicButton.get(), on);
  // Stored before the music manager is called, so that anything it reads from the preferences is
  // already the new value.
  PlayerPrefs::SetInt("music", on ? 0 : 1);
  if (BGMManager::bgmManager) BGMManager::bgmManager->AudioManager();
}

void Setting::ChangeSoundPicture() {
  PlayPoint();
  int sound = PlayerPrefs::GetInt("sound", 0);
  if (sound != 0 && sound != 1) return;
  bool on = sound == 1;
  ShowFace(soundButton.get(), on);
  SoundManager* player = SoundManager::SoundInhere.get();
  AudioSource* source = player ? player->_audioSource.get() : nullptr;
  if (source) {
    if (on) {
      source->SetVolume(1);  // a scene started with sound off left it at 0
      source->Play();
    } else {
      source->Stop();
      source->SetVolume(0);  // effects asked for later stay silent too
    }
  }
  // Runs even without an audio source, so the choice is kept when no sound manager exists.
  PlayerPrefs::SetInt("sound", on ? 0 : 1);
}

NEST_COMPONENT(Setting, Behaviour) {
  t.Field("musicButton", &Setting::musicButton);
  t.Field("soundButton", &Setting::soundButton);
  t.Op("ChangeMusicPicture", &Setting::ChangeMusicPicture);
  t.Op("ChangeSoundPicture", &Setting::ChangeSoundPicture);
}

}  // namespace nest
