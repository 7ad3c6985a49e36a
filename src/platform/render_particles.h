// Particles: bursts and streams of short-lived dots or sprites.
#pragma once
#include <memory>
#include <random>
#include <vector>

#include "platform/render_base.h"
#include "platform/render_sprite.h"

namespace nest {

// A burst of short-lived dots or sprites.
class ParticleSystem : public Renderer {
 public:
  bool playOnAwake = true;
  bool loop = false;
  float duration = 1;  // a loop's period
  int burstCount = 20;
  float emissionRate = 0;  // per second while playing, besides the burst
  float startLifetime = 1;
  float startSpeed = 2;
  float spread = 360;  // degrees, centred on the object's up
  float gravity = 0;   // multiplier of 9.81 downwards
  float startSize = 0.2f, endSize = 0.2f;
  Color startColor;
  float endAlpha = 0;  // opacity at the end of a particle's life
  std::shared_ptr<Sprite> sprite;
  int randomSeed = 0;

  void Play();
  void Stop();
  void Clear() { particles_.clear(); }
  bool isPlaying() const { return playing_; }
  // Still emitting or with particles left.
  bool IsRunning() const { return playing_ || !particles_.empty(); }
  int particleCount() const { return int(particles_.size()); }

  void Awake() override;
  void Start() override;
  void Simulate(float dt) override;
  void Draw(const RenderView&) override;

 private:
  struct Particle {
    Vector3 p, v;
    float age, life;
  };
  void Emit(int n);
  std::vector<Particle> particles_;
  bool playing_ = false;
  bool startPlayed_ = false;
  float emitAcc_ = 0, loopAcc_ = 0;
  std::mt19937 rng_;
};

}  // namespace nest
