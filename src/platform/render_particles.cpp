/*
 * Emits, moves and draws short-lived particles kept in world space. Awake seeds the random
 * generator, Start or an explicit Play begins emission, and Simulate then emits, moves and expires
 * particles before Draw turns the rest into one record or one geometry batch. Stop ends emission
 * only, so living particles finish their lives.
 */
#include "platform/render_particles.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/registry.h"

namespace nest {

void ParticleSystem::Awake() {
  // With randomSeed at 0 the seed comes from the object's name, so objects with the same name draw
  // the same random sequence.
  unsigned seed = randomSeed ? unsigned(randomSeed) : unsigned(std::hash<std::string>{}(gameObject().name));
  rng_.seed(seed);
}
void ParticleSystem::Start() {
  // A Play called before Start has already emitted its burst; the flag keeps Start from emitting a
  // second one.
  if (playOnAwake && !startPlayed_) Play();
  startPlayed_ = true;
}
void ParticleSystem::Play() {
  startPlayed_ = true;
  playing_ = true;
  loopAcc_ = 0;
  emitAcc_ = 0;
  Emit(burstCount);
}
void ParticleSystem::Stop() { playing_ = false; }

void ParticleSystem::Emit(int n) {
  Transform& t = transform();
  Vector3 pos = t.position();
  // The 90 degrees make an unrotated object emit upwards. A spread of 60 then gives angles from 60
  // to 120.
  float base = 90.f + t.eulerAngles().z;
  std::uniform_real_distribution<float> u01(0.f, 1.f);
  for (int i = 0; i < n; ++i) {
    float ang = (base + (u01(rng_) - 0.5f) * spread) * kDeg2Rad;
    float speed = startSpeed * (0.5f + 0.5f * u01(rng_));
    float life = startLifetime * (0.8f + 0.2f * u01(rng_));
    particles_.push_back({pos, {std::cos(ang) * speed, std::sin(ang) * speed, 0}, 0, life});
  }
}

void ParticleSystem::Simulate(float dt) {
  if (playing_) {
    loopAcc_ += dt;
    if (emissionRate > 0) {
      // Fractions carry over between frames. At 10 per second and a dt of 0.016 each frame adds
      // 0.16, so the seventh reaches 1.12, emits one and keeps 0.12.
      emitAcc_ += emissionRate * dt;
      int n = int(emitAcc_);
      emitAcc_ -= float(n);
      Emit(n);
    }
    if (loopAcc_ >= duration) {
      if (loop) {
        // Subtracting the period instead of zeroing keeps the overshoot, so loops don't drift:
        // 1.02 with a duration of 1 leaves 0.02.
        loopAcc_ -= duration;
        Emit(burstCount);
      } else {
        playing_ = false;
      }
    }
  }
  for (auto& p : particles_) {
    // Velocity changes before position. Particles emitted above are moved and aged in this same
    // step.
    p.v.y -= gravity * 9.81f * dt;
    p.p += p.v * dt;
    p.age += dt;
  }
  // Survivors have age / life below 1, which keeps the blends in Draw between their start and end
  // values.
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
}

void ParticleSystem::Draw(const RenderView& view) {
  if (particles_.empty()) return;
  if (view.backend->wantsRecords()) {
    DrawRecord r;
    r.kind = DrawRecord::Particles;
    r.object = gameObject().Path();
    for (auto& p : particles_) {
      r.points.push_back({p.p.x, p.p.y});
      r.widths.push_back(startSize + (endSize - startSize) * (p.age / p.life));
    }
    r.color = startColor;
    view.backend->Record(std::move(r));
    return;
  }
  std::vector<Vertex> v;
  std::vector<int> idx;
  const Texture* tex = nullptr;
  if (sprite) {
    // Requested at the larger of the two sizes, because one texture serves particles of every age.
    tex = sprite->TextureFor(*view.backend, std::max(startSize, endSize) * view.pixelsPerUnit,
                             std::max(startSize, endSize) * view.pixelsPerUnit);
    if (!tex) return;
  }
  for (auto& p : particles_) {
    float f = p.age / p.life;
    float half = (startSize + (endSize - startSize) * f) * view.pixelsPerUnit / 2;
    Color c = startColor;
    c.a = startColor.a + (endAlpha - startColor.a) * f;
    Vector2 o = view.ToOutput(p.p);
    int b = int(v.size());
    if (tex) {
      v.push_back({o.x - half, o.y - half, c, 0, 0});
      v.push_back({o.x + half, o.y - half, c, 1, 0});
      v.push_back({o.x + half, o.y + half, c, 1, 1});
      v.push_back({o.x - half, o.y + half, c, 0, 1});
      idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    } else {
      // A small disc: centre and eight rim points.
      v.push_back({o.x, o.y, c, 0, 0});
      for (int k = 0; k < 8; ++k) {
        float a = float(k) * 3.14159265f / 4;
        v.push_back({o.x + std::cos(a) * half, o.y + std::sin(a) * half, c, 0, 0});
      }
      // The modulo closes the fan: for k = 7 the triangle joins the centre with rim points b + 8
      // and b + 1.
      for (int k = 0; k < 8; ++k) idx.insert(idx.end(), {b, b + 1 + k, b + 1 + (k + 1) % 8});
    }
  }
  view.backend->DrawGeometry(tex, v, idx);
}

NEST_COMPONENT(ParticleSystem, Renderer) {
  t.Field("playOnAwake", &ParticleSystem::playOnAwake);
  t.Field("loop", &ParticleSystem::loop);
  t.Field("duration", &ParticleSystem::duration);
  t.Field("burstCount", &ParticleSystem::burstCount);
  t.Field("emissionRate", &ParticleSystem::emissionRate);
  t.Field("startLifetime", &ParticleSystem::startLifetime);
  t.Field("startSpeed", &ParticleSystem::startSpeed);
  t.Field("spread", &ParticleSystem::spread);
  t.Field("gravity", &ParticleSystem::gravity);
  t.Field("startSize", &ParticleSystem::startSize);
  t.Field("endSize", &ParticleSystem::endSize);
  t.Field("startColor", &ParticleSystem::startColor);
  t.Field("endAlpha", &ParticleSystem::endAlpha);
  t.Field("sprite", &ParticleSystem::sprite);
  t.Field("randomSeed", &ParticleSystem::randomSeed);
  t.Op("Play", &ParticleSystem::Play);
  t.Op("Stop", &ParticleSystem::Stop);
}

}  // namespace nest
