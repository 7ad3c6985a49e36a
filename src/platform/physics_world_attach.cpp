// Attachment: which body a collider's fixtures sit on, the fixtures built
// from its shapes, and the Box2D joint a Joint2D holds.
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/physics_world.h"
#include "platform/physics_world_detail.h"

namespace nest::physics {

namespace {
// Colliders and joints sit in dense lists; each remembers its slot (through
// `slot`), so a removal moves the last one into the gap.
template <class T, class Slot>
void ListAdd(std::vector<T*>& list, T& item, Slot slot) {
  auto& s = slot(item);
  // Adding twice is harmless: an item already in the list keeps its slot.
  if (s.listed) return;
  s.listed = true;
  s.index = int(list.size());
  // The world's epoch starts at 1 and only counts up, so -1 matches no epoch and the next sync has
  // to look the bodies up.
  s.rbEpoch = -1;
  list.push_back(&item);
}

template <class T, class Slot>
void ListRemove(std::vector<T*>& list, T& item, Slot slot) {
  auto& s = slot(item);
  // The slot is believed only if the list really holds this item there; otherwise the list is left
  // alone and just the flags are reset.
  if (s.index >= 0 && size_t(s.index) < list.size() && list[size_t(s.index)] == &item) {
    list[size_t(s.index)] = list.back();
    // When the item is itself the last entry, this writes its own index, which the reset below
    // then clears. That reset must therefore stay after the move.
    slot(*list[size_t(s.index)]).index = s.index;
    list.pop_back();
  }
  s.listed = false;
  s.index = -1;
}
}  // namespace

// ---------------------------------------------------------------- colliders

void World::AddCollider(Collider2D& c) {
  ListAdd(
      colliders_, c, [](Collider2D & x) -> auto& { return *x.at_.p; });
}

void World::RemoveCollider(Collider2D& c) {
  if (!c.at_.p->listed) return;
  // The fixtures carry the collider's address as user data, so they have to go before the collider
  // leaves the list.
  DetachCollider(c);
  ListRemove(
      colliders_, c, [](Collider2D & x) -> auto& { return *x.at_.p; });
}

void World::DetachCollider(Collider2D& c) {
  auto& a = *c.at_.p;
  // Box2D fixtures can only be destroyed through a live b2Body; without one, just the links are
  // dropped.
  if (a.body && a.body->body) {
    for (b2Fixture* f : a.fixtures) a.body->body->DestroyFixture(f);
    if (a.body->rb) a.body->massDirty = true;
    SettingsChanged();
  }
  a.fixtures.clear();
  a.body = nullptr;
  a.built = false;
  if (a.own) {
    // The collider's own links are cleared before the release, so it never points at a state being
    // freed.
    BodyState* own = a.own;
    a.own = nullptr;
    ReleaseBody(own);
  }
}

namespace detail {
// The objects above the collider, by instance id, as far as we track them.
bool AncestorsChanged(const Collider2D& c, const Collider2D::Attach& a) {
  int d = 0;
  for (const GameObject* p = c.gameObject().parentObject(); p; p = p->parentObject(), ++d) {
    if (d >= int(a.ancestors.size())) return false;  // deeper than we track
    if (d >= a.depth || a.ancestors[size_t(d)] != p->GetInstanceID()) return true;
  }
  // Catches a hierarchy that got shorter: with ids 7, 9 recorded and only 7 above now, the loop
  // ends at d = 1 against a depth of 2, which counts as changed.
  return d != std::min(a.depth, int(a.ancestors.size()));
}
}  // namespace detail

namespace {
void RecordAncestors(const Collider2D& c, Collider2D::Attach& a) {
  int d = 0;
  for (const GameObject* p = c.gameObject().parentObject(); p && d < int(a.ancestors.size()); p = p->parentObject())
    a.ancestors[size_t(d++)] = p->GetInstanceID();
  a.depth = d;
}

struct ShapeMaker {
  b2PolygonShape poly;
  b2CircleShape circle;
  b2EdgeShape edge;
};

// Twice the signed area of triangle o, a, b, positive for a counter-clockwise turn: (0,0), (1,0),
// (0,1) gives 1. Zero means the three are in line.
float Cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The world is a few dozen units across. A shape far past that (a slip in a
// template's scale or size) overflows Box2D's hull and mass sums, which
// assert and end the game.
constexpr float kMaxShapeExtent = 1e4f;
// A NaN coordinate fails both comparisons and so counts as out of range.
bool InShapeRange(b2Vec2 p) { return std::fabs(p.x) <= kMaxShapeExtent && std::fabs(p.y) <= kMaxShapeExtent; }

// A polygon Box2D accepts: at least three hull points, apart from each
// other, with some area.
bool ValidHull(const b2Vec2* pts, int n) {
  // Builds the convex hull by sweeping the sorted points left to right for the lower side, then
  // back for the upper. Popping on a cross product <= 0 drops repeated points and points in line,
  // so three points on one line end with k = 2 and are refused.
  if (n < 3 || n > b2_maxPolygonVertices) return false;
  std::vector<b2Vec2> p(pts, pts + n);
  std::sort(p.begin(), p.end(), [](auto& u, auto& v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
  std::vector<b2Vec2> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // t keeps the upper sweep from popping points of the finished lower side.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The upper sweep ends on the point the lower one began with; the duplicate is dropped.
  if (k > 0) --k;
  if (k < 3) return false;
  // Sums a fan of triangles from h[0]; each Cross is twice an area, hence the half in the test.
  float area = 0;
  for (size_t i = 0; i < k; ++i) area += Cross(h[0], h[i], h[(i + 1) % k]);
  if (area * 0.5f < 1e-7f) return false;
  for (size_t i = 0; i < k; ++i)
    if (b2DistanceSquared(h[i], h[(i + 1) % k]) < 0.25f * b2_linearSlop * b2_linearSlop) return false;
  return true;
}

// The collider's frame in its body's frame.
Affine2 FrameInBody(const Collider2D& c, const BodyState& s) {
  if (s.tr == &c.transform()) return s.shape;
  // A collider on a child of the body's object.
  Affine2 rel;
  // Columns 0 and 1 of the world matrix are the images of the collider's x and y axes, column 3
  // its origin. All are turned back by the body's angle: with the body at (2,0) turned 90 degrees
  // and the collider at (2,3), d is (0,3) and t becomes (3,0).
  glm::mat4 w = c.transform().localToWorldMatrix();
  float cs = std::cos(s.angle), sn = std::sin(s.angle);
  Vector2 x(w[0][0], w[0][1]), y(w[1][0], w[1][1]);
  b2Vec2 d(w[3][0] - s.pos.x, w[3][1] - s.pos.y);
  rel.a = cs * x.x + sn * x.y;
  rel.b = cs * y.x + sn * y.y;
  rel.c = -sn * x.x + cs * x.y;
  rel.d = -sn * y.x + cs * y.y;
  rel.t.Set(cs * d.x + sn * d.y, -sn * d.x + cs * d.y);
  return rel;
}

// Fixtures for the collider's shapes, mapped into the body frame by `rel`.
void BuildFixtures(Collider2D& c, b2Body* body, const Affine2& rel, float fr, float bo, std::vector<b2Fixture*>& out) {
  std::vector<Collider2D::LocalShape> shapes;
  c.BuildShapes(shapes);
  b2FixtureDef fd;
  fd.isSensor = c.isTrigger;
  fd.friction = fr;
  fd.restitution = bo;
  fd.density = 1;
  fd.userData.pointer = reinterpret_cast<uintptr_t>(&c);
  // A circle can't become an ellipse, so its radius takes the larger of the two axis scales:
  // radius 0.5 under scale (2,3) becomes 1.5.
  float rs = std::max(std::sqrt(rel.a * rel.a + rel.c * rel.c), std::sqrt(rel.b * rel.b + rel.d * rel.d));
  // One set of shapes serves the whole loop, because CreateFixture makes its own copy of the shape
  // it is given.
  ShapeMaker mk;
  bool outOfRange = false;
  for (auto& sh : shapes) {
    const b2Shape* shape = nullptr;
    if (sh.kind == Collider2D::LocalShape::Circle) {
      float r = sh.radius * rs;
      // Written as a negation so that a NaN radius is skipped too.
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
      // Must come before Set, which asserts on a degenerate polygon.
      if (!ValidHull(pts, n)) continue;
      mk.poly.Set(pts, n);
      shape = &mk.poly;
    }
    fd.shape = shape;
    out.push_back(body->CreateFixture(&fd));
  }
  // Logged once per build, however many shapes were left out.
  if (outOfRange)
    Debug::LogError("Physics: a shape of '" + c.gameObject().name + "' reaches past " +
                    std::to_string(int(kMaxShapeExtent)) + " units; it is left out");
}
}  // namespace

// The body the collider's fixtures belong on: the nearest Rigidbody2D with
// a body up its hierarchy, else a static body of its own. Moves the
// fixtures off a body they no longer belong on.
BodyState* World::ResolveBody(Collider2D& c) {
  auto& a = *c.at_.p;
  a.rbEpoch = rigidbodyEpoch_;
  RecordAncestors(c, a);
  BodyState* target = nullptr;
  // The walk starts at the collider's own object, so a body there wins over one on a parent. A
  // Rigidbody2D that has no body state is passed over.
  for (GameObject* o = &c.gameObject(); o && !target; o = o->parentObject())
    for (auto& comp : o->components())
      if (auto* rb = dynamic_cast<Rigidbody2D*>(comp.get()); rb && rb->state_.v) {
        target = rb->state_.v;
        break;
      }
  // A Rigidbody2D has taken over from the static body: detaching frees that body and nulls a.body,
  // so the target is linked below.
  if (target && a.own) {
    DetachCollider(c);
  } else if (!target) {
    // Leaving a Rigidbody2D's body goes through DetachCollider, which also marks that body's mass
    // for an update.
    if (a.body && a.body != a.own) DetachCollider(c);
    if (!a.own) a.own = &NewBody(c.transform(), nullptr, &c);
    target = a.own;
  }
  if (target != a.body) {
    if (a.body && a.body->body)
      for (b2Fixture* f : a.fixtures) a.body->body->DestroyFixture(f);
    a.fixtures.clear();
    a.body = target;
    a.built = false;
  }
  return target;
}

void World::SyncCollider(Collider2D& c) {
  auto& a = *c.at_.p;
  if (!c.isActiveAndEnabled()) return;
  // The null tests come before the ancestor walk, and ResolveBody always leaves a.body set, so the
  // reference below is valid.
  if (a.rbEpoch != rigidbodyEpoch_ || !a.body || !a.body->body || detail::AncestorsChanged(c, a)) ResolveBody(c);
  BodyState& s = *a.body;
  Affine2 rel = FrameInBody(c, s);
  float fr = c.sharedMaterial ? c.sharedMaterial->friction : c.friction.get();
  float bo = c.sharedMaterial ? c.sharedMaterial->bounciness : c.bounciness.get();
  // toBody changes only on a rebuild, so the frame is compared with the one the fixtures were made
  // from, and small drifts add up until they count. The exact comparison goes first as the cheap
  // way out.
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
      // Refilter makes Box2D ask ShouldCollide again for existing contacts, which reads the new
      // layer.
      for (b2Fixture* f : a.fixtures) f->Refilter();
    }
    return;
  }

  // Any change of body has already emptied the list in ResolveBody, so fixtures still listed here
  // belong to s.body.
  for (b2Fixture* f : a.fixtures) s.body->DestroyFixture(f);
  a.fixtures.clear();
  BuildFixtures(c, s.body, rel, fr, bo, a.fixtures);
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
  // A sleeping body would otherwise not react to its new fixtures.
  s.body->SetAwake(true);
}

// ---------------------------------------------------------------- joints

void World::AddJoint(Joint2D& j) {
  ListAdd(
      joints_, j, [](Joint2D & x) -> auto& { return x.held_; });
}

void World::RemoveJoint(Joint2D& j) {
  if (!j.held_.listed) return;
  DestroyJointOf(j);
  ListRemove(
      joints_, j, [](Joint2D & x) -> auto& { return x.held_; });
}

void World::DestroyJointOf(Joint2D& j) {
  auto& h = j.held_;
  // Box2D calls SayGoodbye only for joints it destroys along with a body, not for this call, so
  // the links are cleared by hand here.
  if (h.joint) world_.DestroyJoint(h.joint);
  h.joint = nullptr;
  h.own = h.other = nullptr;
}

void World::SyncJoint(Joint2D& j) {
  auto& h = j.held_;
  // The usual case, without looking the bodies up again.
  if (h.joint && h.rbEpoch == rigidbodyEpoch_ && j.connectedBody.get() == h.otherRb &&
      j.enableCollision == h.seenCollision) {
    // 0 means nothing to do and 1 means the live joint can take the new settings; any other value
    // falls through to a new joint.
    int changed = j.Changed();
    if (changed == 0) return;
    if (changed == 1) {
      j.ApplyInPlace(h.joint);
      j.Remember();
      return;
    }
  }
  if (h.rbEpoch != rigidbodyEpoch_) {
    h.ownRb = j.GetComponent<Rigidbody2D>();
    h.rbEpoch = rigidbodyEpoch_;
  }
  Rigidbody2D* ownRb = h.ownRb.get();
  b2Body* own = ownRb && ownRb->state_.v ? ownRb->state_.v->body : nullptr;
  Rigidbody2D* cr = j.connectedBody.get();
  b2Body* other = cr && cr->state_.v ? cr->state_.v->body : nullptr;
  // A joint needs two different live bodies. Until both exist none is held, and each later sync
  // tries again.
  if (!own || !other || own == other) {
    if (h.joint) DestroyJointOf(j);
    return;
  }
  h.otherRb = cr;
  // Box2D fixes a joint's bodies and its collision flag at creation, so a difference in any of
  // them forces 2, a new joint.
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
    // Box2D keeps this address and SayGoodbye reads it back, so the record lives in the Joint2D
    // rather than on the stack.
    h.user = {JointUser::Kind::Joint, &j, nullptr};
    h.joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(&h.user);
    own->SetAwake(true);
    other->SetAwake(true);
  }
  // Stored even if Create gave null; with h.joint empty the next sync gets 2 again and retries.
  h.own = own;
  h.other = other;
  h.seenCollision = j.enableCollision;
  j.Remember();
}

}  // namespace nest::physics
