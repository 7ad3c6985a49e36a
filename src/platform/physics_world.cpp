// The world's lifetime and its bodies: creation, configuration, mass.
#include "platform/physics_world.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/physics_world_detail.h"
#include "platform/resources.h"

namespace nest::physics {

using detail::LocalMatrix;

namespace {
// The world of the engine run; a reboot starts without one.
struct WorldSlot {
  std::unique_ptr<World> world;
};
WorldSlot& Slot() { return BootState<WorldSlot>(); }

// Tolerance grows with magnitude: near zero it is about 1e-5, while 1000 and 1000.01 still match
// because 1e-5 * 2001 is about 0.02.
bool NearF(float a, float b) { return std::fabs(a - b) <= 1e-5f * (1.f + std::fabs(a) + std::fabs(b)); }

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
}  // namespace

LayerMatrix& Layers() { return BootState<LayerMatrix>(); }

bool Affine2::Near(const Affine2& o) const {
  return NearF(a, o.a) && NearF(b, o.b) && NearF(c, o.c) && NearF(d, o.d) && NearF(t.x, o.t.x) && NearF(t.y, o.t.y);
}

World* World::Get() { return Slot().world.get(); }
void World::BootWorld() {
  // The old world is destroyed before the new one is constructed; the assignment alone would build
  // the new one first and have both alive for a moment.
  ShutdownWorld();
  Slot().world = std::make_unique<World>();
}
void World::ShutdownWorld() { Slot().world.reset(); }

World::World() : layers_(Layers()) {
  world_.SetContactListener(this);
  world_.SetContactFilter(this);
  world_.SetDestructionListener(this);
  // Forces act over all sub-steps of a physics step; cleared after the last.
  world_.SetAutoClearForces(false);
  b2BodyDef def;
  // A default body definition is static at the origin. The joints that freeze a body's position
  // use it as their fixed end.
  ground_ = world_.CreateBody(&def);
}

World::~World() {
  // Everything should be gone with its scene by now; whatever is left lets
  // go of its Box2D objects, which the b2World frees.
  for (Joint2D* j : joints_) {
    // Components can outlive the world, so they must not keep pointers to joints that are freed
    // with the b2World.
    j->held_.joint = nullptr;
    j->held_.listed = false;
  }
  for (Collider2D* c : colliders_) {
    auto& a = *c->at_.p;
    a.fixtures.clear();
    a.body = nullptr;
    a.own = nullptr;
    a.listed = false;
  }
  // Must run before the list is cleared, since clearing it frees the states these pointers refer
  // to.
  for (auto& s : bodies_)
    if (s->rb) s->rb->state_.v = nullptr;
  bodies_.clear();
  world_.SetDestructionListener(nullptr);
  world_.SetContactListener(nullptr);
}

// ---------------------------------------------------------------- poses

void World::WorldPose(const glm::mat4& m, b2Vec2& pos, float& angle, Affine2& shape, float nearAngle) {
  // The first two columns are the object's X and Y axes in world space. The angle comes from the X
  // axis alone; a collapsed X axis has no direction and gives 0.
  Vector2 x(m[0][0], m[0][1]), y(m[1][0], m[1][1]);
  pos.Set(m[3][0], m[3][1]);
  float th = (x.x * x.x + x.y * x.y) > 1e-20f ? std::atan2(x.y, x.x) : 0.f;
  // Keep the winding of the body's angle (joint limits count it).
  th += 2 * detail::kPi * std::round((nearAngle - th) / (2 * detail::kPi));
  // With nearAngle 6.2 and a raw angle of 0.1, one full turn is added and the result is about
  // 6.38, not a jump back to 0.1.
  angle = th;
  float c = std::cos(th), s = std::sin(th);
  // Takes the rotation out of the axes, leaving scale, skew and mirroring for the shapes. A 90
  // degree turn with scale (2, 3) has axes (0, 2) and (-3, 0), which give a = 2, d = 3, b = c = 0.
  shape.a = c * x.x + s * x.y;
  shape.b = c * y.x + s * y.y;
  shape.c = -s * x.x + c * x.y;
  shape.d = -s * y.x + c * y.y;
  shape.t.SetZero();
}

World::ParentCache::Entry& World::ParentCache::Find(const GameObject* o) {
  // A linear search that reads each object's transform once. An entry keeps the matrix from its
  // first lookup, so a parent moved later is not noticed here.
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

namespace detail {
void RecordSeen(BodyState& s, const glm::mat4* parentWorld, const glm::mat4& world) {
  Transform& t = *s.tr;
  s.lp = t.localPosition;
  s.lr = t.localRotation;
  s.ls = t.localScale;
  s.parentId = IdOf(t.gameObject().parentObject());
  s.parentWorld = parentWorld ? *parentWorld : glm::mat4(1);
  s.parentIdentity = s.parentWorld == glm::mat4(1);
  Affine2 shape;
  World::WorldPose(world, s.pos, s.angle, shape, s.angle);
  // Moving or turning the object leaves this matrix the same, so fixtures are rebuilt only for a
  // change such as scaling from 1 to 2.
  if (!shape.Near(s.shape)) {
    s.shape = shape;
    ++s.shapeEpoch;
    SettingsChanged();  // its colliders are built again
  }
}
int DepthOf(const GameObject& o) {
  int d = 0;
  for (const GameObject* p = o.parentObject(); p; p = p->parentObject()) ++d;
  return d;
}
}  // namespace detail

// ---------------------------------------------------------------- bodies

// The one way a body is made: at the transform's pose, listed last.
BodyState& World::NewBody(Transform& tr, Rigidbody2D* rb, Collider2D* owner) {
  auto owned = std::make_unique<BodyState>();
  BodyState& s = *owned;
  s.rb = rb;
  s.owner = owner;
  s.tr = &tr;
  s.freezeUser.body = &s;
  GameObject* par = tr.gameObject().parentObject();
  glm::mat4 pw = par ? par->transform().localToWorldMatrix() : glm::mat4(1);
  // Fills s.pos and s.angle, which the body definition below reads, so it has to come first.
  detail::RecordSeen(s, par ? &pw : nullptr, pw * LocalMatrix(tr));
  b2BodyDef def;
  def.type = rb ? ToB2(rb->bodyType) : b2_staticBody;
  def.position = s.pos;
  def.angle = s.angle;
  s.body = world_.CreateBody(&def);
  // The state is heap allocated and held by unique_ptr, so this address stays valid when bodies_
  // grows or is reordered.
  s.body->GetUserData().pointer = reinterpret_cast<uintptr_t>(&s);
  s.depth = detail::DepthOf(tr.gameObject());
  // Must equal the state's slot in bodies_; ReleaseBody finds the entry through it.
  s.index = int(bodies_.size());
  s.applied = !rb;  // a collider's static body has no configuration
  bodies_.push_back(std::move(owned));
  needSort_ = true;
  return s;
}

void World::CreateBody(Rigidbody2D& rb) {
  // A second call for a body that already exists does nothing.
  if (rb.state_.v) return;
  BodyState& s = NewBody(rb.transform(), &rb, nullptr);
  rb.state_.v = &s;
  ApplyConfig(s);
  ++rigidbodyEpoch_;
}

void World::DestroyBody(Rigidbody2D& rb) {
  BodyState* s = rb.state_.v;
  if (!s) return;
  // A pending MovePosition or MoveRotation is dropped, so it cannot act on a body created later
  // for the same component.
  rb.move_.v = {};
  rb.state_.v = nullptr;
  ReleaseBody(s);
  ++rigidbodyEpoch_;
}

// Destroys the b2Body (its fixtures and joints go with it), unlists the
// state and frees it.
void World::ReleaseBody(BodyState* s) {
  if (!s) return;
  // Colliders must forget their fixtures before DestroyBody frees them. They stay listed with
  // built cleared.
  for (Collider2D* c : colliders_) {
    auto& a = *c->at_.p;
    if (a.body == s) {
      a.fixtures.clear();  // freed with the body
      a.body = nullptr;
      a.built = false;
    }
  }
  s->freeze = nullptr;
  world_.DestroyBody(s->body);  // SayGoodbye clears the joints it takes along
  s->body = nullptr;
  size_t i = size_t(s->index);
  if (s->index < 0 || i >= bodies_.size() || bodies_[i].get() != s) {
    Debug::LogError("Physics: a body is not in the world's list");
    return;
  }
  // Removes by moving the last entry into the gap: releasing slot 1 of 5 puts entry 4 in slot 1
  // and updates its index. The local pointer keeps the state alive until the function returns. The
  // move breaks the list order, hence needSort_.
  std::unique_ptr<BodyState> gone = std::move(bodies_[i]);
  if (i + 1 != bodies_.size()) {
    bodies_[i] = std::move(bodies_.back());
    bodies_[i]->index = int(i);
  }
  bodies_.pop_back();
  needSort_ = true;
}

std::vector<Collider2D*> World::CollidersOn(const BodyState& s) const {
  std::vector<Collider2D*> out;
  for (Collider2D* c : colliders_)
    if (c->at_.p->body == &s) out.push_back(c);
  return out;
}

void World::ApplyConfig(BodyState& s) {
  if (!s.rb || !s.body) return;
  Rigidbody2D& rb = *s.rb;
  b2Body* b = s.body;
  // On the first run every setting is pushed to Box2D, whatever the remembered values are; later
  // runs push only differences.
  bool first = !s.applied;
  if (first || rb.bodyType != s.type) {
    b->SetType(ToB2(rb.bodyType));
    s.type = rb.bodyType;
    // Box2D recomputes mass from the fixtures when the type changes, which discards the configured
    // mass. The freeze joint depends on the type too, so -1 forces it to be decided again.
    s.massDirty = true;
    s.freezeMode = -1;
  }
  if (first || rb.gravityScale != s.gravityScale) b->SetGravityScale(s.gravityScale = rb.gravityScale);
  // The raw value is remembered and only the value given to Box2D is clamped, so a negative drag
  // does not look changed on every call.
  if (first || rb.linearDrag != s.linearDrag) b->SetLinearDamping(std::max(0.f, s.linearDrag = rb.linearDrag));
  if (first || rb.angularDrag != s.angularDrag) b->SetAngularDamping(std::max(0.f, s.angularDrag = rb.angularDrag));
  if (first || rb.constraints != s.constraints) {
    bool fixedRot = HasFlag(rb.constraints, RigidbodyConstraints2D::FreezeRotation);
    if (fixedRot != b->IsFixedRotation()) {
      b->SetFixedRotation(fixedRot);
      // SetFixedRotation also recomputes the mass from the fixtures, so the configured mass must
      // be applied again.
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

  // Keeps only the two position bits: FreezeAll (7) gives 3 and FreezeRotation (4) gives 0, as
  // rotation is handled by the fixed rotation flag. Bodies that are not dynamic or not simulated
  // need no joint.
  int mode = (s.type == RigidbodyType2D::Dynamic && s.simulated) ? (int(s.constraints) & 3) : 0;
  // The second test makes the joint again when it was lost while the mode stayed the same.
  if (mode != s.freezeMode || (mode != 0 && !s.freeze)) {
    if (s.freeze) world_.DestroyJoint(s.freeze);
    s.freeze = nullptr;
    s.freezeMode = mode;
    b2JointDef* def = nullptr;
    b2RevoluteJointDef rev;
    b2WheelJointDef wheel;
    // A revolute joint pins both axes but still lets the body turn. The anchor is the body's
    // position at this moment, so that is where it stays frozen.
    if (mode == 3) {
      rev.Initialize(ground_, b, b->GetPosition());
      def = &rev;
    } else if (mode == 1 || mode == 2) {
      // Free along the axis that is not frozen.
      wheel.Initialize(ground_, b, b->GetPosition(), mode == 1 ? b2Vec2(0, 1) : b2Vec2(1, 0));
      def = &wheel;
    }
    if (def) {
      def->userData.pointer = reinterpret_cast<uintptr_t>(&s.freezeUser);
      s.freeze = world_.CreateJoint(def);
    }
  }
}

void World::UpdateMass(BodyState& s) {
  s.massDirty = false;
  if (!s.rb || !s.body) return;
  // Remembered even for bodies that are not dynamic, so ApplyConfig stops seeing a difference.
  // Becoming dynamic later sets massDirty and brings the body back here.
  s.mass = s.rb->mass;
  if (s.body->GetType() != b2_dynamicBody) return;
  b2Body* b = s.body;
  // Starts again from the fixtures; otherwise the mass set by an earlier call would be scaled a
  // second time.
  b->ResetMassData();
  b2MassData md;
  b->GetMassData(&md);
  float m = std::max(s.rb->mass.get(), 1e-4f);
  if (md.mass > 0) {
    float cc = b2Dot(md.center, md.center);
    float ic = (md.I - md.mass * cc) * (m / md.mass);
    md.I = ic + m * cc;
  } else {
    // No fixture contributes mass, so there is nothing to scale; a small inertia still lets torque
    // turn the body.
    md.center.SetZero();
    md.I = 0.01f * m;
  }
  md.mass = m;
  b->SetMassData(&md);
}

// ---------------------------------------------------------------- system

namespace {

class PhysicsSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Physics"; }
  void Boot() override {
    // These are static and keep changes made by a previous run, so each boot sets them again.
    Physics2D::gravity = {0, -9.81f};
    Physics2D::velocityIterations = 8;
    Physics2D::positionIterations = 3;
    Physics2D::subSteps = std::max(1, Engine::Get().config().physicsSubSteps);
    Physics2D::queriesHitTriggers = true;
    Resources::RegisterLoader<PhysicsMaterial2D>(
        {".json"}, [](const std::string& file, const std::string& path) -> std::shared_ptr<PhysicsMaterial2D> {
          auto text = Resources::ReadFile(file);
          // An unreadable file gives null without a log entry here; malformed JSON or a value of
          // the wrong type is logged below.
          if (!text) return nullptr;
          try {
            auto j = nlohmann::json::parse(*text);
            auto m = std::make_shared<PhysicsMaterial2D>();
            // A missing key keeps the default from PhysicsMaterial2D, so {"bounciness": 1} still
            // has friction 0.4.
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

}  // namespace

NEST_SYSTEM(PhysicsSystem);

}  // namespace nest::physics
