// Audio: clips loaded by path, audio sources on objects, and the backend
// that makes them heard (SDL2_mixer) or only records them (null, for tests
// and for machines without a sound device).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/engine.h"

namespace nest {

// A sound file, by resource path ("Sound/cut" from resources/Sound/cut.ogg
// or .wav). The samples are decoded by the backend when first played; the
// clip itself holds only what its header says.
class AudioClip {
 public:
  AudioClip() = default;
  // A copy is a clip of its own (the backend keeps decoded samples by id).
  AudioClip(const AudioClip& o);
  AudioClip& operator=(const AudioClip&) = delete;

  std::string name;   // the file's stem: "cut"
  std::string path;   // the resource path: "Sound/cut"
  std::string file;   // on disk
  float length = 0;   // seconds
  int frequency = 0;  // samples per second
  int channels = 0;
  uint64_t id() const { return id_; }

  // Reads the header of an Ogg Vorbis or WAV file; null when it is neither.
  static std::shared_ptr<AudioClip> FromFile(const std::string& file, const std::string& path);

 private:
  uint64_t id_ = 0;
};

// What makes sources heard. A voice is one clip playing; its id is never
// reused, so a stale id is simply not playing any more.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual const char* Name() const = 0;
  // Starts a clip; 0 when it cannot be played.
  virtual int Play(const std::shared_ptr<const AudioClip>& clip, float volume, bool loop) = 0;
  virtual void Stop(int voice) = 0;
  virtual void Pause(int voice) = 0;
  virtual void Resume(int voice) = 0;
  virtual void SetVolume(int voice, float volume) = 0;
  // Sounding or paused.
  virtual bool IsPlaying(int voice) = 0;
  virtual void StopAll() = 0;
  // Once a frame, with the frame's time.
  virtual void Update(double) {}
};

// Records everything and advances voices with simulated time, so tests can
// ask what is sounding, at which volume and how far into its clip.
class NullAudioBackend final : public AudioBackend {
 public:
  struct Event {
    enum Kind { Play, Stop, Pause, Resume, Volume } kind;
    int voice;
    std::string clip;  // the clip's resource path
    float volume;
    bool loop;
  };
  struct Voice {
    std::shared_ptr<const AudioClip> clip;
    float volume = 1;
    bool loop = false;
    bool paused = false;
    double position = 0;  // seconds into the clip
  };

  const char* Name() const override { return "null"; }
  int Play(const std::shared_ptr<const AudioClip>& clip, float volume, bool loop) override;
  void Stop(int voice) override;
  void Pause(int voice) override;
  void Resume(int voice) override;
  void SetVolume(int voice, float volume) override;
  bool IsPlaying(int voice) override { return voices.count(voice) != 0; }
  void StopAll() override;
  void Update(double dt) override;

  // The voice, while it sounds (or is paused); null once it has ended.
  const Voice* Find(int voice) const;
  // Voices of a clip path that are sounding now.
  std::vector<const Voice*> Sounding(const std::string& clipPath) const;

  std::vector<Event> events;
  std::map<int, Voice> voices;

 private:
  int next_ = 1;
};

// An audio source on an object: one clip of its own (Play/Stop/Pause) and
// any number of one-shots mixed over it, all at the source's volume.
class AudioSource : public Behaviour {
 public:
  AudioSource() = default;
  // A copy takes the settings, not what is playing.
  AudioSource(const AudioSource& o);
  ~AudioSource() override;

  std::shared_ptr<AudioClip> clip;
  float volume = 1;
  bool loop = false;
  bool playOnAwake = true;
  bool mute = false;

  // Starts the source's own clip from the beginning (restarts it when it
  // is playing). `loop` is taken at this moment.
  void Play();
  // Stops the own clip and every one-shot of this source.
  void Stop();
  void Pause();
  void UnPause();
  // The own clip is sounding (not paused, not ended).
  bool isPlaying() const;
  // Plays a clip once over whatever this source plays, at the source's
  // volume times `volumeScale`. Recorded by name in the engine's sound log.
  void PlayOneShot(const std::shared_ptr<AudioClip>& c, float volumeScale = 1);

  // Volume and mute take effect at once on everything this source plays.
  void SetVolume(float v);
  void SetMute(bool m);

  // The voice of the own clip (0 when none), for tests.
  int voice() const { return voice_; }
  const std::vector<std::pair<int, float>>& oneShots() const { return oneShots_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class AudioSystem;
  float Effective(float scale = 1) const;
  void ApplyVolume();
  void Prune();
  int voice_ = 0;
  bool paused_ = false;
  std::vector<std::pair<int, float>> oneShots_;  // voice, volume scale
  float appliedVolume_ = -1;                     // what the backend has
  bool appliedMute_ = false;
};

// Owns the backend. Headless runs use the null backend unless NEST_AUDIO=
// mixer asks for the real one; windowed runs open SDL2_mixer and fall back
// to the null backend (one log line) when there is no sound device.
// NEST_AUDIO=null keeps a windowed run silent.
class AudioSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Audio"; }
  int Order() const override { return 50; }
  void Boot() override;
  void Shutdown() override;
  void BeginFrame() override;
  void Render() override;

  // The backend in use (the null backend when the engine is not booted).
  static AudioBackend& Backend();
  // The null backend when it is the one in use, else null.
  static NullAudioBackend* Null();

  // Sources register while awake, so volume changes made by assigning the
  // field are pushed to the backend once a frame.
  static void Register(AudioSource* s);
  static void Unregister(AudioSource* s);
};

}  // namespace nest
