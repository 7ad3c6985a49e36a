// Helpers shared by the physics world's source files. World internal.
#pragma once
#include <algorithm>
#include <utility>

#include "platform/physics_world.h"

namespace nest::physics::detail {

constexpr float kPi = 3.14159265358979f;

inline Collider2D* ColliderOf(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }

inline glm::mat4 LocalMatrix(const Transform& t) {
  return glm::translate(glm::mat4(1), t.localPosition) * glm::mat4_cast(t.localRotation) *
         glm::scale(glm::mat4(1), t.localScale);
}

inline uint64_t PairKey(const Collider2D& a, const Collider2D& b, bool trigger) {
  uint64_t x = uint32_t(std::min(a.GetInstanceID(), b.GetInstanceID()));
  uint64_t y = uint32_t(std::max(a.GetInstanceID(), b.GetInstanceID()));
  return (x << 32 | y) ^ (trigger ? (1ull << 63) : 0);
}

template <class F>
struct QueryFn : b2QueryCallback {
  F fn;
  explicit QueryFn(F f) : fn(std::move(f)) {}
  bool ReportFixture(b2Fixture* f) override { return fn(f); }
};
template <class F>
void Query(const b2World& w, const b2AABB& box, F fn) {
  QueryFn<F> q(std::move(fn));
  w.QueryAABB(&q, box);
}

// The collider's ancestors differ from those seen when it was attached.
bool AncestorsChanged(const Collider2D& c, const Collider2D::Attach& a);

// Depth of an object in its hierarchy (0 for a root).
int DepthOf(const GameObject& o);

// Records the transform as seen and the body pose it stands for.
void RecordSeen(BodyState& s, const glm::mat4* parentWorld, const glm::mat4& world);

}  // namespace nest::physics::detail
