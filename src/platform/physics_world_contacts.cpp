// Contacts: pairs recorded from Box2D's callbacks and from the world's own
// overlap and path tests, then reported to game code after the step.
#include <algorithm>

#include "platform/engine.h"
#include "platform/physics_world.h"
#include "platform/physics_world_detail.h"

namespace nest::physics {

using detail::ColliderOf;
using detail::PairKey;
using detail::Query;

namespace {
// Bodies joined by a joint that keeps them apart from each other's contacts.
bool JoinedNoCollide(const b2Body* a, const b2Body* b) {
  for (const b2JointEdge* je = a->GetJointList(); je; je = je->next)
    if (je->other == b && !je->joint->GetCollideConnected()) return true;
  return false;
}
}  // namespace

PairState* World::FindPair(const Collider2D& a, const Collider2D& b, bool trigger) {
  auto it = pairs_.find(PairKey(a, b, trigger));
  return it == pairs_.end() ? nullptr : &it->second;
}

PairState& World::PairFor(Collider2D* x, Collider2D* y, bool trigger) {
  auto [it, fresh] = pairs_.try_emplace(PairKey(*x, *y, trigger));
  PairState& p = it->second;
  if (fresh || !p.a || !p.b) {
    if (x->GetInstanceID() > y->GetInstanceID()) std::swap(x, y);
    p.a = Ref<Collider2D>(x);
    p.b = Ref<Collider2D>(y);
    p.trigger = trigger;
  }
  return p;
}

// The collider of fixture g when it may meet `self` on `selfBody`: another
// collider, on layers that meet, not on a body joined to ours without collision.
Collider2D* World::Meeting(const Collider2D& self, b2Body* selfBody, b2Fixture* g) const {
  Collider2D* other = ColliderOf(g);
  if (!other || other == &self || !layers_.Meets(self.gameObject().layer, other->gameObject().layer)) return nullptr;
  if (JoinedNoCollide(selfBody, g->GetBody())) return nullptr;
  return other;
}

// ---------------------------------------------------------------- Box2D callbacks

void World::BeginContact(b2Contact* contact) {
  b2Fixture* fa = contact->GetFixtureA();
  b2Fixture* fb = contact->GetFixtureB();
  Collider2D* a = ColliderOf(fa);
  Collider2D* b = ColliderOf(fb);
  if (!a || !b || a == b) return;
  bool trigger = fa->IsSensor() || fb->IsSensor();
  PairState& p = PairFor(a, b, trigger);
  ++p.count;
  p.began = true;
  if (trigger || p.count != 1 || p.was) return;
  // First touch of a solid pair: where, and how fast.
  b2WorldManifold wm;
  contact->GetWorldManifold(&wm);
  int np = contact->GetManifold()->pointCount;
  bool flip = p.a.get() != a;
  b2Vec2 n = flip ? -wm.normal : wm.normal;
  p.info.points.clear();
  b2Body* ba = p.a->at_.p->body->body;
  b2Body* bb = p.b->at_.p->body->body;
  for (int i = 0; i < np; ++i) {
    ContactPoint2D cp;
    cp.point = FromB2(wm.points[i]);
    cp.normal = FromB2(n);
    cp.separation = wm.separations[i];
    p.info.points.push_back(cp);
  }
  b2Vec2 at = np > 0 ? wm.points[0] : bb->GetWorldCenter();
  p.info.relVel = FromB2(bb->GetLinearVelocityFromWorldPoint(at) - ba->GetLinearVelocityFromWorldPoint(at));
}

void World::EndContact(b2Contact* contact) {
  Collider2D* a = ColliderOf(contact->GetFixtureA());
  Collider2D* b = ColliderOf(contact->GetFixtureB());
  if (!a || !b || a == b) return;
  bool trigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
  if (PairState* p = FindPair(*a, *b, trigger)) p->count = std::max(0, p->count - 1);
}

bool World::ShouldCollide(b2Fixture* fa, b2Fixture* fb) {
  Collider2D* a = ColliderOf(fa);
  Collider2D* b = ColliderOf(fb);
  if (!a || !b) return true;
  if (a == b) return false;
  return layers_.Meets(a->gameObject().layer, b->gameObject().layer);
}

void World::SayGoodbye(b2Joint* joint) {
  auto* user = reinterpret_cast<JointUser*>(joint->GetUserData().pointer);
  if (!user) return;
  SettingsChanged();  // the next step makes it again where it still should be
  if (user->kind == JointUser::Kind::Freeze) {
    user->body->freeze = nullptr;
    return;
  }
  auto& h = user->joint->held_;
  h.joint = nullptr;
  h.own = h.other = nullptr;
}

void World::SayGoodbye(b2Fixture*) {}

// ---------------------------------------------------------------- the world's own tests

// Box2D makes no contacts between two bodies that are not dynamic; a
// kinematic body moved by code still meets static and kinematic triggers.
void World::ManualOverlaps() {
  for (auto& [k, p] : pairs_) p.manual = false;
  for (auto& sp : bodies_) {
    BodyState& s = *sp;
    if (!s.rb || !s.body || s.body->GetType() != b2_kinematicBody || !s.body->IsEnabled()) continue;
    for (b2Fixture* f = s.body->GetFixtureList(); f; f = f->GetNext()) {
      Collider2D* ca = ColliderOf(f);
      if (!ca) continue;
      for (int ci = 0; ci < f->GetShape()->GetChildCount(); ++ci) {
        b2AABB box;
        f->GetShape()->ComputeAABB(&box, s.body->GetTransform(), ci);
        Query(world_, box, [&](b2Fixture* g) {
          b2Body* gb = g->GetBody();
          if (gb == s.body || gb->GetType() == b2_dynamicBody || !gb->IsEnabled()) return true;
          if (!f->IsSensor() && !g->IsSensor()) return true;
          // Two kinematic bodies: test the pair from one side only.
          if (gb->GetType() == b2_kinematicBody && gb < s.body) return true;
          Collider2D* cb = Meeting(*ca, s.body, g);
          if (!cb) return true;
          for (int cj = 0; cj < g->GetShape()->GetChildCount(); ++cj)
            if (b2TestOverlap(f->GetShape(), ci, g->GetShape(), cj, s.body->GetTransform(), gb->GetTransform())) {
              PairFor(ca, cb, true).manual = true;
              break;
            }
          return true;
        });
      }
    }
  }
}

// A trigger moved by code may jump over thin colliders between two steps;
// what its path crossed is reported as entered and left.
void World::PathCrossings() {
  swept_.clear();
  for (auto& sp : bodies_) {
    BodyState& s = *sp;
    if (!s.moved || !s.body || !s.body->IsEnabled()) continue;
    b2Transform x0 = s.prevXf, x1 = s.body->GetTransform();
    b2Vec2 d = x1.p - x0.p;
    if (d.LengthSquared() < 1e-12f) continue;
    for (b2Fixture* f = s.body->GetFixtureList(); f; f = f->GetNext()) {
      if (!f->IsSensor()) continue;
      Collider2D* mover = ColliderOf(f);
      if (!mover) continue;
      for (int ci = 0; ci < f->GetShape()->GetChildCount(); ++ci) {
        b2AABB b0, b1, box;
        f->GetShape()->ComputeAABB(&b0, b2Transform(x0.p, x1.q), ci);
        f->GetShape()->ComputeAABB(&b1, x1, ci);
        box.Combine(b0, b1);
        Query(world_, box, [&](b2Fixture* g) {
          b2Body* gb = g->GetBody();
          if (gb == s.body || !gb->IsEnabled()) return true;
          if (s.body->GetType() == b2_staticBody && gb->GetType() == b2_staticBody) return true;
          Collider2D* other = Meeting(*mover, s.body, g);
          if (!other) return true;
          for (int cj = 0; cj < g->GetShape()->GetChildCount(); ++cj) {
            b2ShapeCastInput in;
            in.proxyA.Set(g->GetShape(), cj);
            in.transformA = gb->GetTransform();
            in.proxyB.Set(f->GetShape(), ci);
            in.transformB = b2Transform(x0.p, x1.q);
            in.translationB = d;
            b2ShapeCastOutput out;
            // Still inside at the end: Box2D reports it from the next step.
            if (b2TestOverlap(g->GetShape(), cj, f->GetShape(), ci, gb->GetTransform(), x1)) continue;
            if (b2ShapeCast(&out, &in)) {
              swept_.push_back({out.lambda, Ref<Collider2D>(mover), Ref<Collider2D>(other)});
            } else if (b2TestOverlap(g->GetShape(), cj, f->GetShape(), ci, gb->GetTransform(), in.transformB)) {
              // Inside at the start and out at the end. A body that moved into
              // the trigger during the last sub-step of the step before was never
              // seen touching by Box2D; unless it was, this is the crossing.
              swept_.push_back({0.f, Ref<Collider2D>(mover), Ref<Collider2D>(other)});
            }
          }
          return true;
        });
      }
    }
  }
}

// ---------------------------------------------------------------- reports

namespace {
enum class Phase { Enter, Stay, Exit };
struct Event {
  Phase phase;
  bool trigger;
  Ref<Collider2D> a, b;
  const ContactInfo* info = nullptr;
};

// Reports go to the collider's object and to its body's object. The
// component list is copied as handles into `comps`, the caller's buffer: a
// handler may add or destroy components, colliders or whole objects, and
// once either collider of the pair is gone its report ends.
// Some component of the object may handle the report (most objects, rope
// links and walls, have no handler at all).
bool Wants(const GameObject& obj, Component::NoOp noOp) {
  auto& all = obj.components();
  for (size_t i = 1; i < all.size(); ++i)  // [0] is the Transform
    if (!all[i]->DoesNothing(noOp)) return true;
  return false;
}

void SendSide(const Ref<Collider2D>& selfRef, const Ref<Collider2D>& otherRef, const Event& ev, bool selfIsA,
              std::vector<Ref<Component>>& comps) {
  Collider2D& self = *selfRef.get();
  static constexpr Component::NoOp kTrigger[] = {Component::kNoTriggerEnter, Component::kNoTriggerStay,
                                                 Component::kNoTriggerExit};
  static constexpr Component::NoOp kSolid[] = {Component::kNoCollisionEnter, Component::kNoCollisionStay,
                                               Component::kNoCollisionExit};
  const Component::NoOp noOp = (ev.trigger ? kTrigger : kSolid)[int(ev.phase)];
  GameObject* own = &self.gameObject();
  Rigidbody2D* rb = self.attachedRigidbody();
  GameObject* bodyObj = rb && &rb->gameObject() != own ? &rb->gameObject() : nullptr;
  // No handler on either side: nothing runs, so nothing can appear meanwhile.
  if (!Wants(*own, noOp) && !(bodyObj && Wants(*bodyObj, noOp))) return;
  Collision2D col;
  bool colReady = false;
  // The collider's own object lives while the collider does; the body's
  // object is watched on its own.
  Ref<GameObject> bodyObject(bodyObj);
  for (int t = 0; t < 2; ++t) {
    GameObject* obj = t == 0 ? (selfRef ? own : nullptr) : bodyObject.get();
    if (!obj || !obj->activeInHierarchy() || !Wants(*obj, noOp)) continue;
    auto& all = obj->components();
    comps.clear();
    for (size_t i = 1; i < all.size(); ++i) comps.emplace_back(all[i].get());  // [0] is the Transform
    for (auto& r : comps) {
      Component* c = r.get();
      Collider2D* other = otherRef.get();
      if (!other || !selfRef) return;
      if (!c || !c->isActiveAndEnabled() || c->DoesNothing(noOp)) continue;
      if (ev.trigger) {
        switch (ev.phase) {
          case Phase::Enter:
            Engine::SafeCall("OnTriggerEnter2D", [&] { c->OnTriggerEnter2D(*other); });
            break;
          case Phase::Stay:
            Engine::SafeCall("OnTriggerStay2D", [&] { c->OnTriggerStay2D(*other); });
            break;
          case Phase::Exit:
            Engine::SafeCall("OnTriggerExit2D", [&] { c->OnTriggerExit2D(*other); });
            break;
        }
      } else {
        if (!colReady) {
          col.collider = other;
          col.otherCollider = &self;
          col.rigidbody = other->attachedRigidbody();
          col.otherRigidbody = self.attachedRigidbody();
          if (ev.info) {
            col.relativeVelocity = selfIsA ? ev.info->relVel : -ev.info->relVel;
            col.contacts = ev.info->points;
            if (selfIsA)  // stored normals run from a to b; here they point into self
              for (auto& cp : col.contacts) cp.normal = -cp.normal;
          }
          colReady = true;
        }
        switch (ev.phase) {
          case Phase::Enter:
            Engine::SafeCall("OnCollisionEnter2D", [&] { c->OnCollisionEnter2D(col); });
            break;
          case Phase::Stay:
            Engine::SafeCall("OnCollisionStay2D", [&] { c->OnCollisionStay2D(col); });
            break;
          case Phase::Exit:
            Engine::SafeCall("OnCollisionExit2D", [&] { c->OnCollisionExit2D(col); });
            break;
        }
      }
    }
  }
}
}  // namespace

void World::Dispatch() {
  std::vector<Event> exits, crossed, enters, stays;
  std::vector<ContactInfo> infos;  // owned copies for the solid events
  infos.reserve(pairs_.size());
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    PairState& p = it->second;
    bool touching = p.count > 0 || p.manual;
    if (!p.a || !p.b) {
      it = pairs_.erase(it);
      continue;
    }
    const ContactInfo* info = nullptr;
    if (!p.trigger) {
      infos.push_back(p.info);
      info = &infos.back();
    }
    Event ev{Phase::Enter, p.trigger, p.a, p.b, info};
    if (!p.was && (touching || p.began)) {
      enters.push_back(ev);
      if (!touching) {
        ev.phase = Phase::Exit;
        enters.push_back(ev);
      }
    } else if (p.was && touching) {
      ev.phase = Phase::Stay;
      stays.push_back(ev);
    } else if (p.was && !touching) {
      ev.phase = Phase::Exit;
      exits.push_back(ev);
    }
    p.was = touching;
    p.began = false;
    if (!touching)
      it = pairs_.erase(it);
    else
      ++it;
  }

  if (!swept_.empty()) {
    std::stable_sort(swept_.begin(), swept_.end(), [](auto& x, auto& y) { return x.lambda < y.lambda; });
    std::vector<std::pair<int, int>> seen;
    for (auto& sw : swept_) {
      Collider2D* m = sw.mover.get();
      Collider2D* o = sw.other.get();
      if (!m || !o) continue;
      std::pair<int, int> key{m->GetInstanceID(), o->GetInstanceID()};
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      if (pairs_.count(PairKey(*m, *o, true))) continue;  // Box2D saw this one
      bool reported = false;
      for (auto* list : {&exits, &enters})
        for (auto& e : *list)
          if (e.trigger && ((e.a == m && e.b == o) || (e.a == o && e.b == m))) reported = true;
      if (reported) continue;
      crossed.push_back({Phase::Enter, true, sw.mover, sw.other, nullptr});
      crossed.push_back({Phase::Exit, true, sw.mover, sw.other, nullptr});
    }
    swept_.clear();
  }

  // Game code runs from here on. Everything it may see changed (pairs,
  // the swept list, this buffer) is no longer walked by this call.
  std::vector<Ref<Component>> comps;
  for (auto* list : {&exits, &crossed, &enters, &stays})
    for (auto& ev : *list) {
      if (!ev.a || !ev.b) continue;
      SendSide(ev.a, ev.b, ev, true, comps);
      if (!ev.b || !ev.a) continue;
      SendSide(ev.b, ev.a, ev, false, comps);
    }
}

}  // namespace nest::physics
