/*
 * Connects the 2D physics components to Box2D through a shared physics World. Enabling a body,
 * collider or joint hands it to the World, and disabling or destroying it takes it out again.
 * Rigidbody calls reach Box2D through Live, which applies pending configuration first, while
 * collider queries mostly call Sync before reading fixtures. Colliders describe themselves as
 * local shapes. Joints turn their anchors into body coordinates, create a Box2D joint, and then
 * grade later edits by comparing their fields with remembered copies.
 */
#include "platform/physics.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/physics_world.h"
#include "platform/registry.h"

namespace nest {

using physics::BodyState;
using physics::FromB2;
using physics::ToB2;
using physics::World;

namespace {
// Valid only for bodies whose user data holds a BodyState pointer; the cast checks nothing.
BodyState* StateOf(b2Body* b) { return reinterpret_cast<BodyState*>(b->GetUserData().pointer); }

// Inverse of the linear part of a shape map (body frame back to local).
Vector2 Unmap(const physics::Affine2& m, const b2Vec2& p) {
  // With a = 2, d = 4 and b = c = 0 the determinant is 8, so the point (2, 4) maps back to (1, 1).
  float det = m.a * m.d - m.b * m.c;
  // A flattened map, such as one with zero scale on an axis, has no inverse. The point is returned
  // unmapped rather than divided by almost zero.
  if (std::fabs(det) < 1e-12f) return FromB2(p);
  return {(m.d * p.x - m.b * p.y) / det, (-m.c * p.x + m.a * p.y) / det};
}
}  // namespace

// ---------------------------------------------------------------- data codecs

void FieldCodec<RigidbodyConstraints2D>::Read(RigidbodyConstraints2D& out, const nlohmann::json& j, LoadContext& ctx,
                                              const std::string& field) {
  // The values are bits: 1 for X, 2 for Y, 4 for rotation. The combined names are sums of these,
  // so FreezePosition is 1 + 2 = 3.
  static const std::pair<const char*, int> names[] = {
      {"None", 0},           {"FreezePositionX", 1}, {"FreezePositionY", 2},
      {"FreezePosition", 3}, {"FreezeRotation", 4},  {"FreezeAll", 7}};
  auto one = [&](const nlohmann::json& v) -> int {
    // Bits above the three known ones are dropped, so 12 reads as 4.
    if (v.is_number_integer()) return v.get<int>() & 7;
    if (v.is_string()) {
      auto s = v.get<std::string>();
      for (auto& [n, bits] : names)
        if (s == n) return bits;
      ctx.Fail("field \"" + field + "\": unknown constraint \"" + s + "\"");
    }
    ctx.Fail("field \"" + field + "\": expected a constraint name, number or list of names");
  };
  // A list is joined bit by bit: ["FreezePositionX", "FreezeRotation"] gives 1 | 4 = 5. An empty
  // list gives 0, the same as None.
  int bits = 0;
  if (j.is_array())
    for (auto& v : j) bits |= one(v);
  else
    bits = one(j);
  out = RigidbodyConstraints2D(bits);
}

// Accepts [min, max] or an object with both keys. An array of another length falls through to
// at(), which throws. The order of the two values is not checked here; LimitsRad sorts them later.
void from_json(const nlohmann::json& j, JointAngleLimits2D& l) {
  if (j.is_array() && j.size() == 2) {
    l.min = j[0].get<float>();
    l.max = j[1].get<float>();
    return;
  }
  l.min = j.at("min").get<float>();
  l.max = j.at("max").get<float>();
}

// A missing key keeps the value already in m, so a partial object overrides only what it names.
void from_json(const nlohmann::json& j, JointMotor2D& m) {
  m.motorSpeed = j.value("motorSpeed", m.motorSpeed);
  m.maxMotorTorque = j.value("maxMotorTorque", m.maxMotorTorque);
}

// ---------------------------------------------------------------- Rigidbody2D

namespace {
// Gives the Box2D body with its configuration applied, or null when there is no world, state or
// body. Callers must handle null, which is why the getters below have fallbacks and the setters
// may do nothing.
b2Body* Live(physics::BodyState* s) {
  World* w = World::Get();
  if (!w || !s || !s->body) return nullptr;
  w->ApplyConfig(*s);
  return s->body;
}
// Must run before SetTransform, because it saves the transform the body is about to leave. Only
// the first jump is saved while moved is set: going from x = 0 to 5 and then to 9 keeps 0 in
// prevXf.
void NoteTeleport(BodyState& s) {
  if (!s.moved) {
    s.moved = true;
    s.prevXf = s.body->GetTransform();
  }
  // Once the mode is -1, further teleports skip this branch and do not signal again.
  if (s.freezeMode > 0) {
    s.freezeMode = -1;
    SettingsChanged();
  }
}
}  // namespace

// The epoch is bumped after the body is destroyed so that colliders stop trusting a cached body:
// attachedRigidbody follows its cached pointer only while the epochs match.
Rigidbody2D::~Rigidbody2D() {
  SettingsChanged();
  // The world owns the body state; without a world there is none left.
  if (World* w = World::Get()) {
    w->DestroyBody(*this);
    w->BumpRigidbodyEpoch();
  }
}

void Rigidbody2D::OnEnable() {
  SettingsChanged();
  if (World* w = World::Get()) w->CreateBody(*this);
}
void Rigidbody2D::OnDisable() {
  SettingsChanged();
  if (World* w = World::Get()) w->DestroyBody(*this);
}

b2Body* Rigidbody2D::body() const { return Live(state_.v); }

Vector2 Rigidbody2D::velocity() const {
  b2Body* b = Live(state_.v);
  return b ? FromB2(b->GetLinearVelocity()) : Vector2(0, 0);
}
// Without a live body the value is dropped, not stored for later.
void Rigidbody2D::SetVelocity(const Vector2& v) {
  if (b2Body* b = Live(state_.v)) b->SetLinearVelocity(ToB2(v));
}
// Box2D works in radians and this class in degrees, so a body turning at pi radians per second
// reads as 180.
float Rigidbody2D::angularVelocity() const {
  b2Body* b = Live(state_.v);
  return b ? b->GetAngularVelocity() * kRad2Deg : 0.f;
}
void Rigidbody2D::SetAngularVelocity(float d) {
  if (b2Body* b = Live(state_.v)) b->SetAngularVelocity(d * kDeg2Rad);
}
Vector2 Rigidbody2D::position() const {
  b2Body* b = Live(state_.v);
  if (!b) {
    Vector3 p = transform().position();
    return {p.x, p.y};
  }
  return FromB2(b->GetPosition());
}
// Without a body the transform is written directly and keeps its z. With one, the old transform is
// noted first, then the body jumps with its angle unchanged. Box2D's SetTransform does not wake a
// sleeping body, hence the explicit SetAwake.
void Rigidbody2D::SetPosition(const Vector2& p) {
  b2Body* b = Live(state_.v);
  if (!b) {
    Vector3 cur = transform().position();
    transform().SetPosition({p.x, p.y, cur.z});
    return;
  }
  NoteTeleport(*state_.v);
  b->SetTransform(ToB2(p), b->GetAngle());
  b->SetAwake(true);
}
// The body's angle is not wrapped, so after SetRotation(720) this returns about 720 rather than 0.
float Rigidbody2D::rotation() const {
  b2Body* b = Live(state_.v);
  return b ? b->GetAngle() * kRad2Deg : transform().eulerAngles().z;
}
// Works like SetPosition, but the path without a body also sets the x and y Euler angles to zero.
void Rigidbody2D::SetRotation(float deg) {
  b2Body* b = Live(state_.v);
  if (!b) {
    transform().SetEulerAngles({0, 0, deg});
    return;
  }
  NoteTeleport(*state_.v);
  b->SetTransform(b->GetPosition(), deg * kDeg2Rad);
  b->SetAwake(true);
}
Vector2 Rigidbody2D::worldCenterOfMass() const {
  b2Body* b = Live(state_.v);
  return b ? FromB2(b->GetWorldCenter()) : position();
}

// Records a target instead of moving now. The body is queued only when neither flag is set, so the
// test must come before the flag is raised. MovePosition to (1, 0), then to (2, 0), then
// MoveRotation(90) makes one queue entry with target (2, 0) and angle pi / 2.
void Rigidbody2D::MovePosition(const Vector2& target) {
  World* w = World::Get();
  if (!w || !state_.v) return;
  if (!move_.v.pos && !move_.v.rot) w->QueueMove(*this);
  move_.v.pos = true;
  move_.v.target = target;
}
// Shares the queue entry and flags with MovePosition; the angle is stored in radians.
void Rigidbody2D::MoveRotation(float deg) {
  World* w = World::Get();
  if (!w || !state_.v) return;
  if (!move_.v.pos && !move_.v.rot) w->QueueMove(*this);
  move_.v.rot = true;
  move_.v.angle = deg * kDeg2Rad;
}

// An impulse changes velocity at once: 10 on a mass of 2 adds 5 units per second. Any other mode
// is applied as a force, which acts over the step. The true argument wakes a sleeping body.
void Rigidbody2D::AddForce(const Vector2& f, ForceMode2D mode) {
  b2Body* b = Live(state_.v);
  if (!b) return;
  if (mode == ForceMode2D::Impulse)
    b->ApplyLinearImpulseToCenter(ToB2(f), true);
  else
    b->ApplyForceToCenter(ToB2(f), true);
}
// The point p is in world coordinates; a push that does not pass through the centre of mass also
// turns the body.
void Rigidbody2D::AddForceAtPosition(const Vector2& f, const Vector2& p, ForceMode2D mode) {
  b2Body* b = Live(state_.v);
  if (!b) return;
  if (mode == ForceMode2D::Impulse)
    b->ApplyLinearImpulse(ToB2(f), ToB2(p), true);
  else
    b->ApplyForce(ToB2(f), ToB2(p), true);
}
// The torque goes to Box2D as given, with no conversion from degrees, unlike the angular velocity
// calls.
void Rigidbody2D::AddTorque(float t, ForceMode2D mode) {
  b2Body* b = Live(state_.v);
  if (!b) return;
  if (mode == ForceMode2D::Impulse)
    b->ApplyAngularImpulse(t, true);
  else
    b->ApplyTorque(t, true);
}

bool Rigidbody2D::IsAwake() const {
  b2Body* b = Live(state_.v);
  return b && b->IsAwake();
}
void Rigidbody2D::Sleep() {
  if (b2Body* b = Live(state_.v)) b->SetAwake(false);
}
void Rigidbody2D::WakeUp() {
  if (b2Body* b = Live(state_.v)) b->SetAwake(true);
}

// The state is tested again after Sync because Sync may change it; if it has gone, the empty list
// is returned.
std::vector<Collider2D*> Rigidbody2D::GetAttachedColliders() const {
  std::vector<Collider2D*> out;
  World* w = World::Get();
  if (!w || !state_.v) return out;
  w->Sync();
  return state_.v ? w->CollidersOn(*state_.v) : out;
}

// ---------------------------------------------------------------- Collision2D

GameObject& Collision2D::gameObject() const { return collider->gameObject(); }
Transform& Collision2D::transform() const { return collider->transform(); }

// ---------------------------------------------------------------- Collider2D

Collider2D::AttachHolder::AttachHolder() : p(std::make_unique<Attach>()) {}
// A copy starts with an empty Attach of its own, so a copied collider never shares fixtures or its
// listed state with the source.
Collider2D::AttachHolder::AttachHolder(const AttachHolder&) : p(std::make_unique<Attach>()) {}
Collider2D::AttachHolder::~AttachHolder() = default;

// Only a collider still listed is removed here.
Collider2D::~Collider2D() {
  SettingsChanged();
  if (at_.p && at_.p->listed)
    if (World* w = World::Get()) w->RemoveCollider(*this);
}

void Collider2D::OnEnable() {
  SettingsChanged();
  if (World* w = World::Get()) w->AddCollider(*this);
}
void Collider2D::OnDisable() {
  SettingsChanged();
  if (World* w = World::Get()) w->RemoveCollider(*this);
}

// Uses the cached body while its epoch is current. Otherwise it walks from this object up through
// its parents and takes the first active, enabled Rigidbody2D, so the nearest one wins.
Rigidbody2D* Collider2D::attachedRigidbody() const {
  World* w = World::Get();
  const Attach& a = *at_.p;
  if (w && a.body && a.rbEpoch == w->rigidbodyEpoch()) return a.body->rb;
  // Not attached yet: the body it will join.
  for (const GameObject* o = &gameObject(); o; o = o->parentObject())
    if (auto* rb = o->GetComponent<Rigidbody2D>(); rb && rb->isActiveAndEnabled()) return rb;
  return nullptr;
}

// Sync runs first so the fixtures match the current components. Edge fixtures have no inside in
// Box2D and never contain a point.
bool Collider2D::OverlapPoint(const Vector2& p) const {
  World* w = World::Get();
  if (!w) return false;
  w->Sync();
  for (b2Fixture* f : at_.p->fixtures)
    if (f->TestPoint(ToB2(p))) return true;
  return false;
}

// Looks up the solid pair and then the trigger pair. Any one of the three marks on a found pair
// counts as touching.
bool Collider2D::IsTouching(const Collider2D& other) const {
  World* w = World::Get();
  if (!w) return false;
  for (bool trig : {false, true})
    if (auto* p = w->FindPair(*this, other, trig); p && (p->was || p->count > 0 || p->manual)) return true;
  return false;
}

Bounds2D Collider2D::bounds() const {
  Bounds2D out;
  World* w = World::Get();
  if (w) w->Sync();
  // Tells the first box from the later ones. Combining with the zeroed box instead would pull in
  // the world origin: a shape spanning 3 to 4 would report 0 to 4.
  bool any = false;
  b2AABB box;
  box.lowerBound.SetZero();
  box.upperBound.SetZero();
  for (b2Fixture* f : at_.p->fixtures)
    for (int i = 0; i < f->GetShape()->GetChildCount(); ++i) {
      b2AABB b;
      f->GetShape()->ComputeAABB(&b, f->GetBody()->GetTransform(), i);
      if (any)
        box.Combine(b);
      else
        box = b;
      any = true;
    }
  // With no fixtures the result is a box of zero size at the object's position.
  if (!any) {
    Vector3 p = transform().position();
    out.min = out.max = {p.x, p.y};
    return out;
  }
  out.min = FromB2(box.lowerBound);
  out.max = FromB2(box.upperBound);
  return out;
}

// Does not call Sync, so it counts the fixtures attached at this moment.
int Collider2D::shapeCount() const { return int(at_.p->fixtures.size()); }

// ---------------------------------------------------------------- shapes

namespace {
// Takes half extents and lists the corners counter-clockwise from the lower left.
Collider2D::LocalShape Box(float hx, float hy, Vector2 c = {0, 0}) {
  Collider2D::LocalShape s;
  s.kind = Collider2D::LocalShape::Polygon;
  s.points = {c + Vector2(-hx, -hy), c + Vector2(hx, -hy), c + Vector2(hx, hy), c + Vector2(-hx, hy)};
  return s;
}
Collider2D::LocalShape Circle(float r, Vector2 c = {0, 0}) {
  Collider2D::LocalShape s;
  s.kind = Collider2D::LocalShape::Circle;
  s.center = c;
  s.radius = r;
  return s;
}

// Twice the signed area of the triangle o, a, b: positive for a left turn, negative for a right
// turn, zero when in line. (0, 0), (1, 0), (0, 1) gives 1.
float Cross2(const Vector2& o, const Vector2& a, const Vector2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Needs a, b, c in counter-clockwise order. Points on an edge count as inside.
bool InTriangle(const Vector2& p, const Vector2& a, const Vector2& b, const Vector2& c) {
  return Cross2(a, b, p) >= 0 && Cross2(b, c, p) >= 0 && Cross2(c, a, p) >= 0;
}

// Convex pieces of one outline: itself when convex and small enough,
// else triangles by ear clipping.
void Decompose(std::vector<Vector2> pts, std::vector<Collider2D::LocalShape>& out) {
  // Repeated neighbours, and a last point that repeats the first, would make edges of zero length
  // and upset the turn tests below.
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  while (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
  size_t n = pts.size();
  if (n < 3) return;
  // The sum is twice the signed area. The square (0, 0), (0, 1), (1, 1), (1, 0) gives -2, so it is
  // clockwise and gets reversed; the tests below assume counter-clockwise order.
  float area = 0;
  for (size_t i = 0; i < n; ++i) area += Cross2({0, 0}, pts[i], pts[(i + 1) % n]);
  if (area < 0) std::reverse(pts.begin(), pts.end());
  // Only a right turn breaks convexity; points in line with their neighbours are allowed.
  bool convex = true;
  for (size_t i = 0; i < n && convex; ++i)
    if (Cross2(pts[i], pts[(i + 1) % n], pts[(i + 2) % n]) < 0) convex = false;
  if (convex && n <= size_t(b2_maxPolygonVertices)) {
    Collider2D::LocalShape s;
    s.points = pts;
    out.push_back(std::move(s));
    return;
  }
  // Each pass cuts off one ear, a corner whose triangle holds no other vertex, and so removes one
  // point. A simple outline of n points gives n - 2 triangles when every cut succeeds, so an L
  // shape with 6 corners gives 4.
  std::vector<Vector2> v = pts;
  size_t guard = 0;
  while (v.size() > 3 && guard++ < 10000) {
    bool clipped = false;
    for (size_t i = 0; i < v.size(); ++i) {
      const Vector2& a = v[(i + v.size() - 1) % v.size()];
      const Vector2& b = v[i];
      const Vector2& c = v[(i + 1) % v.size()];
      // Inward and straight corners cannot be ears.
      if (Cross2(a, b, c) <= 0) continue;
      bool ear = true;
      for (size_t k = 0; k < v.size() && ear; ++k) {
        const Vector2& p = v[k];
        // Compares addresses, not values, to skip just the three corners under test.
        if (&p == &a || &p == &b || &p == &c) continue;
        if (InTriangle(p, a, b, c)) ear = false;
      }
      if (!ear) continue;
      Collider2D::LocalShape s;
      // The points must be copied before the erase below, since a, b and c refer into v. The break
      // is needed for the same reason, and the next pass starts again from the first corner.
      s.points = {a, b, c};
      out.push_back(std::move(s));
      v.erase(v.begin() + long(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // not a simple outline; keep what was found
  }
  // The three points left over are the last triangle. If clipping stopped early, more than three
  // remain and nothing is added for them.
  if (v.size() == 3) {
    Collider2D::LocalShape s;
    s.points = v;
    out.push_back(std::move(s));
  }
}
}  // namespace

// Negative sizes act as positive, and each half extent is at least 5e-4, so a size of zero still
// gives a box 0.001 across instead of one without area.
void BoxCollider2D::BuildShapes(std::vector<LocalShape>& out) const {
  out.push_back(Box(std::max(std::fabs(size->x) * 0.5f, 5e-4f), std::max(std::fabs(size->y) * 0.5f, 5e-4f)));
}

void CircleCollider2D::BuildShapes(std::vector<LocalShape>& out) const { out.push_back(Circle(std::fabs(radius))); }

// Built from a box and two end circles. A vertical size of (1, 2) gives r = 0.5 and straight =
// 0.5: a box 1 by 1 with circles centred at y = 0.5 and -0.5, which is 2 tall in all.
void CapsuleCollider2D::BuildShapes(std::vector<LocalShape>& out) const {
  bool vertical = direction == CapsuleDirection2D::Vertical;
  float across = std::fabs(vertical ? size->x : size->y), along = std::fabs(vertical ? size->y : size->x);
  float r = across * 0.5f;
  float straight = along * 0.5f - r;  // half the length of the middle part
  // When the length does not exceed the width there is no middle part, and the width alone sets
  // the circle: a vertical size of (2, 1) becomes a circle of radius 1.
  if (straight <= 1e-4f) {
    out.push_back(Circle(r));
    return;
  }
  Vector2 axis = vertical ? Vector2(0, 1) : Vector2(1, 0);
  out.push_back(vertical ? Box(std::max(r, 5e-4f), straight) : Box(straight, std::max(r, 5e-4f)));
  out.push_back(Circle(r, axis * straight));
  out.push_back(Circle(r, -axis * straight));
}

// The default outline is a regular pentagon of radius 0.5, starting at the top and going
// counter-clockwise in steps of 72 degrees.
PolygonCollider2D::PolygonCollider2D() {
  for (int i = 0; i < 5; ++i) {
    float a = 3.14159265f * 0.5f + float(i) * 2 * 3.14159265f / 5;
    points.push_back({0.5f * std::cos(a), 0.5f * std::sin(a)});
  }
}
void PolygonCollider2D::BuildShapes(std::vector<LocalShape>& out) const { Decompose(points, out); }

EdgeCollider2D::EdgeCollider2D() { points = {{-0.5f, 0}, {0.5f, 0}}; }
// Gives one edge per neighbouring pair and does not close the chain: 4 points make 3 edges.
// Writing i + 1 < size, not i < size - 1, keeps an empty list from wrapping the unsigned count.
void EdgeCollider2D::BuildShapes(std::vector<LocalShape>& out) const {
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    LocalShape s;
    s.kind = LocalShape::Edge;
    s.points = {points[i], points[i + 1]};
    out.push_back(std::move(s));
  }
}

// ---------------------------------------------------------------- joints

Joint2D::~Joint2D() {
  SettingsChanged();
  if (held_.listed)
    if (World* w = World::Get()) w->RemoveJoint(*this);
}
void Joint2D::OnEnable() {
  SettingsChanged();
  if (World* w = World::Get()) w->AddJoint(*this);
}
void Joint2D::OnDisable() {
  SettingsChanged();
  if (World* w = World::Get()) w->RemoveJoint(*this);
}
// Syncs before reading held_, since Sync may replace the joint. The result can be null.
b2Joint* Joint2D::joint() const {
  if (World* w = World::Get(); w && held_.listed) w->Sync();
  return held_.joint;
}

// Fills out with the own anchor's x and y, then the connected one's, each in its body's frame.
// Both bodies need a BodyState in their user data.
void AnchoredJoint2D::ResolveAnchors(physics::World&, b2Body* own, b2Body* other, float out[4]) {
  BodyState* so = StateOf(own);
  BodyState* sc = StateOf(other);
  b2Vec2 la = so->shape.Apply(anchor);
  b2Vec2 lb;
  // Puts the connected anchor at the same world point as the own anchor, so the joint starts
  // without stretch. With unrotated bodies at (2, 0) and (5, 0), plain shape maps and anchor (1,
  // 0), the shared point is (3, 0) and lb is (-2, 0). The connectedAnchor field is overwritten to
  // match.
  if (autoConfigureConnectedAnchor) {
    lb = other->GetLocalPoint(own->GetWorldPoint(la));
    connectedAnchor = Unmap(sc->shape, lb);
  } else {
    lb = sc->shape.Apply(connectedAnchor);
  }
  out[0] = la.x;
  out[1] = la.y;
  out[2] = lb.x;
  out[3] = lb.y;
}

namespace {
// Sorts the limits because Box2D requires lower <= upper; min 90 with max -90 becomes -pi / 2 to
// pi / 2.
void LimitsRad(const JointAngleLimits2D& l, float& lo, float& hi) {
  lo = std::min(l.min, l.max) * kDeg2Rad;
  hi = std::max(l.min, l.max) * kDeg2Rad;
}
}  // namespace

// The connected body is A and the own body is B, so an[2] and an[3] belong to A. Box2D measures B
// against A, which makes the angle and motor speed those of the own body relative to the other.
b2Joint* HingeJoint2D::Create(physics::World& w, b2Body* own, b2Body* other) {
  float an[4];
  ResolveAnchors(w, own, other, an);
  b2RevoluteJointDef d;
  d.bodyA = other;
  d.bodyB = own;
  d.localAnchorA.Set(an[2], an[3]);
  d.localAnchorB.Set(an[0], an[1]);
  // Makes the present pose the zero angle: with own at 30 degrees and other at 10, the reference
  // is 20 and jointAngle starts at 0. Creating the joint again sets a new zero.
  d.referenceAngle = own->GetAngle() - other->GetAngle();
  d.enableLimit = useLimits;
  LimitsRad(limits, d.lowerAngle, d.upperAngle);
  d.enableMotor = useMotor;
  d.motorSpeed = motor->motorSpeed * kDeg2Rad;
  d.maxMotorTorque = std::max(0.f, motor->maxMotorTorque);
  d.collideConnected = enableCollision;
  return w.CreateJoint(d);
}
// Returns 2 for a change ApplyInPlace cannot make, 1 for one it can, and 0 for none. Anchors are
// fixed when a Box2D joint is created, so they rank as 2.
int HingeJoint2D::Changed() const {
  if (AnchorsChanged()) return 2;
  if (useLimits != seenLimits_ || useMotor != seenMotor_ || !(limits == seenL_) || !(motor == seenM_)) return 1;
  return 0;
}
void HingeJoint2D::ApplyInPlace(b2Joint* j) {
  auto* r = static_cast<b2RevoluteJoint*>(j);
  float lo, hi;
  LimitsRad(limits, lo, hi);
  r->SetLimits(lo, hi);
  r->EnableLimit(useLimits);
  r->SetMotorSpeed(motor->motorSpeed * kDeg2Rad);
  r->SetMaxMotorTorque(std::max(0.f, motor->maxMotorTorque));
  r->EnableMotor(useMotor);
}
// Must store every field that Changed compares; a field left out would keep reporting a change.
void HingeJoint2D::Remember() {
  RememberAnchors();
  seenLimits_ = useLimits;
  seenMotor_ = useMotor;
  seenL_ = limits;
  seenM_ = motor;
}
// This and the two getters below go through joint(), so they may trigger a Sync, and they return 0
// when there is no joint.
float HingeJoint2D::jointAngle() const {
  auto* r = static_cast<b2RevoluteJoint*>(joint());
  return r ? r->GetJointAngle() * kRad2Deg : 0.f;
}
float HingeJoint2D::jointSpeed() const {
  auto* r = static_cast<b2RevoluteJoint*>(joint());
  return r ? r->GetJointSpeed() * kRad2Deg : 0.f;
}
float HingeJoint2D::referenceAngle() const {
  auto* r = static_cast<b2RevoluteJoint*>(joint());
  return r ? r->GetReferenceAngle() * kRad2Deg : 0.f;
}

namespace {
// The order matters because Box2D keeps the maximum at or above the current minimum. Shortening a
// rod from 5 to 2 with the minimum still at 5 would leave the maximum at 5, so the minimum is
// dropped first and raised last.
void SetRodLengths(b2DistanceJoint* d, float length, bool maxOnly) {
  d->SetLength(length);
  d->SetMinLength(0);
  d->SetMaxLength(length);
  d->SetMinLength(maxOnly ? 0 : length);
}
// Expects the array as ResolveAnchors fills it: own anchor first, then the connected one.
float MeasureDistance(b2Body* own, b2Body* other, const float an[4]) {
  return b2Distance(own->GetWorldPoint(b2Vec2(an[0], an[1])), other->GetWorldPoint(b2Vec2(an[2], an[3])));
}
}  // namespace

b2Joint* DistanceJoint2D::Create(physics::World& w, b2Body* own, b2Body* other) {
  float an[4];
  ResolveAnchors(w, own, other, an);
  // The measured length is written back to the field, so it replaces a configured distance each
  // time the joint is created.
  if (autoConfigureDistance) distance = MeasureDistance(own, other, an);
  // Keeps the length above zero even for anchors that coincide or a negative distance.
  float len = std::max(distance.get(), b2_linearSlop);
  b2DistanceJointDef d;
  d.bodyA = other;
  d.bodyB = own;
  d.localAnchorA.Set(an[2], an[3]);
  d.localAnchorB.Set(an[0], an[1]);
  d.length = len;
  // A minimum of 0 acts like a rope, letting the bodies come closer but not move further apart.
  // Equal limits make a rigid rod.
  d.minLength = maxDistanceOnly ? 0 : len;
  d.maxLength = len;
  d.collideConnected = enableCollision;
  return w.CreateJoint(d);
}
// Switching autoConfigureDistance needs a new joint because the measuring happens only in Create.
int DistanceJoint2D::Changed() const {
  if (AnchorsChanged() || autoConfigureDistance != seenAutoD_) return 2;
  if (distance != seenDistance_ || maxDistanceOnly != seenMax_) return 1;
  return 0;
}
void DistanceJoint2D::ApplyInPlace(b2Joint* j) {
  SetRodLengths(static_cast<b2DistanceJoint*>(j), std::max(distance.get(), b2_linearSlop), maxDistanceOnly);
}
// Create may write distance and connectedAnchor itself, so copies taken before it would make its
// own writes look like edits.
void DistanceJoint2D::Remember() {
  RememberAnchors();
  seenDistance_ = distance;
  seenAutoD_ = autoConfigureDistance;
  seenMax_ = maxDistanceOnly;
}

b2Joint* SpringJoint2D::Create(physics::World& w, b2Body* own, b2Body* other) {
  float an[4];
  ResolveAnchors(w, own, other, an);
  if (autoConfigureDistance) distance = MeasureDistance(own, other, an);
  float len = std::max(distance.get(), b2_linearSlop);
  b2DistanceJointDef d;
  d.bodyA = other;
  d.bodyB = own;
  d.localAnchorA.Set(an[2], an[3]);
  d.localAnchorB.Set(an[0], an[1]);
  d.length = len;
  // With a positive frequency the length limits are opened wide so that only the spring acts;
  // otherwise the joint is a rigid rod.
  if (frequency > 0) {
    d.minLength = 0;
    d.maxLength = FLT_MAX;
    // Stiffness depends on the masses of both bodies as well as the frequency. For an effective
    // mass of 1, a frequency of 1 and a damping ratio of 1 give a stiffness of about 39.5 and
    // damping of about 12.6.
    b2LinearStiffness(d.stiffness, d.damping, frequency, std::max(0.f, dampingRatio.get()), other, own);
  } else {
    d.minLength = d.maxLength = len;
  }
  d.collideConnected = enableCollision;
  return w.CreateJoint(d);
}
// Crossing between spring and rod returns 2, since ApplyInPlace does not reopen the length limits.
// A frequency going from 2 to 3 returns 1; from 0 to 2 returns 2.
int SpringJoint2D::Changed() const {
  if (AnchorsChanged() || autoConfigureDistance != seenAutoD_ || (frequency > 0) != (seenF_ > 0)) return 2;
  if (distance != seenDistance_ || frequency != seenF_ || dampingRatio != seenD_) return 1;
  return 0;
}
// Stiffness and damping are worked out again from the bodies' present masses, so they must be set
// together.
void SpringJoint2D::ApplyInPlace(b2Joint* j) {
  auto* d = static_cast<b2DistanceJoint*>(j);
  float len = std::max(distance.get(), b2_linearSlop);
  if (frequency > 0) {
    d->SetLength(len);
    float k, c;
    b2LinearStiffness(k, c, frequency, std::max(0.f, dampingRatio.get()), d->GetBodyA(), d->GetBodyB());
    d->SetStiffness(k);
    d->SetDamping(c);
  } else {
    SetRodLengths(d, len, false);
  }
}
void SpringJoint2D::Remember() {
  RememberAnchors();
  seenDistance_ = distance;
  seenAutoD_ = autoConfigureDistance;
  seenF_ = frequency;
  seenD_ = dampingRatio;
}

// ---------------------------------------------------------------- registration

NEST_COMPONENT(Rigidbody2D, Component) {
  // Each name is paired with its member by hand, so a new field needs its own line here.
  t.Field("bodyType", &Rigidbody2D::bodyType);
  t.Field("mass", &Rigidbody2D::mass);
  t.Field("gravityScale", &Rigidbody2D::gravityScale);
  t.Field("linearDrag", &Rigidbody2D::linearDrag);
  t.Field("angularDrag", &Rigidbody2D::angularDrag);
  t.Field("constraints", &Rigidbody2D::constraints);
  t.Field("collisionDetectionMode", &Rigidbody2D::collisionDetectionMode);
  t.Field("simulated", &Rigidbody2D::simulated);
  t.Op("WakeUp", &Rigidbody2D::WakeUp);
  t.Op("Sleep", &Rigidbody2D::Sleep);
}

// The second macro argument names the base type, and derived components list only the fields they
// add.
NEST_COMPONENT(Collider2D, Behaviour) {
  t.Field("isTrigger", &Collider2D::isTrigger);
  t.Field("offset", &Collider2D::offset);
  t.Field("friction", &Collider2D::friction);
  t.Field("bounciness", &Collider2D::bounciness);
  t.Field("sharedMaterial", &Collider2D::sharedMaterial);
}
NEST_COMPONENT(BoxCollider2D, Collider2D) { t.Field("size", &BoxCollider2D::size); }
NEST_COMPONENT(CircleCollider2D, Collider2D) { t.Field("radius", &CircleCollider2D::radius); }
NEST_COMPONENT(CapsuleCollider2D, Collider2D) {
  t.Field("size", &CapsuleCollider2D::size);
  t.Field("direction", &CapsuleCollider2D::direction);
}
NEST_COMPONENT(PolygonCollider2D, Collider2D) { t.Field("points", &PolygonCollider2D::points); }
NEST_COMPONENT(EdgeCollider2D, Collider2D) { t.Field("points", &EdgeCollider2D::points); }

NEST_COMPONENT(Joint2D, Behaviour) {
  t.Field("connectedBody", &Joint2D::connectedBody);
  t.Field("enableCollision", &Joint2D::enableCollision);
}
NEST_COMPONENT(AnchoredJoint2D, Joint2D) {
  t.Field("anchor", &AnchoredJoint2D::anchor);
  t.Field("connectedAnchor", &AnchoredJoint2D::connectedAnchor);
  t.Field("autoConfigureConnectedAnchor", &AnchoredJoint2D::autoConfigureConnectedAnchor);
}
NEST_COMPONENT(HingeJoint2D, AnchoredJoint2D) {
  t.Field("useLimits", &HingeJoint2D::useLimits);
  t.Field("limits", &HingeJoint2D::limits);
  t.Field("useMotor", &HingeJoint2D::useMotor);
  t.Field("motor", &HingeJoint2D::motor);
}
NEST_COMPONENT(DistanceJoint2D, AnchoredJoint2D) {
  t.Field("distance", &DistanceJoint2D::distance);
  t.Field("autoConfigureDistance", &DistanceJoint2D::autoConfigureDistance);
  t.Field("maxDistanceOnly", &DistanceJoint2D::maxDistanceOnly);
}
NEST_COMPONENT(SpringJoint2D, AnchoredJoint2D) {
  t.Field("distance", &SpringJoint2D::distance);
  t.Field("autoConfigureDistance", &SpringJoint2D::autoConfigureDistance);
  t.Field("frequency", &SpringJoint2D::frequency);
  t.Field("dampingRatio", &SpringJoint2D::dampingRatio);
}

}  // namespace nest
