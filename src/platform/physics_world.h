// The physics world behind the components: Box2D objects, the sync between
// transforms and bodies, the step and the contact reports. Engine internal.
//
// The world owns every BodyState; components hold plain links to theirs,
// which the world clears when it frees one. Nothing here keeps an object's
// address to recognise it later: objects are known by instance id, which is
// never given to another object.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include "platform/physics.h"

namespace nest::physics {

// A 2D linear map [a b; c d] and a translation.
struct Affine2 {
  float a = 1, b = 0, c = 0, d = 1;
  b2Vec2 t{0, 0};
  b2Vec2 Apply(const Vector2& p) const { return {a * p.x + b * p.y + t.x, c * p.x + d * p.y + t.y}; }
  bool Near(const Affine2& o) const;
  bool Same(const Affine2& o) const { return a == o.a && b == o.b && c == o.c && d == o.d && t == o.t; }
};

inline b2Vec2 ToB2(const Vector2& v) { return {v.x, v.y}; }
inline Vector2 FromB2(const b2Vec2& v) { return {v.x, v.y}; }

// An object's instance id, 0 for none.
inline int IdOf(const GameObject* o) { return o ? o->GetInstanceID() : 0; }

// Which layers meet: bit j of ignore[i] set = layers i and j don't.
struct LayerMatrix {
  std::array<uint32_t, 32> ignore{};
  bool Meets(int la, int lb) const { return !(ignore[size_t(la & 31)] >> (lb & 31) & 1u); }
};
// The one matrix, for the engine run.
LayerMatrix& Layers();

// One b2Body we own: a Rigidbody2D's, or a collider's own static body.
struct BodyState {
  b2Body* body = nullptr;
  Transform* tr = nullptr;
  Rigidbody2D* rb = nullptr;    // null for a collider's own static body
  Collider2D* owner = nullptr;  // the collider owning its static body
  int index = -1;
  int depth = 0;

  // The transform as last pushed from or written to (bitwise), and the
  // body pose it stands for.
  Vector3 lp{0, 0, 0};
  Quaternion lr{1, 0, 0, 0};
  Vector3 ls{1, 1, 1};
  int parentId = 0;  // instance id of the parent seen, 0 for none
  glm::mat4 parentWorld{1};
  bool parentIdentity = true;  // parentWorld is exactly the identity
  b2Vec2 pos{0, 0};
  float angle = 0;
  Affine2 shape;       // the object's scale (and mirror) in the body frame
  int shapeEpoch = 0;  // bumped when `shape` changes

  // Moved by code in this step: the pose before the move (path queries).
  bool moved = false;
  b2Transform prevXf;

  bool massDirty = true;
  b2Joint* freeze = nullptr;  // holds frozen position axes
  JointUser freezeUser{JointUser::Kind::Freeze};
  int freezeMode = 0;

  // Configuration as applied.
  bool applied = false;
  RigidbodyType2D type = RigidbodyType2D::Static;
  float gravityScale = 1, linearDrag = 0, angularDrag = 0, mass = 1;
  RigidbodyConstraints2D constraints = RigidbodyConstraints2D::None;
  bool bullet = false, simulated = true;

  // MovePosition bookkeeping.
  b2Vec2 savedVel{0, 0};
  float savedAngVel = 0;
};

// Pairs of colliders in contact, keyed by both instance ids and the kind.
struct ContactInfo {
  std::vector<ContactPoint2D> points;  // normals from collider a toward b
  Vector2 relVel{0, 0};                // velocity of b relative to a
};

struct PairState {
  Ref<Collider2D> a, b;
  bool trigger = false;
  int count = 0;        // touching Box2D contacts
  bool manual = false;  // overlap found by the layer's own test
  bool was = false;     // touching at the last report
  bool began = false;   // a contact began since the last report
  ContactInfo info;
};

class World : public b2ContactListener, public b2ContactFilter, public b2DestructionListener {
 public:
  static World* Get();
  static void BootWorld();
  static void ShutdownWorld();

  World();
  ~World() override;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Bodies.
  void CreateBody(Rigidbody2D& rb);
  void DestroyBody(Rigidbody2D& rb);
  void ApplyConfig(BodyState& s);
  // Bumped when any Rigidbody2D gains or loses its body.
  int rigidbodyEpoch() const { return rigidbodyEpoch_; }
  void BumpRigidbodyEpoch() { ++rigidbodyEpoch_; }
  // A body moved by MovePosition or MoveRotation in the next step.
  void QueueMove(Rigidbody2D& rb) { movers_.emplace_back(&rb); }
  std::vector<Collider2D*> CollidersOn(const BodyState& s) const;

  // Colliders and joints.
  void AddCollider(Collider2D& c);
  void RemoveCollider(Collider2D& c);
  void AddJoint(Joint2D& j);
  void RemoveJoint(Joint2D& j);
  b2Joint* CreateJoint(const b2JointDef& def) { return world_.CreateJoint(&def); }

  // The whole sync (moved transforms, config, fixtures, joints).
  void Sync();
  void Step(float dt);

  // Queries: the colliders a query may report at a point, and the one of
  // them nearest the camera.
  std::vector<Collider2D*> CollidersAt(const b2Vec2& p, int mask);
  Collider2D* Nearest(const std::vector<Collider2D*>& cs) const;
  // The collider of a fixture a query with this layer mask may report, or null.
  static Collider2D* QueryHit(b2Fixture* f, int mask);
  const b2World& box2d() const { return world_; }
  b2World& box2d() { return world_; }
  // The layer matrix changed: every fixture's pairs are filtered again.
  void RefilterAll();

  PairState* FindPair(const Collider2D& a, const Collider2D& b, bool trigger);

  // Box2D callbacks: record only.
  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
  void SayGoodbye(b2Joint* joint) override;
  void SayGoodbye(b2Fixture* fixture) override;

  // Pose helpers.
  static void WorldPose(const glm::mat4& m, b2Vec2& pos, float& angle, Affine2& shape, float nearAngle);

 private:
  // Lifetime and bodies.
  BodyState& NewBody(Transform& tr, Rigidbody2D* rb, Collider2D* owner);
  void ReleaseBody(BodyState* s);
  void UpdateMass(BodyState& s);

  // Attachment and joint sync.
  void DetachCollider(Collider2D& c);
  BodyState* ResolveBody(Collider2D& c);
  void SyncCollider(Collider2D& c);
  bool ColliderWatched(const Collider2D& c) const;
  bool ColliderUnchanged(Collider2D& c) const;
  static bool AncestorsAsSeen(Collider2D& c, Collider2D::Attach& a);
  void DestroyJointOf(Joint2D& j);
  void SyncJoint(Joint2D& j);

  // The step.
  void PushTransforms();
  void PullTransforms();
  void SortBodiesByDepth();

  // Contacts.
  PairState& PairFor(Collider2D* x, Collider2D* y, bool trigger);
  Collider2D* Meeting(const Collider2D& self, b2Body* selfBody, b2Fixture* g) const;
  void ManualOverlaps();
  void PathCrossings();
  void Dispatch();

  b2World world_{b2Vec2(0, -9.81f)};
  b2Body* ground_ = nullptr;
  const LayerMatrix& layers_;

  // Registries.
  std::vector<std::unique_ptr<BodyState>> bodies_;
  std::vector<Collider2D*> colliders_;
  std::vector<Joint2D*> joints_;
  std::vector<Ref<Rigidbody2D>> movers_;
  int rigidbodyEpoch_ = 1;
  bool needSort_ = false;
  // The last full pass over the settings: what it saw, the colliders it
  // could not vouch for, and each joint's connected body.
  uint64_t syncedSettings_ = ~uint64_t(0), syncedStructure_ = ~uint64_t(0);
  std::vector<Collider2D*> unwatched_;
  std::vector<std::pair<Joint2D*, const Rigidbody2D*>> jointsSeen_;

  std::unordered_map<uint64_t, PairState> pairs_;

  struct Swept {
    float lambda;
    Ref<Collider2D> mover, other;
  };
  std::vector<Swept> swept_;

  // Per-pass cache of parent world matrices. Bodies under one holder come
  // one after another, so the last entry is tried first. Filled and used
  // within one pass, when no object is created or destroyed.
  struct ParentCache {
    struct Entry {
      const GameObject* obj = nullptr;
      glm::mat4 world;
      glm::mat4 inv;
      Quaternion rot;
      bool identity = false;  // the parent adds nothing: local is world
      bool hasInv = false;
    };
    std::vector<Entry> entries;
    size_t last = 0;
    // Bodies under one holder come one after another: the last entry first.
    Entry& Get(const GameObject* o) {
      if (last < entries.size() && entries[last].obj == o) return entries[last];
      return Find(o);
    }
    Entry& Find(const GameObject* o);
    glm::mat4& World(const GameObject* o) { return Get(o).world; }
    void Clear() {
      entries.clear();
      last = 0;
    }
  } cache_;
};

}  // namespace nest::physics

namespace nest {

struct Collider2D::Attach {
  physics::BodyState* body = nullptr;  // the body holding the fixtures
  physics::BodyState* own = nullptr;   // a static body of its own (the world's)
  std::vector<b2Fixture*> fixtures;
  physics::Affine2 toBody;
  int bodyEpoch = -1;  // body->shapeEpoch used
  int rbEpoch = -1;    // world rigidbodyEpoch at resolve
  bool listed = false;
  int index = -1;
  bool built = false;
  bool seenTrigger = false;
  Vector2 seenOffset{0, 0};
  float seenFriction = 0, seenBounce = 0;
  int seenLayer = 0;
  std::array<int, 8> ancestors{};  // instance ids up the hierarchy at resolve
  int depth = 0;
  // GameObject::structureVersion() when the ancestors were last found as
  // recorded (none yet: no count matches).
  uint64_t structureSeen = UINT64_MAX;
};

}  // namespace nest
