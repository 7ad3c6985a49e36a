// The sound player of a scene: plays short effects by name over its own
// clip, which follows the sound switch.
#pragma once
#include <string>

#include "platform/audio.h"

namespace nest {

class SoundManager : public Behaviour {
 public:
  // The first live sound player.
  static Ref<SoundManager> SoundInhere;

  Ref<AudioSource> _audioSource;

  // Plays the clip "Sound/" + name once, over whatever sounds, at the
  // source's volume. A missing clip plays nothing.
  void PlaySound(const std::string& name);
  // Stops the source: its own clip and every effect still sounding.
  void StopSound();
  // Applies the sound switch ("sound": 0 on, 1 off) to the source.
  void AudioManager();

  void Awake() override;
  void Start() override;
};

}  // namespace nest
