// Scene objects, transforms and components, with their lifecycle.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/math.h"
#include "platform/ref.h"
#include "platform/synced.h"

namespace nest {

class GameObject;
class Transform;
class Scene;
class Collider2D;
class Collision2D;
struct TypeInfo;

// Base of everything attached to a GameObject. The lifecycle calls are made
// by the engine only while the object is in a scene, active in the hierarchy
// and (for all but Awake and OnDestroy) the component is enabled.
class Component : public Object {
 public:
  Component() = default;
  Component(const Component&) = default;
  ~Component() override;

  GameObject& gameObject() const { return *go_; }
  Transform& transform() const;
  const std::string& name() const;
  const std::string& tag() const;
  bool CompareTag(const std::string& t) const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool e);
  // Enabled and its object active in a scene.
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;

  // The registered type, or null for an unregistered class.
  const TypeInfo* typeInfo() const;
  std::string TypeName() const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  // The frame and contact calls below that a class leaves as they are mark
  // the component, so the engine stops calling what does nothing. An
  // override must not call these base versions: that would mark it too.
  virtual void Update() { noOp_.bits |= kNoUpdate; }
  virtual void FixedUpdate() { noOp_.bits |= kNoFixedUpdate; }
  virtual void LateUpdate() { noOp_.bits |= kNoLateUpdate; }
  virtual void OnDestroy() {}

  virtual void OnTriggerEnter2D(Collider2D&) { noOp_.bits |= kNoTriggerEnter; }
  virtual void OnTriggerStay2D(Collider2D&) { noOp_.bits |= kNoTriggerStay; }
  virtual void OnTriggerExit2D(Collider2D&) { noOp_.bits |= kNoTriggerExit; }
  virtual void OnCollisionEnter2D(Collision2D&) { noOp_.bits |= kNoCollisionEnter; }
  virtual void OnCollisionStay2D(Collision2D&) { noOp_.bits |= kNoCollisionStay; }
  virtual void OnCollisionExit2D(Collision2D&) { noOp_.bits |= kNoCollisionExit; }
  virtual void OnMouseDown() {}
  virtual void OnMouseDrag() {}
  virtual void OnMouseUp() {}
  virtual void OnMouseUpAsButton() {}

  // Extra members for the headless dump ("text", "interactable", ...).
  virtual void DumpExtra(nlohmann::json&) const {}

  // Calls found to do nothing for this component's class (set by the base
  // versions above when they run).
  enum NoOp : uint16_t {
    kNoUpdate = 1 << 0,
    kNoFixedUpdate = 1 << 1,
    kNoLateUpdate = 1 << 2,
    kNoTriggerEnter = 1 << 3,
    kNoTriggerStay = 1 << 4,
    kNoTriggerExit = 1 << 5,
    kNoCollisionEnter = 1 << 6,
    kNoCollisionStay = 1 << 7,
    kNoCollisionExit = 1 << 8,
  };
  bool DoesNothing(NoOp call) const { return (noOp_.bits & call) != 0; }

 private:
  friend class GameObject;
  friend class Engine;
  friend struct Lifecycle;
  friend struct TreeAccess;
  GameObject* go_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableDelivered_ = false;  // OnEnable called without a matching OnDisable
  bool destroying_ = false;
  int activeSlot_ = -1;  // index in the engine's list of enabled components
  // Not copied with the component: a copy finds out again for itself.
  struct NoOpBits {
    uint16_t bits = 0;
    NoOpBits() = default;
    NoOpBits(const NoOpBits&) {}
    NoOpBits& operator=(const NoOpBits&) { return *this; }
  } noOp_;
};

class Transform final : public Component {
 public:
  Vector3 localPosition{0, 0, 0};
  Quaternion localRotation{1, 0, 0, 0};
  Vector3 localScale{1, 1, 1};

  Transform* parent() const;
  void SetParent(Transform* p, bool worldPositionStays = true);
  Transform& root() const;

  Vector3 position() const;
  void SetPosition(const Vector3& p);
  Quaternion rotation() const;
  void SetRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return EulerFromQuat(rotation()); }
  void SetEulerAngles(const Vector3& e) { SetRotation(QuatFromEuler(e)); }
  Vector3 localEulerAngles() const { return EulerFromQuat(localRotation); }
  void SetLocalEulerAngles(const Vector3& e) { localRotation = QuatFromEuler(e); }
  Vector3 lossyScale() const;

  glm::mat4 localToWorldMatrix() const;
  glm::mat4 worldToLocalMatrix() const;
  Vector3 TransformPoint(const Vector3& p) const;
  Vector3 InverseTransformPoint(const Vector3& p) const;
  Vector3 TransformDirection(const Vector3& d) const;
  Vector3 up() const { return TransformDirection({0, 1, 0}); }
  Vector3 right() const { return TransformDirection({1, 0, 0}); }
  void Rotate(const Vector3& eulerDeg) { localRotation = localRotation * QuatFromEuler(eulerDeg); }

  int childCount() const;
  Transform& GetChild(int i) const;
  // Finds a descendant by a path of child names ("WinPanel/Stars").
  Transform* Find(const std::string& path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int i);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  bool IsChildOf(const Transform& other) const;
};

class GameObject final : public Object {
 public:
  explicit GameObject(std::string name = "GameObject");
  ~GameObject() override;
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag = "Untagged";
  Synced<int> layer = 0;  // colliders filter on it

  Transform& transform() const { return *transform_; }
  bool CompareTag(const std::string& t) const { return tag == t; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  // The scene holding this object, or null for a template held by the
  // resource cache or a tree still being built.
  Scene* scene() const;
  GameObject* parentObject() const { return parent_; }

  // Components in order (the Transform first).
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (!c->destroying_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (!c->destroying_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // This object first, then its descendants depth-first.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& ch : children_)
      if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }

  template <class T, class... A>
  T& AddComponent(A&&... args) {
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *c;
    AttachComponent(std::move(c));
    return ref;
  }
  Component& AttachComponent(std::unique_ptr<Component> c);

  // A new empty object in the active scene (under `parent` when given).
  static GameObject& Create(const std::string& name = "GameObject", Transform* parent = nullptr);
  // The first active object with this name in the loaded scenes.
  static GameObject* Find(const std::string& name);
  static std::vector<GameObject*> FindGameObjectsWithTag(const std::string& tag);

  // Full path from the scene root, "/"-joined.
  std::string Path() const;

  // Grows whenever any object gains or loses a component or a child (or a
  // child moves among its siblings), so caches of what sits where in a tree
  // can tell at a glance that they still hold. Never reset: a cache built
  // in one engine run must not match a later run's count by chance.
  static uint64_t structureVersion() { return structureVersion_; }

 private:
  friend class Transform;
  friend class Scene;
  friend class Engine;
  friend struct Lifecycle;
  friend struct TreeAccess;
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool inc) const {
    if (!inc && !activeInHierarchy()) return;
    for (auto& c : components_)
      if (!c->destroying_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (auto& ch : children_) ch->template CollectInChildren<T>(out, inc);
  }

  static void StructureChanged() { ++structureVersion_; }
  static inline uint64_t structureVersion_ = 0;

  Transform* transform_ = nullptr;
  GameObject* parent_ = nullptr;
  Scene* scene_ = nullptr;  // set on roots only
  bool activeSelf_ = true;
  bool destroying_ = false;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<GameObject>> children_;
};

template <class T>
T* Component::GetComponent() const {
  return go_->GetComponent<T>();
}

// Destruction: at the end of the frame, after a delay, or at once.
void Destroy(GameObject& obj, float delay = 0);
void Destroy(Component& c, float delay = 0);
void DestroyImmediate(GameObject& obj);
void DestroyImmediate(Component& c);
// Keeps a root object (and its subtree) alive across scene loads.
void DontDestroyOnLoad(GameObject& obj);

// Copies: a template (resource) or a live object, with its subtree.
// References between objects inside the copied tree point into the copy.
GameObject& Instantiate(const GameObject& original, Transform* parent = nullptr, bool instantiateInWorldSpace = false);
GameObject& Instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent = nullptr);

// Layers by name (layer 0 "Default", 5 "UI"; others registered by the data).
class LayerMask {
 public:
  static int NameToLayer(const std::string& name);
  static int GetMask(std::initializer_list<std::string> names);
  static void SetLayerName(int layer, const std::string& name);
};

}  // namespace nest

namespace nest::internal {
// Engine side of the lifecycle: calls Awake/OnEnable through a tree that
// has just become active in a scene, and destroys at once.
void ActivateTree(GameObject& root);
void DestroyObjectNow(GameObject& o);
void DestroyComponentNow(Component& c);
}  // namespace nest::internal
