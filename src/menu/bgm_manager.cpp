/*
 * Keeps one music source playing across scenes. Awake claims bgmManager or removes its own object,
 * then starts the first clip and calls AudioManager to set the volume from the saved switch.
 * BgmStop only mutes, so a later AudioManager call brings the music back if the switch is on.
 */
#include "menu/bgm_manager.h"

#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"

namespace nest {

Ref<BGMManager> BGMManager::bgmManager;
NEST_BOOT_RESET(BGMManager::bgmManager = {});

void BGMManager::Awake() {
  if (bgmManager && bgmManager.get() != this) {
    // A second music player (its scene loaded again) would play the track
    // twice over; the first one keeps playing alone.
    Debug::Log("BGMManager: a music player already plays; '" + gameObject().name + "' removed");
    Destroy(gameObject());
    // Leaving here keeps the duplicate from replacing bgmManager or starting its own clip.
    return;
  }
  bgmManager = Ref<BGMManager>(this);
  DontDestroyOnLoad(gameObject());
  _audioSource = Ref<AudioSource>(GetComponent<AudioSource>());
  if (!_audioSource) {
    Debug::LogWarning("BGMManager on '" + gameObject().name + "' has no AudioSource");
    return;
  }
  if (!audioClips.empty() && audioClips[0]) {
    _audioSource->clip = audioClips[0];
    _audioSource->loop = true;
    _audioSource->Play();
  }
  AudioManager();
}

void BGMManager::AudioManager() {
  if (!_audioSource) return;
  // A missing key counts as on; a value other than 0 or 1 leaves the volume as it was.
  int music = PlayerPrefs::GetInt("music", 0);
  if (music == 1)
    _audioSource->SetVolume(0);
  else if (music == 0)
    _audioSource->SetVolume(0.5f);
}

void BGMManager::BgmStop() {
  if (_audioSource) _audioSource->SetVolume(0);
}

NEST_COMPONENT(BGMManager, Behaviour) {
  t.Field("audioClips", &BGMManager::audioClips);
  t.Op("AudioManager", &BGMManager::AudioManager);
  t.Op("BgmStop", &BGMManager::BgmStop);
}

}  // namespace nest
