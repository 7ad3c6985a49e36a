// Queries (points, circles, rays) and the layer matrix, through Physics2D.
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/physics_world.h"
#include "platform/physics_world_detail.h"

namespace nest::physics {

using detail::ColliderOf;
using detail::Query;

// The filter shared by the point, circle and ray queries. It gives null for a fixture without a
// collider, one on a disabled body, a sensor while queriesHitTriggers is off, or a layer whose bit
// is clear in the mask.
Collider2D* World::QueryHit(b2Fixture* f, int mask) {
  Collider2D* c = ColliderOf(f);
  if (!c || !f->GetBody()->IsEnabled()) return nullptr;
  if (f->IsSensor() && !Physics2D::queriesHitTriggers) return nullptr;
  // The & 31 keeps the shift within the mask's 32 bits. Layer 3 with mask 8 gives (8 >> 3) & 1 = 1
  // and passes.
  if (!((mask >> (c->gameObject().layer & 31)) & 1)) return nullptr;
  return c;
}

// Syncs first, so transforms changed since the last step count. The order of the result is that of
// the Box2D tree, so callers that need one collider go through Nearest.
std::vector<Collider2D*> World::CollidersAt(const b2Vec2& p, int mask) {
  Sync();
  std::vector<Collider2D*> out;
  b2AABB box;
  // The small box only gathers candidates and gives the point some area; TestPoint below decides
  // with the exact point.
  box.lowerBound = p - b2Vec2(1e-4f, 1e-4f);
  box.upperBound = p + b2Vec2(1e-4f, 1e-4f);
  Query(world_, box, [&](b2Fixture* f) {
    Collider2D* c = QueryHit(f, mask);
    // A collider may own several fixtures but is listed once. Returning true keeps the query
    // going.
    if (!c || std::find(out.begin(), out.end(), c) != out.end()) return true;
    if (f->TestPoint(p)) out.push_back(c);
    return true;
  });
  return out;
}

// Lowest z wins, and on equal z the higher instance ID, so the choice doesn't depend on list
// order. An empty list gives null.
Collider2D* World::Nearest(const std::vector<Collider2D*>& cs) const {
  Collider2D* best = nullptr;
  float bz = 0;
  for (Collider2D* c : cs) {
    float z = c->transform().position().z;
    if (!best || z < bz || (z == bz && c->GetInstanceID() > best->GetInstanceID())) {
      best = c;
      bz = z;
    }
  }
  return best;
}

// Box2D keeps its filter decision for existing contacts, so a changed layer matrix reaches them
// only once their fixtures are flagged here.
void World::RefilterAll() {
  for (b2Body* b = world_.GetBodyList(); b; b = b->GetNext())
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) f->Refilter();
}

}  // namespace nest::physics

// ---------------------------------------------------------------- Physics2D

namespace nest {

using physics::World;

Collider2D* Physics2D::OverlapPoint(const Vector2& p, int layerMask) {
  World* w = World::Get();
  return w ? w->Nearest(w->CollidersAt(physics::ToB2(p), layerMask)) : nullptr;
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(const Vector2& p, int layerMask) {
  World* w = World::Get();
  return w ? w->CollidersAt(physics::ToB2(p), layerMask) : std::vector<Collider2D*>{};
}

Collider2D* Physics2D::OverlapCircle(const Vector2& c, float radius, int layerMask) {
  World* w = World::Get();
  if (!w) return nullptr;
  w->Sync();
  b2CircleShape circle;
  // A zero or negative radius becomes a tiny circle, so the query then acts much like a point
  // test.
  circle.m_radius = std::max(radius, 1e-4f);
  b2Transform xf(physics::ToB2(c), b2Rot(0));
  b2AABB box;
  circle.ComputeAABB(&box, xf, 0);
  std::vector<Collider2D*> out;
  physics::detail::Query(w->box2d(), box, [&](b2Fixture* f) {
    Collider2D* col = World::QueryHit(f, layerMask);
    if (!col || std::find(out.begin(), out.end(), col) != out.end()) return true;
    // A chain shape has one child per edge. The first overlapping child settles it, and the break
    // keeps the collider from being added twice.
    for (int i = 0; i < f->GetShape()->GetChildCount(); ++i)
      if (b2TestOverlap(&circle, 0, f->GetShape(), i, xf, f->GetBody()->GetTransform())) {
        out.push_back(col);
        break;
      }
    return true;
  });
  return w->Nearest(out);
}

namespace {
RaycastHit2D MakeHit(Collider2D* c, const Vector2& point, const Vector2& normal, float fraction, float length) {
  RaycastHit2D h;
  h.collider = c;
  h.rigidbody = c->attachedRigidbody();
  h.transform = &c->transform();
  h.point = point;
  h.normal = normal;
  h.fraction = fraction;
  h.distance = fraction * length;
  return h;
}
}  // namespace

// Gives at most one hit per collider, sorted along the ray. Colliders containing the origin are
// found separately, because Box2D's ray cast doesn't report a shape the ray starts inside.
std::vector<RaycastHit2D> Physics2D::RaycastAll(const Vector2& origin, const Vector2& direction, float distance,
                                                int layerMask) {
  std::vector<RaycastHit2D> hits;
  World* w = World::Get();
  if (!w) return hits;
  float len = glm::length(direction);
  // This also syncs the world, which the RayCast below relies on.
  auto inside = w->CollidersAt(physics::ToB2(origin), layerMask);
  if (len < 1e-12f || distance <= 0) {
    // A ray of no length: the colliders at the origin, nearest the camera first.
    while (!inside.empty()) {
      Collider2D* c = w->Nearest(inside);
      hits.push_back(MakeHit(c, origin, {0, 0}, 0, 0));
      // Removing the chosen collider lets the next round pick the next nearest, and ends the loop.
      std::erase(inside, c);
    }
    return hits;
  }
  Vector2 dir = direction / len;
  // An infinite distance would give no usable end point or hit distance, so it's cut to 100000
  // units.
  float length = std::isfinite(distance) ? distance : 1e5f;
  for (Collider2D* c : inside) hits.push_back(MakeHit(c, origin, -dir, 0, length));
  struct Cb : b2RayCastCallback {
    std::vector<std::pair<Collider2D*, RaycastHit2D>> found;
    int mask = 0;
    float length = 0;
    float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fraction) override {
      Collider2D* c = World::QueryHit(f, mask);
      // To Box2D, -1 means skip this fixture and go on, while 1 goes on without shortening the
      // ray.
      if (!c) return -1;
      found.push_back({c, MakeHit(c, {p.x, p.y}, {n.x, n.y}, fraction, length)});
      return 1;  // keep going: all hits
    }
  } cb;
  cb.mask = layerMask;
  cb.length = length;
  b2Vec2 p1 = physics::ToB2(origin), p2 = physics::ToB2(origin + dir * length);
  w->box2d().RayCast(&cb, p1, p2);
  // Box2D reports fixtures in no set order, so the smallest fraction per collider is kept: 0.6
  // then 0.3 leaves 0.3. A hit at the origin has fraction 0 and is never replaced.
  for (auto& [c, h] : cb.found) {
    auto it = std::find_if(hits.begin(), hits.end(), [cc = c](auto& x) { return x.collider == cc; });
    if (it == hits.end())
      hits.push_back(h);
    else if (h.fraction < it->fraction)
      *it = h;
  }
  // Stable, so hits with equal fractions stay in the order they were added, origin colliders
  // first.
  std::stable_sort(hits.begin(), hits.end(), [](auto& x, auto& y) { return x.fraction < y.fraction; });
  return hits;
}

// Collects every hit and takes the first; a miss gives a default RaycastHit2D.
RaycastHit2D Physics2D::Raycast(const Vector2& origin, const Vector2& direction, float distance, int layerMask) {
  auto all = RaycastAll(origin, direction, distance, layerMask);
  return all.empty() ? RaycastHit2D{} : all.front();
}

void Physics2D::IgnoreLayerCollision(int l1, int l2, bool ignore) {
  if (l1 < 0 || l1 > 31 || l2 < 0 || l2 > 31) {
    Debug::LogError("IgnoreLayerCollision: layer numbers must be 0-31");
    return;
  }
  auto& m = physics::Layers().ignore;
  if (ignore) {
    // Both rows are written to keep the matrix symmetric: for layers 3 and 5, row 3 gets bit 5 and
    // row 5 gets bit 3.
    m[size_t(l1)] |= 1u << l2;
    m[size_t(l2)] |= 1u << l1;
  } else {
    m[size_t(l1)] &= ~(1u << l2);
    m[size_t(l2)] &= ~(1u << l1);
  }
  // The matrix is changed even without a world; only the refiltering needs one.
  if (World* w = World::Get()) w->RefilterAll();
}

bool Physics2D::GetIgnoreLayerCollision(int l1, int l2) {
  // Layers out of range read as not ignored, without an error logged.
  if (l1 < 0 || l1 > 31 || l2 < 0 || l2 > 31) return false;
  return !physics::Layers().Meets(l1, l2);
}

void Physics2D::SyncTransforms() {
  if (World* w = World::Get()) w->Sync();
}

}  // namespace nest
