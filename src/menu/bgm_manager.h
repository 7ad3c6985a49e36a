// The music player: created once, kept across scene loads, loops one track
// whose volume follows the music switch. Off is volume 0: the music never
// stops, so switching it on again goes on from where it is.
#pragma once
#include <memory>
#include <vector>

#include "platform/audio.h"

namespace nest {

class BGMManager : public Behaviour {
 public:
  // The first live music player.
  static Ref<BGMManager> bgmManager;

  // Music tracks; only the first is played.
  std::vector<std::shared_ptr<AudioClip>> audioClips;
  Ref<AudioSource> _audioSource;

  // Applies the music switch ("music": 0 on at 0.5, 1 off at 0).
  void AudioManager();
  // Silences the music (while an advertisement shows).
  void BgmStop();

  void Awake() override;
};

}  // namespace nest
