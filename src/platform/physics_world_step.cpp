// The step: transforms pushed into bodies, the Box2D sub-steps, bodies
// pulled back into transforms, then the contact reports.
#include <algorithm>

#include "platform/physics_world.h"
#include "platform/physics_world_detail.h"

namespace nest::physics {

using detail::DepthOf;
using detail::LocalMatrix;

// Parents before children, so that a pulled child sees its parent's new pose.
void World::SortBodiesByDepth() {
  needSort_ = false;
  std::stable_sort(bodies_.begin(), bodies_.end(), [](auto& x, auto& y) { return x->depth < y->depth; });
  for (size_t i = 0; i < bodies_.size(); ++i) bodies_[i]->index = int(i);
}

void World::PushTransforms() {
  cache_.Clear();
  for (auto& sp : bodies_) {
    BodyState& s = *sp;
    Transform& tr = *s.tr;
    GameObject* par = tr.gameObject().parentObject();
    bool reparented = IdOf(par) != s.parentId;
    bool changed = tr.localPosition != s.lp || tr.localRotation != s.lr || tr.localScale != s.ls || reparented;
    const glm::mat4* pw = nullptr;
    if (par) {
      ParentCache::Entry& e = cache_.Get(par);
      pw = &e.world;
      // Under a holder that adds nothing, as most are, no matrix to compare.
      if (!changed && !(e.identity && s.parentIdentity) && *pw != s.parentWorld) changed = true;
    }
    if (!changed) continue;
    if (reparented) {
      s.depth = DepthOf(tr.gameObject());
      needSort_ = true;
    }
    glm::mat4 local = LocalMatrix(tr);
    detail::RecordSeen(s, pw, pw ? *pw * local : local);
    b2Body* b = s.body;
    if (!(s.pos == b->GetPosition()) || s.angle != b->GetAngle()) {
      if (!s.moved) {
        s.moved = true;
        s.prevXf = b->GetTransform();
      }
      b->SetTransform(s.pos, s.angle);
      b->SetAwake(true);
      if (s.freezeMode > 0) {
        s.freezeMode = -1;  // re-anchor the frozen axes
        SettingsChanged();
      }
    }
  }
}

namespace {
// Nothing for ApplyConfig to do: the settings are as applied and the
// frozen axes as held. Most bodies, most steps.
bool ConfigUnchanged(const BodyState& s) {
  const Rigidbody2D& rb = *s.rb;
  if (!s.applied || s.massDirty || rb.bodyType != s.type || rb.gravityScale != s.gravityScale ||
      rb.linearDrag != s.linearDrag || rb.angularDrag != s.angularDrag || rb.constraints != s.constraints ||
      rb.simulated != s.simulated || rb.mass != s.mass ||
      (rb.collisionDetectionMode == CollisionDetectionMode2D::Continuous) != s.bullet)
    return false;
  int mode = (s.type == RigidbodyType2D::Dynamic && s.simulated) ? (int(s.constraints) & 3) : 0;
  return mode == s.freezeMode && (mode == 0 || s.freeze);
}
}  // namespace

// A collider whose fixtures stand as built: same body, the body's shape
// unchanged since the build, the same settings and the same ancestors.
bool World::ColliderUnchanged(Collider2D& c) const {
  auto& a = *c.at_.p;
  const BodyState* s = a.body;
  if (!a.built || a.rbEpoch != rigidbodyEpoch_ || !s || !s->body || s->tr != &c.transform() ||
      a.bodyEpoch != s->shapeEpoch)
    return false;
  float fr = c.sharedMaterial ? c.sharedMaterial->friction : c.friction.get();
  float bo = c.sharedMaterial ? c.sharedMaterial->bounciness : c.bounciness.get();
  return c.isTrigger == a.seenTrigger && c.offset == a.seenOffset && fr == a.seenFriction && bo == a.seenBounce &&
         c.gameObject().layer == a.seenLayer && !c.ShapeChanged() && AncestorsAsSeen(c, a);
}

// No object anywhere gained or lost a child since the ancestors were last
// found as seen, or they are walked and still are.
bool World::AncestorsAsSeen(Collider2D& c, Collider2D::Attach& a) {
  uint64_t v = GameObject::structureVersion();
  if (a.structureSeen == v) return true;
  if (detail::AncestorsChanged(c, a)) return false;
  a.structureSeen = v;
  return true;
}

// Whether the settings alone tell of every change to the collider: not for
// one on a child of its body (its frame in the body moves with the child),
// one with a shared material (whose values are plain) or one whose shape is
// a list of points.
bool World::ColliderWatched(const Collider2D& c) const {
  const auto& a = *c.at_.p;
  return a.body && a.body->tr == &c.transform() && !c.sharedMaterial && c.ShapeSynced();
}

void World::Sync() {
  PushTransforms();
  // With no setting changed anywhere, nothing enabled or disabled and the
  // object tree as it was since the last full pass, the settings still stand
  // as applied: only what they cannot tell is looked at.
  // The pass's own writes (configured anchors and distances) bring one more
  // full pass, which finds them as written.
  uint64_t version = SettingsVersion(), structure = GameObject::structureVersion();
  bool settled = version == syncedSettings_ && structure == syncedStructure_;
  syncedSettings_ = version;
  syncedStructure_ = structure;
  if (settled) {
    for (size_t i = 0; i < unwatched_.size(); ++i) {
      Collider2D& c = *unwatched_[i];
      if (c.isActiveAndEnabled() && !ColliderUnchanged(c)) SyncCollider(c);
    }
    for (auto& [j, seen] : jointsSeen_)
      if (j->connectedBody.get() != seen) SyncJoint(*j);
  } else {
    for (auto& s : bodies_)
      if (s->rb && s->body && !ConfigUnchanged(*s)) ApplyConfig(*s);
    unwatched_.clear();
    for (size_t i = 0; i < colliders_.size(); ++i) {
      Collider2D& c = *colliders_[i];
      if (!c.isActiveAndEnabled()) continue;
      if (!ColliderUnchanged(c)) SyncCollider(c);
      if (!ColliderWatched(c)) unwatched_.push_back(&c);
    }
    for (auto& s : bodies_)
      if (s->rb && s->massDirty) UpdateMass(*s);
    jointsSeen_.clear();
    for (size_t i = 0; i < joints_.size(); ++i) {
      SyncJoint(*joints_[i]);
      jointsSeen_.push_back({joints_[i], joints_[i]->connectedBody.get()});
    }
  }
  if (needSort_) SortBodiesByDepth();
}

void World::PullTransforms() {
  cache_.Clear();
  const Vector3 zAxis(0, 0, 1);
  for (auto& sp : bodies_) {
    BodyState& s = *sp;
    if (!s.rb) continue;
    b2Body* b = s.body;
    if (b->GetType() == b2_staticBody) continue;
    b2Vec2 p = b->GetPosition();
    float ang = b->GetAngle();
    if (p == s.pos && ang == s.angle) continue;
    Transform& tr = *s.tr;
    GameObject* par = tr.gameObject().parentObject();
    Quaternion turn = glm::angleAxis(ang - s.angle, zAxis);
    ParentCache::Entry* e = par ? &cache_.Get(par) : nullptr;
    if (!e || e->identity) {
      tr.localPosition = Vector3(p.x, p.y, tr.localPosition.z);
      tr.localRotation = glm::normalize(turn * tr.localRotation);
      if (!s.parentIdentity) {
        s.parentWorld = glm::mat4(1);
        s.parentIdentity = true;
      }
    } else {
      if (!e->hasInv) {
        e->inv = glm::inverse(e->world);
        e->hasInv = true;
      }
      glm::vec4 wp = e->world * glm::vec4(tr.localPosition, 1);
      wp.x = p.x;
      wp.y = p.y;
      tr.localPosition = Vector3(e->inv * wp);
      Quaternion wr = turn * (e->rot * tr.localRotation);
      tr.localRotation = glm::normalize(glm::inverse(e->rot) * wr);
      s.parentWorld = e->world;
      s.parentIdentity = false;  // this branch is for a parent that adds something
    }
    s.lp = tr.localPosition;
    s.lr = tr.localRotation;
    s.ls = tr.localScale;
    s.parentId = IdOf(par);
    s.pos = p;
    s.angle = ang;
  }
}

void World::Step(float dt) {
  world_.SetGravity(b2Vec2(Physics2D::gravity.x, Physics2D::gravity.y));
  Sync();
  int n = std::max(1, Physics2D::subSteps);
  float h = dt / float(n);

  struct Mover {
    Rigidbody2D* rb;
    b2Body* b;
  };
  // Within this call only: no game code runs until the moves are done.
  std::vector<Mover> moving;
  for (auto& r : movers_) {
    Rigidbody2D* rb = r.get();
    if (!rb || !rb->state_.v || !(rb->move_.v.pos || rb->move_.v.rot)) continue;
    BodyState& s = *rb->state_.v;
    if (!s.moved) {
      s.moved = true;
      s.prevXf = s.body->GetTransform();
    }
    s.savedVel = s.body->GetLinearVelocity();
    s.savedAngVel = s.body->GetAngularVelocity();
    s.body->SetAwake(true);
    moving.push_back({rb, s.body});
  }
  movers_.clear();

  for (int i = 0; i < n; ++i) {
    float remaining = float(n - i) * h;
    for (auto& m : moving) {
      auto& mv = m.rb->move_.v;
      if (mv.pos) {
        b2Vec2 d = ToB2(mv.target) - m.b->GetPosition();
        m.b->SetLinearVelocity((1.f / remaining) * d);
      }
      if (mv.rot) m.b->SetAngularVelocity((mv.angle - m.b->GetAngle()) / remaining);
    }
    world_.Step(h, Physics2D::velocityIterations, Physics2D::positionIterations);
  }
  world_.ClearForces();
  for (auto& m : moving) {
    auto& mv = m.rb->move_.v;
    BodyState& s = *m.rb->state_.v;
    if (mv.pos) m.b->SetLinearVelocity(s.savedVel);
    if (mv.rot) m.b->SetAngularVelocity(s.savedAngVel);
    mv = {};
  }

  PullTransforms();
  ManualOverlaps();
  PathCrossings();
  for (auto& s : bodies_) s->moved = false;
  Dispatch();
}

}  // namespace nest::physics
