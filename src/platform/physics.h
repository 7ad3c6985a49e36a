// 2D physics on Box2D: bodies, colliders, joints, queries and contact
// reports, in the shape the game's components expect.
//
// Ownership and timing rules:
// - A Rigidbody2D owns one b2Body from the moment it is enabled in a scene
//   until it is disabled or destroyed. A collider is a set of fixtures on the
//   nearest enabled Rigidbody2D up its hierarchy, or on a static body of its
//   own. A joint owns at most one b2Joint, and only while it is enabled and
//   both its own body and its connected body exist. A joint whose connected
//   body is gone holds nothing (it is not pinned to the world).
// - Configuration is fields (bodyType, mass, isTrigger, size,
//   connectedBody, anchor, distance...) that read and assign like plain
//   values; most are `Synced`, so a step in which none changed anywhere
//   skips comparing them. Changes take effect at the next physics step, or
//   at once when a query or a body accessor runs.
// - The world is locked while Box2D steps. Nothing in this layer calls game
//   code from inside a Box2D callback: contacts are recorded and dispatched
//   after the step, when creating and destroying anything is safe.
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/field_codec.h"
#include "platform/object.h"

class b2Body;
class b2Fixture;
class b2Joint;

namespace nest {

class Joint2D;

namespace physics {
struct BodyState;
class World;

// What a b2Joint's user data points at: a Joint2D's joint, or the joint
// holding a body's frozen axes.
struct JointUser {
  enum class Kind : uint8_t { Joint, Freeze };
  Kind kind = Kind::Joint;
  Joint2D* joint = nullptr;
  BodyState* body = nullptr;
};
}  // namespace physics

enum class RigidbodyType2D { Dynamic, Kinematic, Static };
template <>
struct EnumNames<RigidbodyType2D> {
  static constexpr std::array names{"Dynamic", "Kinematic", "Static"};
};

enum class ForceMode2D { Force, Impulse };

enum class CollisionDetectionMode2D { Discrete, Continuous };
template <>
struct EnumNames<CollisionDetectionMode2D> {
  static constexpr std::array names{"Discrete", "Continuous"};
};

enum class CapsuleDirection2D { Vertical, Horizontal };
template <>
struct EnumNames<CapsuleDirection2D> {
  static constexpr std::array names{"Vertical", "Horizontal"};
};

// Bit flags. Data gives a name ("FreezeRotation"), a number or a list of names.
enum class RigidbodyConstraints2D : int {
  None = 0,
  FreezePositionX = 1,
  FreezePositionY = 2,
  FreezePosition = 3,
  FreezeRotation = 4,
  FreezeAll = 7
};
constexpr RigidbodyConstraints2D operator|(RigidbodyConstraints2D a, RigidbodyConstraints2D b) {
  return RigidbodyConstraints2D(int(a) | int(b));
}
constexpr RigidbodyConstraints2D operator&(RigidbodyConstraints2D a, RigidbodyConstraints2D b) {
  return RigidbodyConstraints2D(int(a) & int(b));
}
constexpr bool HasFlag(RigidbodyConstraints2D set, RigidbodyConstraints2D f) { return (int(set) & int(f)) == int(f); }

template <>
struct FieldCodec<RigidbodyConstraints2D> {
  static void Read(RigidbodyConstraints2D& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field);
  static void Remap(RigidbodyConstraints2D&, const RemapTable&) {}
};

// Friction and bounciness shared by colliders (resource "<path>.json":
// {"friction": 0.4, "bounciness": 0}).
struct PhysicsMaterial2D {
  float friction = 0.4f;
  float bounciness = 0;
};

class Collider2D;

// A member that a copied component does not share: the copy starts empty.
template <class T>
struct Fresh {
  T v{};
  Fresh() = default;
  Fresh(const Fresh&) {}
  Fresh& operator=(const Fresh&) { return *this; }
};

class Rigidbody2D : public Component {
 public:
  Rigidbody2D() = default;
  Rigidbody2D(const Rigidbody2D&) = default;
  Rigidbody2D& operator=(const Rigidbody2D&) = delete;
  ~Rigidbody2D() override;

  Synced<RigidbodyType2D> bodyType = RigidbodyType2D::Dynamic;
  Synced<float> mass = 1;
  Synced<float> gravityScale = 1;
  Synced<float> linearDrag = 0;
  Synced<float> angularDrag = 0.05f;
  Synced<RigidbodyConstraints2D> constraints = RigidbodyConstraints2D::None;
  Synced<CollisionDetectionMode2D> collisionDetectionMode = CollisionDetectionMode2D::Discrete;
  // False: the body stays but takes no part in the simulation.
  Synced<bool> simulated = true;

  bool isKinematic() const { return bodyType == RigidbodyType2D::Kinematic; }
  void SetIsKinematic(bool k) { bodyType = k ? RigidbodyType2D::Kinematic : RigidbodyType2D::Dynamic; }

  Vector2 velocity() const;
  void SetVelocity(const Vector2& v);
  // Degrees per second.
  float angularVelocity() const;
  void SetAngularVelocity(float degPerSec);
  // World position and angle (degrees) of the body.
  Vector2 position() const;
  void SetPosition(const Vector2& p);
  float rotation() const;
  void SetRotation(float deg);
  Vector2 worldCenterOfMass() const;

  // Moves the body to the target over the next physics step (spread over
  // its sub-steps), pushing what it meets; its velocity is kept.
  void MovePosition(const Vector2& target);
  void MoveRotation(float deg);

  void AddForce(const Vector2& f, ForceMode2D mode = ForceMode2D::Force);
  void AddForceAtPosition(const Vector2& f, const Vector2& worldPoint, ForceMode2D mode = ForceMode2D::Force);
  void AddTorque(float torque, ForceMode2D mode = ForceMode2D::Force);

  bool IsAwake() const;
  bool IsSleeping() const { return !IsAwake(); }
  void Sleep();
  void WakeUp();

  // The colliders attached to this body.
  std::vector<Collider2D*> GetAttachedColliders() const;

  // Engine side: the Box2D body, or null while disabled.
  b2Body* body() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class physics::World;
  friend class Collider2D;
  friend class Joint2D;
  struct Move {
    bool pos = false, rot = false;
    Vector2 target{0, 0};
    float angle = 0;
  };
  Fresh<Move> move_;
  Fresh<physics::BodyState*> state_;
};

// What a contact handler learns about a collision.
struct ContactPoint2D {
  Vector2 point{0, 0};
  Vector2 normal{0, 0};  // from the other collider into this one
  float separation = 0;
};

class Collision2D {
 public:
  Collider2D* collider = nullptr;       // the other object's collider
  Collider2D* otherCollider = nullptr;  // this object's collider
  Rigidbody2D* rigidbody = nullptr;     // the other collider's body (null when static)
  Rigidbody2D* otherRigidbody = nullptr;
  Vector2 relativeVelocity{0, 0};        // the other's velocity relative to this one at first contact
  std::vector<ContactPoint2D> contacts;  // normals point from the other collider into this one

  GameObject& gameObject() const;
  Transform& transform() const;
  int contactCount() const { return int(contacts.size()); }
  const ContactPoint2D& GetContact(int i) const { return contacts.at(size_t(i)); }
};

struct Bounds2D {
  Vector2 min{0, 0}, max{0, 0};
  Vector2 center() const { return (min + max) * 0.5f; }
  Vector2 size() const { return max - min; }
};

class Collider2D : public Behaviour {
 public:
  Collider2D() = default;
  Collider2D(const Collider2D&) = default;
  Collider2D& operator=(const Collider2D&) = delete;
  ~Collider2D() override;

  Synced<bool> isTrigger = false;
  Synced<Vector2> offset = Vector2(0, 0);
  Synced<float> friction = 0.4f;
  Synced<float> bounciness = 0;
  // When set, its values replace friction and bounciness.
  Synced<std::shared_ptr<PhysicsMaterial2D>> sharedMaterial;

  Rigidbody2D* attachedRigidbody() const;
  bool OverlapPoint(const Vector2& worldPoint) const;
  bool IsTouching(const Collider2D& other) const;
  // World bounds of the fixtures (empty bounds at the object while none).
  Bounds2D bounds() const;
  int shapeCount() const;

  void OnEnable() override;
  void OnDisable() override;

  // Collider shape in the object's local frame (scale applied later).
  struct LocalShape {
    enum Kind { Polygon, Circle, Edge } kind = Polygon;
    std::vector<Vector2> points;  // polygon (convex, <= 8) or edge end points
    Vector2 center{0, 0};
    float radius = 0;
  };
  virtual void BuildShapes(std::vector<LocalShape>& out) const = 0;

  // Engine side: the fixtures and the body they are on.
  struct Attach;

 protected:
  // Shape parameters changed since the fixtures were made.
  virtual bool ShapeChanged() const = 0;
  virtual void RememberShape() = 0;
  // The shape is held in `Synced` settings, so a change to it is counted.
  virtual bool ShapeSynced() const { return false; }

 private:
  friend class physics::World;
  friend class Rigidbody2D;
  struct AttachHolder {
    std::unique_ptr<Attach> p;
    AttachHolder();
    AttachHolder(const AttachHolder&);
    AttachHolder& operator=(const AttachHolder&) = delete;
    ~AttachHolder();
  };
  AttachHolder at_;
};

class BoxCollider2D : public Collider2D {
 public:
  Synced<Vector2> size = Vector2(1, 1);
  void BuildShapes(std::vector<LocalShape>& out) const override;

 protected:
  bool ShapeChanged() const override { return size != seen_; }
  void RememberShape() override { seen_ = size; }
  bool ShapeSynced() const override { return true; }

 private:
  Vector2 seen_{0, 0};
};

class CircleCollider2D : public Collider2D {
 public:
  Synced<float> radius = 0.5f;
  void BuildShapes(std::vector<LocalShape>& out) const override;

 protected:
  bool ShapeChanged() const override { return radius != seen_; }
  void RememberShape() override { seen_ = radius; }
  bool ShapeSynced() const override { return true; }

 private:
  float seen_ = 0;
};

// A box between two circles; contacts are reported for the whole capsule.
class CapsuleCollider2D : public Collider2D {
 public:
  Synced<Vector2> size = Vector2(0.5f, 1);
  Synced<CapsuleDirection2D> direction = CapsuleDirection2D::Vertical;
  void BuildShapes(std::vector<LocalShape>& out) const override;

 protected:
  bool ShapeChanged() const override { return size != seen_ || direction != seenDir_; }
  void RememberShape() override {
    seen_ = size;
    seenDir_ = direction;
  }
  bool ShapeSynced() const override { return true; }

 private:
  Vector2 seen_{0, 0};
  CapsuleDirection2D seenDir_ = CapsuleDirection2D::Vertical;
};

// One closed outline; concave outlines are split into triangles.
class PolygonCollider2D : public Collider2D {
 public:
  PolygonCollider2D();
  std::vector<Vector2> points;
  void BuildShapes(std::vector<LocalShape>& out) const override;

 protected:
  bool ShapeChanged() const override { return points != seen_; }
  void RememberShape() override { seen_ = points; }

 private:
  std::vector<Vector2> seen_;
};

// An open line through the points, solid on both sides.
class EdgeCollider2D : public Collider2D {
 public:
  EdgeCollider2D();
  std::vector<Vector2> points;
  void BuildShapes(std::vector<LocalShape>& out) const override;

 protected:
  bool ShapeChanged() const override { return points != seen_; }
  void RememberShape() override { seen_ = points; }

 private:
  std::vector<Vector2> seen_;
};

struct JointAngleLimits2D {
  float min = 0;  // degrees
  float max = 359;
  bool operator==(const JointAngleLimits2D&) const = default;
};
struct JointMotor2D {
  float motorSpeed = 0;  // degrees per second
  float maxMotorTorque = 10000;
  bool operator==(const JointMotor2D&) const = default;
};
void from_json(const nlohmann::json& j, JointAngleLimits2D& l);
void from_json(const nlohmann::json& j, JointMotor2D& m);

class Joint2D : public Behaviour {
 public:
  Joint2D() = default;
  Joint2D(const Joint2D&) = default;
  Joint2D& operator=(const Joint2D&) = delete;
  ~Joint2D() override;

  Ref<Rigidbody2D> connectedBody;
  Synced<bool> enableCollision = false;

  // The body on this object.
  Rigidbody2D* attachedRigidbody() const { return GetComponent<Rigidbody2D>(); }
  // The Box2D joint, or null while it holds nothing (brings pending changes in).
  b2Joint* joint() const;
  bool isHolding() const { return joint() != nullptr; }

  void OnEnable() override;
  void OnDisable() override;

 protected:
  friend class physics::World;
  // Builds the Box2D joint between the two bodies (own is body B).
  virtual b2Joint* Create(physics::World& w, b2Body* own, b2Body* other) = 0;
  // What changed since the joint was made: 0 nothing, 1 what ApplyInPlace
  // can set on the live joint, 2 anything that needs a new joint.
  virtual int Changed() const = 0;
  virtual void ApplyInPlace(b2Joint*) {}
  virtual void Remember() = 0;

 private:
  struct Held {
    b2Joint* joint = nullptr;
    b2Body* own = nullptr;
    b2Body* other = nullptr;
    bool listed = false;
    int index = -1;
    bool seenCollision = false;
    Ref<Rigidbody2D> ownRb;  // looked up again when rbEpoch no longer matches the world's
    int rbEpoch = -1;
    // The connected body when the joint was last found standing; while no
    // body has come or gone since, the same one means the same two bodies.
    const Rigidbody2D* otherRb = nullptr;
    physics::JointUser user;
    Held() = default;
    Held(const Held&) {}
    Held& operator=(const Held&) = delete;
  };
  Held held_;
};

class AnchoredJoint2D : public Joint2D {
 public:
  Synced<Vector2> anchor = Vector2(0, 0);           // in this object's local frame
  Synced<Vector2> connectedAnchor = Vector2(0, 0);  // in the connected body's local frame
  // Connected anchor computed from the anchor when the joint is made (off
  // by default on distance and spring joints).
  Synced<bool> autoConfigureConnectedAnchor = true;

 protected:
  bool AnchorsChanged() const {
    return anchor != seenAnchor_ || connectedAnchor != seenConnected_ || autoConfigureConnectedAnchor != seenAuto_;
  }
  void RememberAnchors() {
    seenAnchor_ = anchor;
    seenConnected_ = connectedAnchor;
    seenAuto_ = autoConfigureConnectedAnchor;
  }
  // Body-frame anchors, resolving the automatic connected anchor.
  void ResolveAnchors(physics::World& w, b2Body* own, b2Body* other, float out[4]);

 private:
  Vector2 seenAnchor_{0, 0}, seenConnected_{0, 0};
  bool seenAuto_ = true;
};

class HingeJoint2D : public AnchoredJoint2D {
 public:
  Synced<bool> useLimits = false;
  Synced<JointAngleLimits2D> limits;
  Synced<bool> useMotor = false;
  Synced<JointMotor2D> motor;

  // Degrees, of this body relative to the connected one since the joint was made.
  float jointAngle() const;
  float jointSpeed() const;
  float referenceAngle() const;

 protected:
  b2Joint* Create(physics::World& w, b2Body* own, b2Body* other) override;
  int Changed() const override;
  void ApplyInPlace(b2Joint* j) override;
  void Remember() override;

 private:
  bool seenLimits_ = false, seenMotor_ = false;
  JointAngleLimits2D seenL_;
  JointMotor2D seenM_;
};

class DistanceJoint2D : public AnchoredJoint2D {
 public:
  DistanceJoint2D() { autoConfigureConnectedAnchor = false; }
  Synced<float> distance = 1;
  // The distance is measured when the joint is made.
  Synced<bool> autoConfigureDistance = true;
  // Acts as a rope: only the maximum distance is kept.
  Synced<bool> maxDistanceOnly = false;

 protected:
  b2Joint* Create(physics::World& w, b2Body* own, b2Body* other) override;
  int Changed() const override;
  void ApplyInPlace(b2Joint* j) override;
  void Remember() override;

 private:
  float seenDistance_ = 0;
  bool seenAutoD_ = true, seenMax_ = false;
};

class SpringJoint2D : public AnchoredJoint2D {
 public:
  SpringJoint2D() { autoConfigureConnectedAnchor = false; }
  Synced<float> distance = 1;
  Synced<bool> autoConfigureDistance = true;
  Synced<float> frequency = 1;  // Hz; 0 makes it rigid
  Synced<float> dampingRatio = 0;

 protected:
  b2Joint* Create(physics::World& w, b2Body* own, b2Body* other) override;
  int Changed() const override;
  void ApplyInPlace(b2Joint* j) override;
  void Remember() override;

 private:
  float seenDistance_ = 0, seenF_ = 0, seenD_ = 0;
  bool seenAutoD_ = true;
};

struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Rigidbody2D* rigidbody = nullptr;
  Transform* transform = nullptr;
  Vector2 point{0, 0};
  Vector2 normal{0, 0};
  float distance = 0;
  float fraction = 0;
  explicit operator bool() const { return collider != nullptr; }
};

class Physics2D {
 public:
  static constexpr int AllLayers = -1;
  static constexpr int IgnoreRaycastLayer = 1 << 2;
  static constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;

  // Reset to these at every engine boot.
  static inline Vector2 gravity{0, -9.81f};
  static inline int velocityIterations = 8;
  static inline int positionIterations = 3;
  static inline int subSteps = 4;  // Box2D steps per physics step
  static inline bool queriesHitTriggers = true;

  // The collider at a point (the one nearest the camera, lowest z, when
  // several overlap it), or null.
  static Collider2D* OverlapPoint(const Vector2& p, int layerMask = DefaultRaycastLayers);
  static std::vector<Collider2D*> OverlapPointAll(const Vector2& p, int layerMask = DefaultRaycastLayers);
  static Collider2D* OverlapCircle(const Vector2& c, float radius, int layerMask = DefaultRaycastLayers);
  // The first collider along the ray; a zero direction asks for the
  // collider at the origin. A ray starting inside a collider hits it at 0.
  static RaycastHit2D Raycast(const Vector2& origin, const Vector2& direction,
                              float distance = std::numeric_limits<float>::infinity(),
                              int layerMask = DefaultRaycastLayers);
  static std::vector<RaycastHit2D> RaycastAll(const Vector2& origin, const Vector2& direction,
                                              float distance = std::numeric_limits<float>::infinity(),
                                              int layerMask = DefaultRaycastLayers);

  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);

  // Brings pending changes (moved transforms, new colliders and joints,
  // changed fields) into the world now.
  static void SyncTransforms();
};

}  // namespace nest
