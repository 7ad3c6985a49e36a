#include "menu/sound_manager.h"

#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace nest {

Ref<SoundManager> SoundManager::SoundInhere;
NEST_BOOT_RESET(SoundManager::SoundInhere = {});

void SoundManager::Awake() {
  if (!SoundInhere) SoundInhere = Ref<SoundManager>(this);
  _audioSource = Ref<AudioSource>(GetComponent<AudioSource>());
  if (!_audioSource) Debug::LogWarning("SoundManager on '" + gameObject().name + "' has no AudioSource");
}

void SoundManager::Start() { AudioManager(); }

void SoundManager::PlaySound(const std::string& name) {
  auto clip = Resources::Load<AudioClip>("Sound/" + name);  // a missing one is logged once by the loader
  if (!clip || !_audioSource) return;
  _audioSource->PlayOneShot(clip);
}

void SoundManager::StopSound() {
  if (_audioSource) _audioSource->Stop();
}

void SoundManager::AudioManager() {
  if (!_audioSource) return;
  int sound = PlayerPrefs::GetInt("sound", 0);
  if (sound == 1) {
    // Off also silences the effects asked for later in this scene, which
    // play through the same source.
    _audioSource->Stop();
    _audioSource->SetVolume(0);
  } else if (sound == 0) {
    _audioSource->SetVolume(1);
    _audioSource->loop = false;
    _audioSource->Play();
  }
}

NEST_COMPONENT(SoundManager, Behaviour) {
  t.Op("PlaySound", &SoundManager::PlaySound);
  t.Op("StopSound", &SoundManager::StopSound);
  t.Op("AudioManager", &SoundManager::AudioManager);
}

}  // namespace nest
