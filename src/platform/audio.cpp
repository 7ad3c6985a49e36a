/*
 * Reads length, rate and channel count from Ogg Vorbis and WAV headers, and plays the clips
 * through one of two backends: SDL2_mixer, or a null one that keeps time and records events
 * without sound. An AudioSource holds integer voice ids, 0 meaning none, and passes its requests
 * to the current backend, which maps an id to what is sounding. BeginFrame advances the backend;
 * Render pushes changed volumes to it and forgets ended voices. Boot chooses the backend for the
 * run and Shutdown silences it. The backend and the list of registered sources share one per-boot
 * state.
 */
#include "platform/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/time.h"

namespace nest {

// ---------------------------------------------------------------- clips

namespace {

// Does no bounds check, so the caller must know that at + 3 is inside the string. The uint8_t
// casts stop a byte above 0x7F from being sign-extended into the higher bits. Bytes 44 AC 00 00
// give 0xAC44, which is 44100.
uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Ogg Vorbis: the identification header in the first page gives channels
// and rate; the granule position of the last page is the sample count.
bool ReadOggHeader(const std::string& b, AudioClip& c) {
  // 58 bytes is the smallest possible first page: 27 of fixed header, a segment table of one byte
  // and the 30-byte identification packet.
  if (b.size() < 58 || b.compare(0, 4, "OggS") != 0) return false;
  // Byte 26 counts the segment table entries, and the packet starts after that table. With one
  // segment the packet is at 28, the channel count at 39 and the rate at 40.
  size_t segments = uint8_t(b[26]);
  size_t packet = 27 + segments;
  if (b.size() < packet + 16 || b[packet] != 1 || b.compare(packet + 1, 6, "vorbis") != 0) return false;
  c.channels = uint8_t(b[packet + 11]);
  c.frequency = int(Le32(b, packet + 12));
  if (c.channels == 0 || c.frequency <= 0) return false;
  // Starts at size - 27, the last place a whole page header still fits, and walks backwards, so
  // the first match is the last page and the reads up to at + 13 stay in bounds.
  for (size_t at = b.size() - 27 + 1; at-- > 0;) {
    // The version byte must be 0 as well, which rules out most chance occurrences of "OggS" inside
    // compressed audio.
    if (b.compare(at, 4, "OggS") != 0 || b[at + 4] != 0) continue;
    uint64_t granule = uint64_t(Le32(b, at + 6)) | uint64_t(Le32(b, at + 10)) << 32;
    if (granule == ~uint64_t(0)) continue;  // a page on which no packet ends
    // A granule of 88200 at 44100 Hz gives 2 seconds.
    c.length = float(double(granule) / c.frequency);
    return true;
  }
  return false;
}

// RIFF WAVE: the "fmt " chunk gives the format, the "data" chunk the size.
bool ReadWavHeader(const std::string& b, AudioClip& c) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
  uint32_t byteRate = 0;
  for (size_t at = 12; at + 8 <= b.size();) {
    uint32_t size = Le32(b, at + 4);
    if (b.compare(at, 4, "fmt ") == 0 && at + 8 + 16 <= b.size()) {
      c.channels = Le16(b, at + 10);
      c.frequency = int(Le32(b, at + 12));
      byteRate = Le32(b, at + 16);
    } else if (b.compare(at, 4, "data") == 0) {
      // The length needs the byte rate, so a "data" chunk that comes before a usable "fmt " chunk
      // fails the file.
      if (byteRate == 0 || c.channels == 0) return false;
      // The declared size may exceed what the file holds, so the bytes really present set the
      // limit. 88200 bytes at 176400 bytes per second give 0.5 seconds.
      uint64_t avail = std::min<uint64_t>(size, b.size() - at - 8);
      c.length = float(double(avail) / byteRate);
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

std::atomic<uint64_t> g_nextClipId{1};

// The bool exists only so that its initialiser registers the loader during static initialisation.
const bool g_clipLoader = [] {
  Resources::RegisterLoader<AudioClip>(
      {".ogg", ".wav"}, [](const std::string& f, const std::string& p) { return AudioClip::FromFile(f, p); });
  return true;
}();

}  // namespace

// A copy takes a fresh id instead of the original's, because the mixer backend keys its decoded
// samples and its list of failed clips by id.
AudioClip::AudioClip(const AudioClip& o)
    : name(o.name),
      path(o.path),
      file(o.file),
      length(o.length),
      frequency(o.frequency),
      channels(o.channels),
      id_(g_nextClipId++) {}

// Parses only the headers; the mixer decodes the samples when the clip is first played. An
// unreadable file returns null without a message from here, an unknown format logs an error first.
std::shared_ptr<AudioClip> AudioClip::FromFile(const std::string& file, const std::string& path) {
  auto bytes = Resources::ReadFile(file);
  if (!bytes) return nullptr;
  auto c = std::make_shared<AudioClip>();
  c->file = file;
  c->path = path;
  c->name = std::filesystem::path(file).stem().string();
  if (!ReadOggHeader(*bytes, *c) && !ReadWavHeader(*bytes, *c)) {
    Debug::LogError("\"" + path + "\" is neither Ogg Vorbis nor WAV");
    return nullptr;
  }
  c->id_ = g_nextClipId++;
  return c;
}

// ---------------------------------------------------------------- null backend

int NullAudioBackend::Play(const std::shared_ptr<const AudioClip>& clip, float volume, bool loop) {
  if (!clip) return 0;
  int id = next_++;
  voices[id] = Voice{clip, volume, loop, false, 0};
  events.push_back({Event::Play, id, clip->path, volume, loop});
  return id;
}
void NullAudioBackend::Stop(int v) {
  auto it = voices.find(v);
  if (it == voices.end()) return;
  // Recorded before the erase, since the event takes its path, volume and loop flag from the
  // voice.
  events.push_back({Event::Stop, v, it->second.clip->path, it->second.volume, it->second.loop});
  voices.erase(it);
}
void NullAudioBackend::Pause(int v) {
  auto it = voices.find(v);
  if (it == voices.end() || it->second.paused) return;
  it->second.paused = true;
  events.push_back({Event::Pause, v, it->second.clip->path, it->second.volume, it->second.loop});
}
void NullAudioBackend::Resume(int v) {
  auto it = voices.find(v);
  if (it == voices.end() || !it->second.paused) return;
  it->second.paused = false;
  events.push_back({Event::Resume, v, it->second.clip->path, it->second.volume, it->second.loop});
}
void NullAudioBackend::SetVolume(int v, float volume) {
  auto it = voices.find(v);
  // Setting the same volume again leaves no event, so the record holds real changes only.
  if (it == voices.end() || it->second.volume == volume) return;
  it->second.volume = volume;
  events.push_back({Event::Volume, v, it->second.clip->path, volume, it->second.loop});
}
void NullAudioBackend::StopAll() {
  // Stop erases from voices, which would break a loop running over that map, so the ids are
  // collected first. Each voice still gets its own Stop event.
  std::vector<int> ids;
  for (auto& [id, _] : voices) ids.push_back(id);
  for (int id : ids) Stop(id);
}
void NullAudioBackend::Update(double dt) {
  for (auto it = voices.begin(); it != voices.end();) {
    Voice& v = it->second;
    if (!v.paused) v.position += dt;
    double len = v.clip->length;
    // A loop wraps round: in a clip of 2 seconds, position 1.9 plus 0.3 becomes 0.2. A looping
    // clip of length 0 skips the fmod, which would give NaN, and stays until stopped.
    if (v.loop && len > 0) {
      v.position = std::fmod(v.position, len);
    } else if (!v.loop && v.position >= len) {
      it = voices.erase(it);  // ended by itself: no stop event
      continue;
    }
    ++it;
  }
}
const NullAudioBackend::Voice* NullAudioBackend::Find(int v) const {
  auto it = voices.find(v);
  return it == voices.end() ? nullptr : &it->second;
}
// The pointers lead into voices, so they must not be kept past a Stop or Update that may erase the
// voice.
std::vector<const NullAudioBackend::Voice*> NullAudioBackend::Sounding(const std::string& clipPath) const {
  std::vector<const Voice*> out;
  for (auto& [_, v] : voices)
    if (v.clip->path == clipPath && !v.paused) out.push_back(&v);
  return out;
}

// ---------------------------------------------------------------- SDL2_mixer backend

namespace {

class MixerBackend final : public AudioBackend {
 public:
  const char* Name() const override { return "mixer"; }

  bool Open(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    // Missing Ogg support is only a warning, because WAV clips can still play.
    if ((Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) == 0)
      Debug::LogWarning(std::string("Audio: Ogg Vorbis support missing: ") + Mix_GetError());
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
      error = Mix_GetError();
      // Undoes the earlier steps in reverse. open_ is still false, so the later Close from the
      // destructor does not undo them twice.
      Mix_Quit();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    owner_.assign(size_t(Mix_AllocateChannels(kChannels)), 0);
    open_ = true;
    return true;
  }

  void Close() {
    if (!open_) return;
    // Playback halts before the chunks are freed, and the chunks are freed while the mixer is
    // still open. open_ makes a second call do nothing.
    Mix_HaltChannel(-1);
    voices_.clear();
    for (auto& [_, c] : chunks_) Mix_FreeChunk(c.chunk);
    chunks_.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
  }
  ~MixerBackend() override { Close(); }

  int Play(const std::shared_ptr<const AudioClip>& clip, float volume, bool loop) override {
    Mix_Chunk* chunk = ChunkFor(clip);
    if (!chunk) return 0;
    int ch = FreeChannel();
    if (ch < 0) {
      if (!warnedFull_) Debug::LogWarning("Audio: every mixer channel is busy; a sound was dropped");
      warnedFull_ = true;
      return 0;
    }
    // Volume before start, so no sample is mixed at the channel's old one.
    Mix_Volume(ch, ToMixer(volume));
    if (Mix_PlayChannel(ch, chunk, loop ? -1 : 0) < 0) return 0;
    int id = next_++;
    // Marks the channel as belonging to this voice, which makes any older id that played here
    // stale.
    owner_[size_t(ch)] = id;
    voices_[id] = Voice{ch, clip};
    return id;
  }
  void Stop(int v) override {
    if (int ch = Channel(v); ch >= 0) Mix_HaltChannel(ch);
    voices_.erase(v);
  }
  void Pause(int v) override {
    if (int ch = Channel(v); ch >= 0) Mix_Pause(ch);
  }
  void Resume(int v) override {
    if (int ch = Channel(v); ch >= 0) Mix_Resume(ch);
  }
  void SetVolume(int v, float volume) override {
    if (int ch = Channel(v); ch >= 0) Mix_Volume(ch, ToMixer(volume));
  }
  bool IsPlaying(int v) override { return Channel(v) >= 0; }
  void StopAll() override {
    Mix_HaltChannel(-1);
    voices_.clear();
  }
  void Update(double) override {
    // Mix_Playing also counts a paused channel, so paused voices stay. Voices go before chunks
    // because one may hold the last reference to its clip; dropping it lets the next loop free the
    // samples in the same call.
    for (auto it = voices_.begin(); it != voices_.end();)
      it = Mix_Playing(it->second.channel) ? std::next(it) : voices_.erase(it);
    // Decoded samples of clips nobody holds any more.
    for (auto it = chunks_.begin(); it != chunks_.end();) {
      if (it->second.clip.expired()) {
        Mix_FreeChunk(it->second.chunk);
        it = chunks_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  static constexpr int kChannels = 32;
  static constexpr int kMaxChannels = 256;
  struct Voice {
    int channel;
    std::shared_ptr<const AudioClip> clip;  // keeps the samples alive while it sounds
  };
  struct Chunk {
    std::weak_ptr<const AudioClip> clip;
    Mix_Chunk* chunk;
  };

  // Clamps before scaling to the mixer's 0 to 128: 0.5 gives 64, and 1.7 gives 128.
  static int ToMixer(float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * MIX_MAX_VOLUME)); }

  // The channel of a voice that still sounds there, or -1.
  int Channel(int v) {
    auto it = voices_.find(v);
    if (it == voices_.end()) return -1;
    int ch = it->second.channel;
    // Channels are reused, so a busy channel is not proof enough. If voice 5 ended on channel 3
    // and voice 9 started there, owner_[3] is 9, and Stop(5) must not silence voice 9.
    if (owner_[size_t(ch)] != v || !Mix_Playing(ch)) {
      voices_.erase(it);
      return -1;
    }
    return ch;
  }

  // Takes the first idle channel, otherwise doubles the pool: 32, 64, 128, 256. With 32 busy,
  // channel 32 is the first new one. At the limit, or if the mixer grants no more, the result is
  // -1.
  int FreeChannel() {
    for (size_t i = 0; i < owner_.size(); ++i)
      if (!Mix_Playing(int(i))) return int(i);
    if (owner_.size() >= size_t(kMaxChannels)) return -1;
    size_t old = owner_.size();
    owner_.resize(size_t(Mix_AllocateChannels(int(old * 2))), 0);
    return owner_.size() > old ? int(old) : -1;
  }

  // Decodes a clip once and keeps the result by clip id. A failure is remembered too, so a broken
  // file is neither read nor logged again at each Play.
  Mix_Chunk* ChunkFor(const std::shared_ptr<const AudioClip>& clip) {
    if (!clip) return nullptr;
    if (auto it = chunks_.find(clip->id()); it != chunks_.end()) return it->second.chunk;
    if (failed_.count(clip->id())) return nullptr;
    Mix_Chunk* c = Mix_LoadWAV(clip->file.c_str());
    if (!c) {
      failed_.insert(clip->id());
      Debug::LogError("Audio: \"" + clip->path + "\" could not be decoded: " + Mix_GetError());
      return nullptr;
    }
    // The entry holds the clip weakly, so the cache itself does not keep it alive and Update can
    // tell when to free the samples.
    chunks_[clip->id()] = Chunk{clip, c};
    return c;
  }

  bool open_ = false;
  bool warnedFull_ = false;
  int next_ = 1;
  std::vector<int> owner_;  // per channel, the voice started there last
  std::map<int, Voice> voices_;
  std::map<uint64_t, Chunk> chunks_;
  std::set<uint64_t> failed_;
};

struct AudioState {
  std::unique_ptr<AudioBackend> backend = std::make_unique<NullAudioBackend>();
  // Not owned. A source must unregister before it dies, because Render dereferences these
  // pointers.
  std::vector<AudioSource*> sources;
};
AudioState& A() { return BootState<AudioState>(); }

}  // namespace

// ---------------------------------------------------------------- system

void AudioSystem::Boot() {
  auto& a = A();  // fresh for this run: no sources, the null backend
  const char* env = std::getenv("NEST_AUDIO");
  std::string want = env ? env : "";
  // A headless run opens a device only when NEST_AUDIO is "mixer"; any other run opens one unless
  // it is "null" or "off".
  bool mixer = Engine::Get().config().headless ? want == "mixer" : (want != "null" && want != "off");
  if (!mixer) return;
  auto m = std::make_unique<MixerBackend>();
  std::string error;
  if (m->Open(error))
    a.backend = std::move(m);
  else
    Debug::LogWarning("Audio: no sound device (" + error + "); the game runs silent");
}

// Replacing the mixer destroys it, which closes the device. Sources that outlive this call may
// still hold old voice ids; the new null backend has no voices and ignores a Stop for them.
void AudioSystem::Shutdown() {
  auto& a = A();
  a.backend->StopAll();
  a.sources.clear();
  // The null backend stays for a test to inspect after the run.
  if (!dynamic_cast<NullAudioBackend*>(a.backend.get())) a.backend = std::make_unique<NullAudioBackend>();
}

void AudioSystem::BeginFrame() { A().backend->Update(Time::deltaTime); }

void AudioSystem::Render() {
  for (auto* s : A().sources) {
    // Catches volume and mute written directly to the fields, without SetVolume or SetMute, by
    // comparing them with the values last sent.
    if (s->volume != s->appliedVolume_ || s->mute != s->appliedMute_) s->ApplyVolume();
    s->Prune();
  }
}

AudioBackend& AudioSystem::Backend() { return *A().backend; }
NullAudioBackend* AudioSystem::Null() { return dynamic_cast<NullAudioBackend*>(A().backend.get()); }

void AudioSystem::Register(AudioSource* s) {
  auto& v = A().sources;
  // A source registers from OnEnable and again from each Play, so duplicates are filtered here.
  if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}
void AudioSystem::Unregister(AudioSource* s) {
  auto& v = A().sources;
  v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

NEST_SYSTEM(AudioSystem);

// ---------------------------------------------------------------- source

AudioSource::AudioSource(const AudioSource& o)
    : Behaviour(o), clip(o.clip), volume(o.volume), loop(o.loop), playOnAwake(o.playOnAwake), mute(o.mute) {}

AudioSource::~AudioSource() {
  if (voice_ || !oneShots_.empty()) Stop();
  AudioSystem::Unregister(this);
}

// Only volume is clamped, not the scale: volume 0.5 with scale 1.5 gives 0.75, while 1 with scale
// 2 gives 2, which the mixer backend then cuts to full.
float AudioSource::Effective(float scale) const { return mute ? 0.f : std::clamp(volume, 0.f, 1.f) * scale; }

void AudioSource::ApplyVolume() {
  auto& b = AudioSystem::Backend();
  if (voice_) b.SetVolume(voice_, Effective());
  // Each one-shot keeps the scale it was started with, so a change of volume preserves their
  // relative loudness.
  for (auto& [v, scale] : oneShots_) b.SetVolume(v, Effective(scale));
  appliedVolume_ = volume;
  appliedMute_ = mute;
}

void AudioSource::Prune() {
  auto& b = AudioSystem::Backend();
  if (voice_ && !b.IsPlaying(voice_)) voice_ = 0;
  std::erase_if(oneShots_, [&](auto& p) { return !b.IsPlaying(p.first); });
}

void AudioSource::SetVolume(float v) {
  volume = v;
  ApplyVolume();
}
void AudioSource::SetMute(bool m) {
  mute = m;
  ApplyVolume();
}

void AudioSource::Play() {
  // Not isActiveAndEnabled(): a script on the same object may start this
  // source from its Awake, before this source's OnEnable has run.
  if (!enabled() || !gameObject().scene() || !gameObject().activeInHierarchy()) {
    Debug::LogWarning("Can not play a disabled audio source ('" + gameObject().name + "')");
    return;
  }
  auto& b = AudioSystem::Backend();
  // A source has one main voice, so Play restarts it, and with no clip set it merely stops the old
  // one. One-shots go on sounding.
  if (voice_) b.Stop(voice_);
  voice_ = 0;
  paused_ = false;
  if (!clip) return;
  // Play may come before OnEnable, and an unregistered source would get no volume updates or
  // pruning from Render.
  AudioSystem::Register(this);
  voice_ = b.Play(clip, Effective(), loop);
  appliedVolume_ = volume;
  appliedMute_ = mute;
}

void AudioSource::Stop() {
  auto& b = AudioSystem::Backend();
  if (voice_) b.Stop(voice_);
  for (auto& [v, _] : oneShots_) b.Stop(v);
  voice_ = 0;
  oneShots_.clear();
  paused_ = false;
}

void AudioSource::Pause() {
  auto& b = AudioSystem::Backend();
  if (voice_) b.Pause(voice_);
  for (auto& [v, _] : oneShots_) b.Pause(v);
  paused_ = true;
}

void AudioSource::UnPause() {
  auto& b = AudioSystem::Backend();
  if (voice_) b.Resume(voice_);
  for (auto& [v, _] : oneShots_) b.Resume(v);
  paused_ = false;
}

// Speaks for the main voice only; a source with nothing but one-shots sounding reports false.
bool AudioSource::isPlaying() const { return voice_ && !paused_ && AudioSystem::Backend().IsPlaying(voice_); }

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& c, float volumeScale) {
  if (!c) return;
  if (!enabled() || !gameObject().scene() || !gameObject().activeInHierarchy()) {
    Debug::LogWarning("Can not play a disabled audio source ('" + gameObject().name + "')");
    return;
  }
  AudioSystem::Register(this);
  // Logged by name before the backend is asked, so the entry appears even if no channel was free.
  Engine::Get().soundLog.push_back(c->name);
  // A 0 from the backend means nothing started, and is not stored.
  if (int v = AudioSystem::Backend().Play(c, Effective(volumeScale), false)) oneShots_.emplace_back(v, volumeScale);
}

void AudioSource::OnEnable() {
  AudioSystem::Register(this);
  // The isPlaying check keeps a sound that another script's Awake has already started from being
  // restarted here.
  if (playOnAwake && clip && !isPlaying()) Play();
}
void AudioSource::OnDisable() {
  // Stop resets the voice ids, so enabling the source again with playOnAwake starts the clip from
  // its beginning.
  Stop();
  AudioSystem::Unregister(this);
}
void AudioSource::OnDestroy() { Stop(); }

// These strings are the names under which the fields and operations are registered, so they must
// stay in step with any data that uses them.
NEST_COMPONENT(AudioSource, Behaviour) {
  t.Field("clip", &AudioSource::clip);
  t.Field("volume", &AudioSource::volume);
  t.Field("loop", &AudioSource::loop);
  t.Field("playOnAwake", &AudioSource::playOnAwake);
  t.Field("mute", &AudioSource::mute);
  t.Op("Play", &AudioSource::Play);
  t.Op("Stop", &AudioSource::Stop);
  t.Op("Pause", &AudioSource::Pause);
  t.Op("UnPause", &AudioSource::UnPause);
}

}  // namespace nest
