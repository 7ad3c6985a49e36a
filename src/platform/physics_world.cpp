#include "platform/physics_world.h"

#include <algorithm>
#include <cmath>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/scene.h"

namespace nest::physics {

namespace {
World* g_world = nullptr;
constexpr float kPi = 3.14159265358979f;
constexpr uintptr_t kFreezeTag = 1;

bool NearF(float a, float b) { return std::fabs(a - b) <= 1e-5f * (1.f + std::fabs(a) + std::fabs(b)); }

glm::mat4 LocalMatrix(const Transform& t) {
  return glm::translate(glm::mat4(1), t.localPosition) * glm::mat4_cast(t.localRotation) *
         glm::scale(glm::mat4(1), t.localScale);
}

Collider2D* ColliderOf(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }

b2BodyType ToB2(RigidbodyType2D t) {
  switch (t) {
    case RigidbodyType2D::Kinematic:
      return b2_kinematicBody;
    case RigidbodyType2D::Static:
      return b2_staticBody;
    default:
      return b2_dynamicBody;
  }
}

uint64_t PairKey(const Collider2D& a, const Collider2D& b, bool trigger) {
  uint64_t x = uint32_t(std::min(a.GetInstanceID(), b.GetInstanceID()));
  uint64_t y = uint32_t(std::max(a.GetInstanceID(), b.GetInstanceID()));
  return (x << 32 | y) ^ (trigger ? (1ull << 63) : 0);
}

// Bodies joined by a joint that keeps them apart from each other's contacts.
bool JoinedNoCollide(const b2Body* a, const b2Body* b) {
  for (const b2JointEdge* je = a->GetJointList(); je; je = je->next)
    if (je->other == b && !je->joint->GetCollideConnected()) return true;
  return false;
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
}  // namespace

bool Affine2::Near(const Affine2& o) const {
  return NearF(a, o.a) && NearF(b, o.b) && NearF(c, o.c) && NearF(d, o.d) && NearF(t.x, o.t.x) && NearF(t.y, o.t.y);
}

World* World::Get() { return g_world; }
void World::BootWorld() {
  ShutdownWorld();
  g_world = new World();
}
void World::ShutdownWorld() {
  delete g_world;
  g_world = nullptr;
}

World::World() {
  world.SetContactListener(this);
  world.SetContactFilter(this);
  world.SetDestructionListener(this);
  // Forces act over all sub-steps of a physics step; cleared after the last.
  world.SetAutoClearForces(false);
  b2BodyDef def;
  ground = world.CreateBody(&def);
}

World::~World() {
  // Everything should be gone with its scene by now; whatever is left lets
  // go of its Box2D objects, which the b2World frees.
  for (Joint2D* j : joints) {
    j->held_.joint = nullptr;
    j->held_.listed = false;
  }
  for (Collider2D* c : colliders) {
    auto& a = *c->at_.p;
    a.fixtures.clear();
    a.body = nullptr;
    a.own.reset();
    a.listed = false;
  }
  for (BodyState* s : bodies)
    if (s->rb) {
      s->rb->state_.v = nullptr;
      delete s;
    }
  bodies.clear();
  world.SetDestructionListener(nullptr);
  world.SetContactListener(nullptr);
}

// ---------------------------------------------------------------- poses

void World::WorldPose(const glm::mat4& m, b2Vec2& pos, float& angle, Affine2& shape, float nearAngle) {
  Vector2 x(m[0][0], m[0][1]), y(m[1][0], m[1][1]);
  pos.Set(m[3][0], m[3][1]);
  float th = (x.x * x.x + x.y * x.y) > 1e-20f ? std::atan2(x.y, x.x) : 0.f;
  // Keep the winding of the body's angle (joint limits count it).
  th += 2 * kPi * std::round((nearAngle - th) / (2 * kPi));
  angle = th;
  float c = std::cos(th), s = std::sin(th);
  shape.a = c * x.x + s * x.y;
  shape.b = c * y.x + s * y.y;
  shape.c = -s * x.x + c * x.y;
  shape.d = -s * y.x + c * y.y;
  shape.t.SetZero();
}

World::ParentCache::Entry& World::ParentCache::Get(const GameObject* o) {
  if (last < entries.size() && entries[last].obj == o) return entries[last];
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].obj == o) {
      last = i;
      return entries[i];
    }
  Entry e;
  e.obj = o;
  e.world = o->transform().localToWorldMatrix();
  e.rot = o->transform().rotation();
  e.identity = e.world == glm::mat4(1);
  last = entries.size();
  entries.push_back(e);
  return entries.back();
}

namespace {
void RecordSeen(BodyState& s, const glm::mat4* parentWorld, const glm::mat4& world) {
  Transform& t = *s.tr;
  s.lp = t.localPosition;
  s.lr = t.localRotation;
  s.ls = t.localScale;
  s.parent = t.gameObject().parentObject();
  s.parentWorld = parentWorld ? *parentWorld : glm::mat4(1);
  Affine2 shape;
  World::WorldPose(world, s.pos, s.angle, shape, s.angle);
  if (!shape.Near(s.shape)) {
    s.shape = shape;
    ++s.shapeEpoch;
  }
}
int DepthOf(const GameObject& o) {
  int d = 0;
  for (const GameObject* p = o.parentObject(); p; p = p->parentObject()) ++d;
  return d;
}
}  // namespace

// ---------------------------------------------------------------- bodies

void World::CreateBody(Rigidbody2D& rb) {
  if (rb.state_.v) return;
  auto* s = new BodyState;
  s->rb = &rb;
  s->tr = &rb.transform();
  GameObject* par = s->tr->gameObject().parentObject();
  glm::mat4 pw = par ? par->transform().localToWorldMatrix() : glm::mat4(1);
  RecordSeen(*s, par ? &pw : nullptr, pw * LocalMatrix(*s->tr));
  b2BodyDef def;
  def.type = ToB2(rb.bodyType);
  def.position = s->pos;
  def.angle = s->angle;
  s->body = world.CreateBody(&def);
  s->body->GetUserData().pointer = reinterpret_cast<uintptr_t>(s);
  s->depth = DepthOf(s->tr->gameObject());
  s->index = int(bodies.size());
  bodies.push_back(s);
  needSort_ = true;
  rb.state_.v = s;
  ApplyConfig(*s);
  ++rigidbodyEpoch;
}

void World::DestroyBody(Rigidbody2D& rb) {
  BodyState* s = rb.state_.v;
  if (!s) return;
  rb.move_.v = {};
  DestroyState(s);
  rb.state_.v = nullptr;
  delete s;
  ++rigidbodyEpoch;
}

BodyState* World::CreateStaticFor(Collider2D& c) {
  auto* s = new BodyState;
  s->owner = &c;
  s->tr = &c.transform();
  GameObject* par = s->tr->gameObject().parentObject();
  glm::mat4 pw = par ? par->transform().localToWorldMatrix() : glm::mat4(1);
  RecordSeen(*s, par ? &pw : nullptr, pw * LocalMatrix(*s->tr));
  b2BodyDef def;
  def.type = b2_staticBody;
  def.position = s->pos;
  def.angle = s->angle;
  s->body = world.CreateBody(&def);
  s->body->GetUserData().pointer = reinterpret_cast<uintptr_t>(s);
  s->depth = DepthOf(s->tr->gameObject());
  s->index = int(bodies.size());
  s->applied = true;
  bodies.push_back(s);
  needSort_ = true;
  return s;
}

// Destroys the b2Body (its fixtures and joints go with it) and unlists it.
void World::DestroyState(BodyState* s) {
  if (!s || !s->body) return;
  for (Collider2D* c : colliders) {
    auto& a = *c->at_.p;
    if (a.body == s) {
      a.fixtures.clear();  // freed with the body
      a.body = nullptr;
      a.built = false;
    }
  }
  s->freeze = nullptr;
  world.DestroyBody(s->body);  // SayGoodbye clears the joints it takes along
  s->body = nullptr;
  if (s->index >= 0 && size_t(s->index) < bodies.size() && bodies[size_t(s->index)] == s) {
    bodies[size_t(s->index)] = bodies.back();
    bodies[size_t(s->index)]->index = s->index;
    bodies.pop_back();
    needSort_ = true;
  }
  s->index = -1;
}

void World::ApplyConfig(BodyState& s) {
  if (!s.rb || !s.body) return;
  Rigidbody2D& rb = *s.rb;
  b2Body* b = s.body;
  bool first = !s.applied;
  if (first || rb.bodyType != s.type) {
    b->SetType(ToB2(rb.bodyType));
    s.type = rb.bodyType;
    s.massDirty = true;
    s.freezeMode = -1;
  }
  if (first || rb.gravityScale != s.gravityScale) b->SetGravityScale(s.gravityScale = rb.gravityScale);
  if (first || rb.linearDrag != s.linearDrag) b->SetLinearDamping(std::max(0.f, s.linearDrag = rb.linearDrag));
  if (first || rb.angularDrag != s.angularDrag) b->SetAngularDamping(std::max(0.f, s.angularDrag = rb.angularDrag));
  if (first || rb.constraints != s.constraints) {
    bool fixedRot = HasFlag(rb.constraints, RigidbodyConstraints2D::FreezeRotation);
    if (fixedRot != b->IsFixedRotation()) {
      b->SetFixedRotation(fixedRot);
      s.massDirty = true;
    }
    s.constraints = rb.constraints;
  }
  bool bullet = rb.collisionDetectionMode == CollisionDetectionMode2D::Continuous;
  if (first || bullet != s.bullet) b->SetBullet(s.bullet = bullet);
  if (first || rb.simulated != s.simulated) {
    b->SetEnabled(s.simulated = rb.simulated);
    s.freezeMode = -1;
  }
  if (rb.mass != s.mass) s.massDirty = true;
  s.applied = true;
  if (s.massDirty) UpdateMass(s);

  int mode = (s.type == RigidbodyType2D::Dynamic && s.simulated) ? (int(s.constraints) & 3) : 0;
  if (mode != s.freezeMode || (mode != 0 && !s.freeze)) {
    if (s.freeze) world.DestroyJoint(s.freeze);
    s.freeze = nullptr;
    s.freezeMode = mode;
    b2JointDef* def = nullptr;
    b2RevoluteJointDef rev;
    b2WheelJointDef wheel;
    if (mode == 3) {
      rev.Initialize(ground, b, b->GetPosition());
      def = &rev;
    } else if (mode == 1 || mode == 2) {
      // Free along the axis that is not frozen.
      wheel.Initialize(ground, b, b->GetPosition(), mode == 1 ? b2Vec2(0, 1) : b2Vec2(1, 0));
      def = &wheel;
    }
    if (def) {
      def->userData.pointer = reinterpret_cast<uintptr_t>(&s) | kFreezeTag;
      s.freeze = world.CreateJoint(def);
    }
  }
}

void World::UpdateMass(BodyState& s) {
  s.massDirty = false;
  if (!s.rb || !s.body) return;
  s.mass = s.rb->mass;
  if (s.body->GetType() != b2_dynamicBody) return;
  b2Body* b = s.body;
  b->ResetMassData();
  b2MassData md;
  b->GetMassData(&md);
  float m = std::max(s.rb->mass, 1e-4f);
  if (md.mass > 0) {
    float cc = b2Dot(md.center, md.center);
    float ic = (md.I - md.mass * cc) * (m / md.mass);
    md.I = ic + m * cc;
  } else {
    md.center.SetZero();
    md.I = 0.01f * m;
  }
  md.mass = m;
  b->SetMassData(&md);
}

// ---------------------------------------------------------------- colliders

namespace {
// Colliders and joints sit in dense lists; each remembers its slot (through
// `slot`), so a removal moves the last one into the gap.
template <class T, class Slot>
void ListAdd(std::vector<T*>& list, T& item, Slot slot) {
  auto& s = slot(item);
  if (s.listed) return;
  s.listed = true;
  s.index = int(list.size());
  s.rbEpoch = -1;
  list.push_back(&item);
}

template <class T, class Slot>
void ListRemove(std::vector<T*>& list, T& item, Slot slot) {
  auto& s = slot(item);
  if (s.index >= 0 && size_t(s.index) < list.size() && list[size_t(s.index)] == &item) {
    list[size_t(s.index)] = list.back();
    slot(*list[size_t(s.index)]).index = s.index;
    list.pop_back();
  }
  s.listed = false;
  s.index = -1;
}
}  // namespace

void World::AddCollider(Collider2D& c) {
  ListAdd(
      colliders, c, [](Collider2D & x) -> auto& { return *x.at_.p; });
}

void World::RemoveCollider(Collider2D& c) {
  if (!c.at_.p->listed) return;
  DetachCollider(c);
  ListRemove(
      colliders, c, [](Collider2D & x) -> auto& { return *x.at_.p; });
}

void World::DetachCollider(Collider2D& c) {
  auto& a = *c.at_.p;
  if (a.body && a.body->body) {
    for (b2Fixture* f : a.fixtures) a.body->body->DestroyFixture(f);
    if (a.body->rb) a.body->massDirty = true;
  }
  a.fixtures.clear();
  a.body = nullptr;
  a.built = false;
  if (a.own) {
    DestroyState(a.own.get());
    a.own.reset();
  }
}

namespace {
bool AncestorsChanged(const Collider2D& c, const Collider2D::Attach& a) {
  int d = 0;
  for (const GameObject* p = c.gameObject().parentObject(); p; p = p->parentObject(), ++d) {
    if (d >= int(a.ancestors.size())) return false;  // deeper than we track
    if (d >= a.depth || a.ancestors[size_t(d)] != p) return true;
  }
  return d != std::min(a.depth, int(a.ancestors.size()));
}
void RecordAncestors(const Collider2D& c, Collider2D::Attach& a) {
  int d = 0;
  for (const GameObject* p = c.gameObject().parentObject(); p && d < int(a.ancestors.size()); p = p->parentObject())
    a.ancestors[size_t(d++)] = p;
  a.depth = d;
}

struct ShapeMaker {
  b2PolygonShape poly;
  b2CircleShape circle;
  b2EdgeShape edge;
};

float Cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// A polygon Box2D accepts: at least three hull points, apart from each
// other, with some area.
// The world is a few dozen units across. A shape far past that (a slip in a
// template's scale or size) overflows Box2D's hull and mass sums, which
// assert and end the game.
constexpr float kMaxShapeExtent = 1e4f;
bool InShapeRange(b2Vec2 p) { return std::fabs(p.x) <= kMaxShapeExtent && std::fabs(p.y) <= kMaxShapeExtent; }

bool ValidHull(const b2Vec2* pts, int n) {
  if (n < 3 || n > b2_maxPolygonVertices) return false;
  std::vector<b2Vec2> p(pts, pts + n);
  std::sort(p.begin(), p.end(), [](auto& u, auto& v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
  std::vector<b2Vec2> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  if (k > 0) --k;
  if (k < 3) return false;
  float area = 0;
  for (size_t i = 0; i < k; ++i) area += Cross(h[0], h[i], h[(i + 1) % k]);
  if (area * 0.5f < 1e-7f) return false;
  for (size_t i = 0; i < k; ++i)
    if (b2DistanceSquared(h[i], h[(i + 1) % k]) < 0.25f * b2_linearSlop * b2_linearSlop) return false;
  return true;
}
}  // namespace

void World::SyncCollider(Collider2D& c) {
  auto& a = *c.at_.p;
  if (!c.isActiveAndEnabled()) return;
  bool resolve = a.rbEpoch != rigidbodyEpoch || !a.body || !a.body->body || AncestorsChanged(c, a);
  if (resolve) {
    a.rbEpoch = rigidbodyEpoch;
    RecordAncestors(c, a);
    BodyState* target = nullptr;
    for (GameObject* o = &c.gameObject(); o && !target; o = o->parentObject())
      for (auto& comp : o->components())
        if (auto* rb = dynamic_cast<Rigidbody2D*>(comp.get()); rb && rb->state_.v) {
          target = rb->state_.v;
          break;
        }
    if (target && a.own) {
      DetachCollider(c);
    } else if (!target) {
      if (a.body && a.body != a.own.get()) DetachCollider(c);
      if (!a.own) a.own.reset(CreateStaticFor(c));
      target = a.own.get();
    }
    if (target != a.body) {
      if (a.body && a.body->body)
        for (b2Fixture* f : a.fixtures) a.body->body->DestroyFixture(f);
      a.fixtures.clear();
      a.body = target;
      a.built = false;
    }
  }
  BodyState& s = *a.body;
  Affine2 rel;
  if (s.tr == &c.transform()) {
    rel = s.shape;
  } else {
    // A collider on a child of the body's object: its frame in the body's.
    glm::mat4 w = c.transform().localToWorldMatrix();
    float cs = std::cos(s.angle), sn = std::sin(s.angle);
    Vector2 x(w[0][0], w[0][1]), y(w[1][0], w[1][1]);
    b2Vec2 d(w[3][0] - s.pos.x, w[3][1] - s.pos.y);
    rel.a = cs * x.x + sn * x.y;
    rel.b = cs * y.x + sn * y.y;
    rel.c = -sn * x.x + cs * x.y;
    rel.d = -sn * y.x + cs * y.y;
    rel.t.Set(cs * d.x + sn * d.y, -sn * d.x + cs * d.y);
  }
  float fr = c.sharedMaterial ? c.sharedMaterial->friction : c.friction;
  float bo = c.sharedMaterial ? c.sharedMaterial->bounciness : c.bounciness;
  bool rebuild = !a.built || c.ShapeChanged() || c.isTrigger != a.seenTrigger || c.offset != a.seenOffset ||
                 (!rel.Same(a.toBody) && !rel.Near(a.toBody));
  if (!rebuild) {
    if (fr != a.seenFriction || bo != a.seenBounce) {
      for (b2Fixture* f : a.fixtures) {
        f->SetFriction(fr);
        f->SetRestitution(bo);
      }
      a.seenFriction = fr;
      a.seenBounce = bo;
    }
    if (c.gameObject().layer != a.seenLayer) {
      a.seenLayer = c.gameObject().layer;
      for (b2Fixture* f : a.fixtures) f->Refilter();
    }
    return;
  }

  for (b2Fixture* f : a.fixtures) s.body->DestroyFixture(f);
  a.fixtures.clear();
  std::vector<Collider2D::LocalShape> shapes;
  c.BuildShapes(shapes);
  b2FixtureDef fd;
  fd.isSensor = c.isTrigger;
  fd.friction = fr;
  fd.restitution = bo;
  fd.density = 1;
  fd.userData.pointer = reinterpret_cast<uintptr_t>(&c);
  float rs = std::max(std::sqrt(rel.a * rel.a + rel.c * rel.c), std::sqrt(rel.b * rel.b + rel.d * rel.d));
  ShapeMaker mk;
  bool outOfRange = false;
  for (auto& sh : shapes) {
    const b2Shape* shape = nullptr;
    if (sh.kind == Collider2D::LocalShape::Circle) {
      float r = sh.radius * rs;
      if (!(r > 1e-5f)) continue;
      mk.circle.m_p = rel.Apply(sh.center + c.offset);
      mk.circle.m_radius = r;
      if (!(r <= kMaxShapeExtent) || !InShapeRange(mk.circle.m_p)) {
        outOfRange = true;
        continue;
      }
      shape = &mk.circle;
    } else if (sh.kind == Collider2D::LocalShape::Edge) {
      if (sh.points.size() != 2) continue;
      b2Vec2 p0 = rel.Apply(sh.points[0] + c.offset), p1 = rel.Apply(sh.points[1] + c.offset);
      if (!InShapeRange(p0) || !InShapeRange(p1)) {
        outOfRange = true;
        continue;
      }
      if (b2DistanceSquared(p0, p1) < 1e-10f) continue;
      mk.edge.SetTwoSided(p0, p1);
      shape = &mk.edge;
    } else {
      b2Vec2 pts[b2_maxPolygonVertices];
      int n = std::min<int>(int(sh.points.size()), b2_maxPolygonVertices);
      for (int i = 0; i < n; ++i) pts[i] = rel.Apply(sh.points[size_t(i)] + c.offset);
      if (!std::all_of(pts, pts + n, InShapeRange)) {
        outOfRange = true;
        continue;
      }
      if (!ValidHull(pts, n)) continue;
      mk.poly.Set(pts, n);
      shape = &mk.poly;
    }
    fd.shape = shape;
    a.fixtures.push_back(s.body->CreateFixture(&fd));
  }
  if (outOfRange)
    Debug::LogError("Physics: a shape of '" + c.gameObject().name + "' reaches past " +
                    std::to_string(int(kMaxShapeExtent)) + " units; it is left out");
  a.toBody = rel;
  a.bodyEpoch = s.shapeEpoch;
  a.seenTrigger = c.isTrigger;
  a.seenOffset = c.offset;
  a.seenFriction = fr;
  a.seenBounce = bo;
  a.seenLayer = c.gameObject().layer;
  c.RememberShape();
  a.built = true;
  if (s.rb) s.massDirty = true;
  s.body->SetAwake(true);
}

// ---------------------------------------------------------------- joints

void World::AddJoint(Joint2D& j) {
  ListAdd(
      joints, j, [](Joint2D & x) -> auto& { return x.held_; });
}

void World::RemoveJoint(Joint2D& j) {
  if (!j.held_.listed) return;
  DestroyJointOf(j);
  ListRemove(
      joints, j, [](Joint2D & x) -> auto& { return x.held_; });
}

void World::DestroyJointOf(Joint2D& j) {
  auto& h = j.held_;
  if (h.joint) world.DestroyJoint(h.joint);
  h.joint = nullptr;
  h.own = h.other = nullptr;
}

void World::SyncJoint(Joint2D& j) {
  auto& h = j.held_;
  if (h.rbEpoch != rigidbodyEpoch) {
    h.ownRb = j.GetComponent<Rigidbody2D>();
    h.rbEpoch = rigidbodyEpoch;
  }
  b2Body* own = h.ownRb && h.ownRb->state_.v ? h.ownRb->state_.v->body : nullptr;
  Rigidbody2D* cr = j.connectedBody.get();
  b2Body* other = cr && cr->state_.v ? cr->state_.v->body : nullptr;
  if (!own || !other || own == other) {
    if (h.joint) DestroyJointOf(j);
    return;
  }
  int changed = (h.joint && h.own == own && h.other == other && j.enableCollision == h.seenCollision) ? j.Changed() : 2;
  if (changed == 0) return;
  if (changed == 1) {
    j.ApplyInPlace(h.joint);
    j.Remember();
    return;
  }
  DestroyJointOf(j);
  h.joint = j.Create(*this, own, other);
  if (h.joint) {
    h.joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(&j);
    own->SetAwake(true);
    other->SetAwake(true);
  }
  h.own = own;
  h.other = other;
  h.seenCollision = j.enableCollision;
  j.Remember();
}

// ---------------------------------------------------------------- sync and step

void World::SortBodiesByDepth() {
  needSort_ = false;
  std::stable_sort(bodies.begin(), bodies.end(), [](auto* x, auto* y) { return x->depth < y->depth; });
  for (size_t i = 0; i < bodies.size(); ++i) bodies[i]->index = int(i);
}

void World::PushTransforms() {
  cache_.Clear();
  for (BodyState* sp : bodies) {
    BodyState& s = *sp;
    Transform& tr = *s.tr;
    GameObject* par = tr.gameObject().parentObject();
    bool changed = tr.localPosition != s.lp || tr.localRotation != s.lr || tr.localScale != s.ls || par != s.parent;
    const glm::mat4* pw = nullptr;
    if (par) {
      pw = &cache_.World(par);
      if (!changed && *pw != s.parentWorld) changed = true;
    }
    if (!changed) continue;
    if (par != s.parent) {
      s.depth = DepthOf(tr.gameObject());
      needSort_ = true;
    }
    glm::mat4 local = LocalMatrix(tr);
    RecordSeen(s, pw, pw ? *pw * local : local);
    b2Body* b = s.body;
    if (!(s.pos == b->GetPosition()) || s.angle != b->GetAngle()) {
      if (!s.moved) {
        s.moved = true;
        s.prevXf = b->GetTransform();
      }
      b->SetTransform(s.pos, s.angle);
      b->SetAwake(true);
      if (s.freezeMode > 0) s.freezeMode = -1;  // re-anchor the frozen axes
    }
  }
}

void World::Sync() {
  PushTransforms();
  for (BodyState* s : bodies)
    if (s->rb) ApplyConfig(*s);
  for (size_t i = 0; i < colliders.size(); ++i) SyncCollider(*colliders[i]);
  for (BodyState* s : bodies)
    if (s->rb && s->massDirty) UpdateMass(*s);
  for (size_t i = 0; i < joints.size(); ++i) SyncJoint(*joints[i]);
  if (needSort_) SortBodiesByDepth();
}

void World::PullTransforms() {
  cache_.Clear();
  const Vector3 zAxis(0, 0, 1);
  for (BodyState* sp : bodies) {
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
      s.parentWorld = glm::mat4(1);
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
    }
    s.lp = tr.localPosition;
    s.lr = tr.localRotation;
    s.ls = tr.localScale;
    s.parent = par;
    s.pos = p;
    s.angle = ang;
  }
}

void World::Step(float dt) {
  world.SetGravity(b2Vec2(Physics2D::gravity.x, Physics2D::gravity.y));
  Sync();
  int n = std::max(1, Physics2D::subSteps);
  float h = dt / float(n);

  struct Mover {
    Rigidbody2D* rb;
    b2Body* b;
  };
  std::vector<Mover> moving;
  for (auto& r : movers) {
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
  movers.clear();

  inStep = true;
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
    world.Step(h, Physics2D::velocityIterations, Physics2D::positionIterations);
  }
  inStep = false;
  world.ClearForces();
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
  for (BodyState* s : bodies) s->moved = false;
  Dispatch();
}

// ---------------------------------------------------------------- contacts

PairState* World::FindPair(const Collider2D& a, const Collider2D& b, bool trigger) {
  auto it = pairs.find(PairKey(a, b, trigger));
  return it == pairs.end() ? nullptr : &it->second;
}

namespace {
PairState& PairFor(std::unordered_map<uint64_t, PairState>& pairs, Collider2D* x, Collider2D* y, bool trigger) {
  auto [it, fresh] = pairs.try_emplace(PairKey(*x, *y, trigger));
  PairState& p = it->second;
  if (fresh || !p.a || !p.b) {
    if (x->GetInstanceID() > y->GetInstanceID()) std::swap(x, y);
    p.a = Ref<Collider2D>(x);
    p.b = Ref<Collider2D>(y);
    p.trigger = trigger;
  }
  return p;
}
}  // namespace

void World::BeginContact(b2Contact* contact) {
  b2Fixture* fa = contact->GetFixtureA();
  b2Fixture* fb = contact->GetFixtureB();
  Collider2D* a = ColliderOf(fa);
  Collider2D* b = ColliderOf(fb);
  if (!a || !b || a == b) return;
  bool trigger = fa->IsSensor() || fb->IsSensor();
  PairState& p = PairFor(pairs, a, b, trigger);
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
  return LayerMeets(a->gameObject().layer, b->gameObject().layer);
}

void World::SayGoodbye(b2Joint* joint) {
  uintptr_t p = joint->GetUserData().pointer;
  if (!p) return;
  if (p & kFreezeTag) {
    reinterpret_cast<BodyState*>(p & ~kFreezeTag)->freeze = nullptr;
    return;
  }
  auto& h = reinterpret_cast<Joint2D*>(p)->held_;
  h.joint = nullptr;
  h.own = h.other = nullptr;
}

void World::SayGoodbye(b2Fixture*) {}

// Box2D makes no contacts between two bodies that are not dynamic; a
// kinematic body moved by code still meets static and kinematic triggers.
void World::ManualOverlaps() {
  for (auto& [k, p] : pairs) p.manual = false;
  for (BodyState* sp : bodies) {
    BodyState& s = *sp;
    if (!s.rb || !s.body || s.body->GetType() != b2_kinematicBody || !s.body->IsEnabled()) continue;
    for (b2Fixture* f = s.body->GetFixtureList(); f; f = f->GetNext()) {
      Collider2D* ca = ColliderOf(f);
      if (!ca) continue;
      for (int ci = 0; ci < f->GetShape()->GetChildCount(); ++ci) {
        b2AABB box;
        f->GetShape()->ComputeAABB(&box, s.body->GetTransform(), ci);
        Query(world, box, [&](b2Fixture* g) {
          b2Body* gb = g->GetBody();
          if (gb == s.body || gb->GetType() == b2_dynamicBody || !gb->IsEnabled()) return true;
          if (!f->IsSensor() && !g->IsSensor()) return true;
          // Two kinematic bodies: test the pair from one side only.
          if (gb->GetType() == b2_kinematicBody && gb < s.body) return true;
          Collider2D* cb = ColliderOf(g);
          if (!cb || cb == ca || !LayerMeets(ca->gameObject().layer, cb->gameObject().layer)) return true;
          if (JoinedNoCollide(s.body, gb)) return true;
          for (int cj = 0; cj < g->GetShape()->GetChildCount(); ++cj)
            if (b2TestOverlap(f->GetShape(), ci, g->GetShape(), cj, s.body->GetTransform(), gb->GetTransform())) {
              PairFor(pairs, ca, cb, true).manual = true;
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
  for (BodyState* sp : bodies) {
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
        Query(world, box, [&](b2Fixture* g) {
          b2Body* gb = g->GetBody();
          if (gb == s.body || !gb->IsEnabled()) return true;
          if (s.body->GetType() == b2_staticBody && gb->GetType() == b2_staticBody) return true;
          Collider2D* other = ColliderOf(g);
          if (!other || other == mover || !LayerMeets(mover->gameObject().layer, other->gameObject().layer))
            return true;
          if (JoinedNoCollide(s.body, gb)) return true;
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

namespace {
enum class Phase { Enter, Stay, Exit };
struct Event {
  Phase phase;
  bool trigger;
  Ref<Collider2D> a, b;
  const ContactInfo* info = nullptr;
};

void SendSide(Collider2D& self, const Ref<Collider2D>& otherRef, const Event& ev, bool selfIsA) {
  // Reports go to the collider's object and to its body's object. The
  // component list is copied as handles: a handler may add or destroy some.
  static std::vector<Ref<Component>> comps;
  Collision2D col;
  bool colReady = false;
  GameObject* targets[2] = {&self.gameObject(), nullptr};
  if (Rigidbody2D* rb = self.attachedRigidbody(); rb && &rb->gameObject() != &self.gameObject())
    targets[1] = &rb->gameObject();
  for (GameObject* obj : targets) {
    if (!obj || !obj->activeInHierarchy()) continue;
    comps.clear();
    auto& all = obj->components();
    for (size_t i = 1; i < all.size(); ++i) comps.emplace_back(all[i].get());  // [0] is the Transform
    for (auto& r : comps) {
      Component* c = r.get();
      Collider2D* other = otherRef.get();
      if (!other) return;
      if (!c || !c->isActiveAndEnabled()) continue;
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
  infos.reserve(pairs.size());
  for (auto it = pairs.begin(); it != pairs.end();) {
    PairState& p = it->second;
    bool touching = p.count > 0 || p.manual;
    if (!p.a || !p.b) {
      it = pairs.erase(it);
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
      it = pairs.erase(it);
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
      if (pairs.count(PairKey(*m, *o, true))) continue;  // Box2D saw this one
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

  for (auto* list : {&exits, &crossed, &enters, &stays})
    for (auto& ev : *list) {
      Collider2D* a = ev.a.get();
      if (!a || !ev.b) continue;
      SendSide(*a, ev.b, ev, true);
      Collider2D* b = ev.b.get();
      if (!b || !ev.a) continue;
      SendSide(*b, ev.a, ev, false);
    }
}

// ---------------------------------------------------------------- queries

std::vector<Collider2D*> World::CollidersAt(const b2Vec2& p, int mask) {
  Sync();
  std::vector<Collider2D*> out;
  b2AABB box;
  box.lowerBound = p - b2Vec2(1e-4f, 1e-4f);
  box.upperBound = p + b2Vec2(1e-4f, 1e-4f);
  Query(world, box, [&](b2Fixture* f) {
    Collider2D* c = ColliderOf(f);
    if (!c || !f->GetBody()->IsEnabled()) return true;
    if (f->IsSensor() && !Physics2D::queriesHitTriggers) return true;
    if (!((mask >> (c->gameObject().layer & 31)) & 1)) return true;
    if (std::find(out.begin(), out.end(), c) != out.end()) return true;
    if (f->TestPoint(p)) out.push_back(c);
    return true;
  });
  return out;
}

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
  circle.m_radius = std::max(radius, 1e-4f);
  b2Transform xf(physics::ToB2(c), b2Rot(0));
  b2AABB box;
  circle.ComputeAABB(&box, xf, 0);
  std::vector<Collider2D*> out;
  physics::Query(w->world, box, [&](b2Fixture* f) {
    Collider2D* col = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
    if (!col || !f->GetBody()->IsEnabled()) return true;
    if (f->IsSensor() && !queriesHitTriggers) return true;
    if (!((layerMask >> (col->gameObject().layer & 31)) & 1)) return true;
    if (std::find(out.begin(), out.end(), col) != out.end()) return true;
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

std::vector<RaycastHit2D> Physics2D::RaycastAll(const Vector2& origin, const Vector2& direction, float distance,
                                                int layerMask) {
  std::vector<RaycastHit2D> hits;
  World* w = World::Get();
  if (!w) return hits;
  float len = glm::length(direction);
  auto inside = w->CollidersAt(physics::ToB2(origin), layerMask);
  if (len < 1e-12f || distance <= 0) {
    // A ray of no length: the colliders at the origin, nearest the camera first.
    while (!inside.empty()) {
      Collider2D* c = w->Nearest(inside);
      hits.push_back(MakeHit(c, origin, {0, 0}, 0, 0));
      std::erase(inside, c);
    }
    return hits;
  }
  Vector2 dir = direction / len;
  float length = std::isfinite(distance) ? distance : 1e5f;
  for (Collider2D* c : inside) hits.push_back(MakeHit(c, origin, -dir, 0, length));
  struct Cb : b2RayCastCallback {
    std::vector<std::pair<Collider2D*, RaycastHit2D>> found;
    int mask = 0;
    float length = 0;
    float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fraction) override {
      auto* c = reinterpret_cast<Collider2D*>(f->GetUserData().pointer);
      if (!c || !f->GetBody()->IsEnabled()) return -1;
      if (f->IsSensor() && !Physics2D::queriesHitTriggers) return -1;
      if (!((mask >> (c->gameObject().layer & 31)) & 1)) return -1;
      found.push_back({c, MakeHit(c, {p.x, p.y}, {n.x, n.y}, fraction, length)});
      return 1;  // keep going: all hits
    }
  } cb;
  cb.mask = layerMask;
  cb.length = length;
  b2Vec2 p1 = physics::ToB2(origin), p2 = physics::ToB2(origin + dir * length);
  w->world.RayCast(&cb, p1, p2);
  for (auto& [c, h] : cb.found) {
    auto it = std::find_if(hits.begin(), hits.end(), [cc = c](auto& x) { return x.collider == cc; });
    if (it == hits.end())
      hits.push_back(h);
    else if (h.fraction < it->fraction)
      *it = h;
  }
  std::stable_sort(hits.begin(), hits.end(), [](auto& x, auto& y) { return x.fraction < y.fraction; });
  return hits;
}

RaycastHit2D Physics2D::Raycast(const Vector2& origin, const Vector2& direction, float distance, int layerMask) {
  auto all = RaycastAll(origin, direction, distance, layerMask);
  return all.empty() ? RaycastHit2D{} : all.front();
}

namespace {
struct LayerMatrix {
  std::array<uint32_t, 32> ignore{};
};
LayerMatrix& Layers() {
  static LayerMatrix m;
  return m;
}
}  // namespace

void Physics2D::IgnoreLayerCollision(int l1, int l2, bool ignore) {
  if (l1 < 0 || l1 > 31 || l2 < 0 || l2 > 31) {
    Debug::LogError("IgnoreLayerCollision: layer numbers must be 0-31");
    return;
  }
  auto& m = Layers().ignore;
  if (ignore) {
    m[size_t(l1)] |= 1u << l2;
    m[size_t(l2)] |= 1u << l1;
  } else {
    m[size_t(l1)] &= ~(1u << l2);
    m[size_t(l2)] &= ~(1u << l1);
  }
  if (World* w = World::Get()) {
    w->ignore = m;
    for (b2Body* b = w->world.GetBodyList(); b; b = b->GetNext())
      for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) f->Refilter();
  }
}

bool Physics2D::GetIgnoreLayerCollision(int l1, int l2) {
  if (l1 < 0 || l1 > 31 || l2 < 0 || l2 > 31) return false;
  return (Layers().ignore[size_t(l1)] >> l2) & 1u;
}

void Physics2D::SyncTransforms() {
  if (World* w = World::Get()) w->Sync();
}

// ---------------------------------------------------------------- systems

namespace {

class PhysicsSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Physics"; }
  void Boot() override {
    Physics2D::gravity = {0, -9.81f};
    Physics2D::velocityIterations = 8;
    Physics2D::positionIterations = 3;
    Physics2D::subSteps = std::max(1, Engine::Get().config().physicsSubSteps);
    Physics2D::queriesHitTriggers = true;
    Layers() = {};
    Resources::RegisterLoader<PhysicsMaterial2D>(
        {".json"}, [](const std::string& file, const std::string& path) -> std::shared_ptr<PhysicsMaterial2D> {
          auto text = Resources::ReadFile(file);
          if (!text) return nullptr;
          try {
            auto j = nlohmann::json::parse(*text);
            auto m = std::make_shared<PhysicsMaterial2D>();
            m->friction = j.value("friction", m->friction);
            m->bounciness = j.value("bounciness", m->bounciness);
            return m;
          } catch (const std::exception& e) {
            Debug::LogError("Physics material " + path + " is malformed: " + e.what());
            return nullptr;
          }
        });
    World::BootWorld();
  }
  void Shutdown() override { World::ShutdownWorld(); }
  void FixedStep(float dt) override {
    if (World* w = World::Get()) w->Step(dt);
  }
};

// Presses on colliders. Runs after the interface so that a press the
// interface took (Engine::pointerConsumed) does not reach the world.
class PhysicsPointerSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "PhysicsPointer"; }
  int Order() const override { return 1000; }
  void Boot() override { pressed_.reset(); }
  void SceneUnloading(Scene&) override { pressed_.reset(); }

  void Pointer() override {
    World* w = World::Get();
    if (!w) return;
    bool down = Input::GetMouseButtonDown(0), up = Input::GetMouseButtonUp(0);
    if (!down && !up && !pressed_) return;
    Collider2D* under = nullptr;
    if (down || up) under = UnderPointer(*w);
    if (down) {
      pressed_.reset();
      if (under && !Engine::Get().pointerConsumed) {
        pressed_ = Ref<Collider2D>(under);
        Send(*under, &Component::OnMouseDown, "OnMouseDown");
      }
    } else if (pressed_ && Input::GetMouseButton(0)) {
      Send(*pressed_.get(), &Component::OnMouseDrag, "OnMouseDrag");
    }
    if (up && pressed_) {
      Ref<Collider2D> p = pressed_;
      pressed_.reset();
      Send(*p.get(), &Component::OnMouseUp, "OnMouseUp");
      if (p && under == p.get()) Send(*p.get(), &Component::OnMouseUpAsButton, "OnMouseUpAsButton");
    }
  }

  bool ScreenPointOf(GameObject& o, Vector2& out) override {
    Collider2D* c = o.GetComponent<Collider2D>();
    Camera* cam = Camera::main();
    if (!c || !cam || !c->isActiveAndEnabled()) return false;
    Bounds2D b = c->bounds();
    Vector3 s = cam->WorldToScreenPoint(Vector3(b.center(), 0));
    out = {s.x, s.y};
    return true;
  }

 private:
  static Collider2D* UnderPointer(World& w) {
    Camera* cam = Camera::main();
    if (!cam) return nullptr;
    Vector3 p = cam->ScreenToWorldPoint(Input::mousePosition());
    return w.Nearest(w.CollidersAt(b2Vec2(p.x, p.y), Physics2D::DefaultRaycastLayers));
  }
  // To the collider's object and, for a collider on a child of a body (a
  // bubble the egg carries), to the body's object too.
  static void Send(Collider2D& c, void (Component::*fn)(), const char* what) {
    GameObject& obj = c.gameObject();
    if (!obj.activeInHierarchy()) return;
    std::vector<Ref<Component>> comps;
    for (auto& comp : obj.components()) comps.emplace_back(comp.get());
    if (Rigidbody2D* rb = c.attachedRigidbody(); rb && &rb->gameObject() != &obj)
      for (auto& comp : rb->gameObject().components()) comps.emplace_back(comp.get());
    for (auto& r : comps) {
      Component* comp = r.get();
      if (comp && comp->isActiveAndEnabled()) Engine::SafeCall(what, [&] { (comp->*fn)(); });
    }
  }
  Ref<Collider2D> pressed_;
};

}  // namespace

NEST_SYSTEM(PhysicsSystem);
NEST_SYSTEM(PhysicsPointerSystem);

}  // namespace nest
