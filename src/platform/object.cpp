/*
 * Keeps the tree of GameObjects and components: building, copying, moving, activating, destroying
 * and searching it, with the transform maths on top. Parents own their children, objects own their
 * components and a scene owns its roots, so each move passes a unique_ptr from one owner to
 * another. Lifecycle delivers Awake, OnEnable, OnDisable and OnDestroy, with flags on each
 * component that stop repeats. Objects are linked into the tree before they are activated, since
 * both the scene and the active state are found by walking up the parents. Callbacks may change
 * the tree in the middle of a walk, which is why state is tested again after them.
 */
#include "platform/object.h"

#include <algorithm>
#include <map>

#include "platform/boot_state.h"
#include "platform/coroutine.h"
#include "platform/data.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace nest {

namespace {
// Ids order contacts and tweens: each run numbers its objects from 1, so a run
// plays the same whatever ran before it in the process.
int g_nextId = 1;
NEST_BOOT_RESET(g_nextId = 1);
}  // namespace

Object::Object() : live_(std::make_shared<Liveness>()), id_(g_nextId++) {}
// The source is ignored on purpose: a copy is a new object with its own id and its own liveness
// record.
Object::Object(const Object&) : Object() {}
Object::~Object() { MarkDead(); }

void ThrowNullReference(const char* type) {
  throw NullReferenceError(std::string("NullReferenceException: a destroyed or unset ") + type + " was used");
}

// ---------------------------------------------------------------- lifecycle

struct Lifecycle {
  // Callers test this before delivering lifecycle calls, so a detached tree can be built or
  // changed without waking its components.
  static bool InScene(const GameObject& o) { return o.scene() != nullptr; }

  static void Enable(Component& c) {
    // enableDelivered_ records that OnEnable has gone out, so OnEnable and OnDisable alternate
    // whichever path leads here.
    if (c.enableDelivered_ || !c.enabled_ || c.destroying_) return;
    // Set before the callback: an OnEnable that disables its own component then still gets its
    // OnDisable, and a nested Enable does nothing.
    c.enableDelivered_ = true;
    // A Transform has no per-frame calls; keep it out of the frame's lists.
    if (!dynamic_cast<Transform*>(&c)) Engine::Get().ComponentEnabled(c);
    Engine::SafeCall("OnEnable", [&] { c.OnEnable(); });
  }
  static void Disable(Component& c, bool objectDeactivated) {
    if (!c.enableDelivered_) return;
    c.enableDelivered_ = false;
    Engine::Get().ComponentDisabled(c);
    Engine::SafeCall("OnDisable", [&] { c.OnDisable(); });
    // Scheduled work stops when the object goes inactive. Disabling or destroying just the
    // component passes false and leaves the scheduler alone here.
    if (objectDeactivated)
      if (auto* b = dynamic_cast<Behaviour*>(&c)) Scheduler::StopAllOf(b);
  }
  static void AwakeAndEnable(Component& c) {
    if (c.destroying_) return;
    if (!c.awoken_) {
      // Set before Awake runs, so that an activation started from inside Awake does not run it a
      // second time.
      c.awoken_ = true;
      Engine::Get().AddPendingStart(c);
      Engine::SafeCall("Awake", [&] { c.Awake(); });
    }
    // Tested afresh because Awake may have switched the object off; OnEnable then waits for the
    // next activation.
    if (c.go_ && c.go_->activeInHierarchy() && !c.destroying_) Enable(c);
  }
  // The object's activeInHierarchy has become true.
  static void Activate(GameObject& o) {
    // A callback may destroy o, so the loops test this handle before they touch o again.
    Ref<GameObject> keep(o);
    // By index, with the size read each round: a callback may add components and reallocate the
    // vector. The added ones are visited too, and the flags turn a second visit into nothing.
    for (size_t i = 0; i < o.components_.size(); ++i) {
      if (!keep || !o.activeInHierarchy()) return;
      AwakeAndEnable(*o.components_[i]);
    }
    // Children follow once the object's own components are awake and enabled, so a child's Awake
    // can rely on its parent's.
    for (size_t i = 0; i < o.children_.size(); ++i) {
      if (!keep || !o.activeInHierarchy()) return;
      GameObject& ch = *o.children_[i];
      if (ch.activeSelf_ && !ch.destroying_) Activate(ch);
    }
  }
  // The object's activeInHierarchy has become false.
  static void Deactivate(GameObject& o) {
    for (size_t i = 0; i < o.components_.size(); ++i) Disable(*o.components_[i], true);
    // A child that is off by its own flag was inactive already, so its subtree has nothing to
    // undo.
    for (size_t i = 0; i < o.children_.size(); ++i)
      if (o.children_[i]->activeSelf_) Deactivate(*o.children_[i]);
  }
  // Works bottom-up, so a parent's OnDestroy runs after those of its children. Components that
  // were not awoken are flagged but get no OnDestroy.
  static void CallDestroy(GameObject& o) {
    for (auto& ch : o.children_) CallDestroy(*ch);
    for (size_t i = 0; i < o.components_.size(); ++i) {
      Component& c = *o.components_[i];
      c.destroying_ = true;
      if (c.awoken_) Engine::SafeCall("OnDestroy", [&] { c.OnDestroy(); });
    }
  }
  // Flags the whole tree before the first OnDestroy runs, so that name and tag searches made from
  // those callbacks skip all of it.
  static void MarkTree(GameObject& o) {
    o.destroying_ = true;
    for (auto& ch : o.children_) MarkTree(*ch);
  }
  // ref must be the object that copy owns; it stays valid because only the pointer moves. Nothing
  // is activated here, which lets Instantiate set the pose first.
  static void Place(GameObject& ref, std::unique_ptr<GameObject> copy, Transform* parent) {
    GameObject::StructureChanged();
    if (parent) {
      ref.parent_ = &parent->gameObject();
      parent->gameObject().children_.push_back(std::move(copy));
    } else {
      SceneManager::GetActiveScene().AdoptRoot(std::move(copy));
    }
  }
  static bool Destroying(const GameObject& o) { return o.destroying_; }
  static void DestroyObject(GameObject& o) {
    // Stops the recursion when a callback destroys an object whose destruction is already under
    // way.
    if (o.destroying_) return;
    bool inScene = o.scene() != nullptr;
    // OnDisable goes out to the active tree before anything is flagged, so those callbacks can
    // still find the objects.
    if (inScene && o.activeInHierarchy()) Lifecycle::Deactivate(o);
    Lifecycle::MarkTree(o);
    GameObject::StructureChanged();
    if (inScene) Lifecycle::CallDestroy(o);
    // Release from the owner; destructors mark everything dead.
    std::unique_ptr<GameObject> owned;
    // The pointer is taken out of its list first, so the destructors run after the list is whole
    // again. A detached root has neither parent nor scene: owned stays empty and its builder keeps
    // it.
    if (GameObject* p = o.parent_) {
      auto& v = p->children_;
      auto it = std::find_if(v.begin(), v.end(), [&](auto& u) { return u.get() == &o; });
      if (it != v.end()) {
        owned = std::move(*it);
        v.erase(it);
      }
    } else if (Scene* s = o.scene_) {
      owned = s->ReleaseRoot(o);
    }
    // Frees the tree, so o must not be used from here on if it had an owner.
    owned.reset();
    // Again: an OnDestroy above may have cached the tree still holding it.
    GameObject::StructureChanged();
  }

  static void DestroyComponent(Component& c) {
    if (c.destroying_) return;
    // transform_ points at this component and position, parent and path lookups go through it, so
    // it lives as long as its object.
    if (dynamic_cast<Transform*>(&c)) {
      Debug::LogError("Can't destroy Transform component of '" + c.gameObject().name + "'");
      return;
    }
    // Fetched now because c is gone by the end.
    GameObject& o = c.gameObject();
    Lifecycle::Disable(c, false);
    c.destroying_ = true;
    GameObject::StructureChanged();  // GetComponent no longer finds it
    if (c.awoken_) Engine::SafeCall("OnDestroy", [&] { c.OnDestroy(); });
    auto& v = o.components_;
    // Searched for only now, since OnDestroy may have added or removed components and shifted the
    // positions.
    auto it = std::find_if(v.begin(), v.end(), [&](auto& u) { return u.get() == &c; });
    if (it != v.end()) {
      // Held until the end of the block, so the component dies after it has left the list and
      // after StructureChanged.
      std::unique_ptr<Component> owned = std::move(*it);
      v.erase(it);
      GameObject::StructureChanged();
    }
  }
};

// ---------------------------------------------------------------- Component

Component::~Component() {
  // Covers a component freed without going through Disable, which must still leave the engine's
  // lists.
  if (activeSlot_ >= 0) Engine::Get().ComponentDisabled(*this);
}
Transform& Component::transform() const { return go_->transform(); }
const std::string& Component::name() const { return go_->name; }
const std::string& Component::tag() const { return go_->tag; }
bool Component::CompareTag(const std::string& t) const { return go_->tag == t; }

void Component::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  // Elsewhere only the flag is stored, and Enable reads it when the object is next activated.
  if (!go_ || !awoken_ || !Lifecycle::InScene(*go_) || !go_->activeInHierarchy()) return;
  if (e)
    Lifecycle::Enable(*this);
  else
    Lifecycle::Disable(*this, false);
}

bool Component::isActiveAndEnabled() const { return enabled_ && enableDelivered_; }

const TypeInfo* Component::typeInfo() const { return TypeRegistry::Get().Find(std::type_index(typeid(*this))); }
// Falls back to the typeid name, whose spelling depends on the compiler, when the type is not
// registered.
std::string Component::TypeName() const {
  if (auto* t = typeInfo()) return t->name;
  return typeid(*this).name();
}

// ---------------------------------------------------------------- GameObject

GameObject::GameObject(std::string n) : name(std::move(n)) {
  // The Transform is component 0 for the object's whole life; the destructor relies on this to
  // free it last. It is linked by hand, so no lifecycle call happens during construction.
  auto t = std::make_unique<Transform>();
  t->go_ = this;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() {
  // Children first, then components (the Transform last), so that handles
  // test false bottom-up and no destructor sees a half-dead parent.
  destroying_ = true;
  children_.clear();
  while (components_.size() > 1) components_.pop_back();
  components_.clear();
  StructureChanged();
  MarkDead();
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool a) {
  if (a == activeSelf_) return;
  // Callbacks follow the effective state, not the flag: under an inactive parent, was and now are
  // both false and only the flag changes.
  bool was = activeInHierarchy();
  activeSelf_ = a;
  bool now = activeInHierarchy();
  if (was == now || destroying_ || !Lifecycle::InScene(*this)) return;
  if (now)
    Lifecycle::Activate(*this);
  else
    Lifecycle::Deactivate(*this);
}

// The scene is read from the topmost object, so adopting or releasing a root carries its whole
// tree along.
Scene* GameObject::scene() const {
  const GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return o->scene_;
}

Component& GameObject::AttachComponent(std::unique_ptr<Component> c) {
  c->go_ = this;
  Component& ref = *c;
  components_.push_back(std::move(c));
  StructureChanged();
  // On an active object in a scene, Awake and OnEnable have run by the time this returns.
  // Otherwise they wait for Activate.
  if (Lifecycle::InScene(*this) && activeInHierarchy() && !destroying_) Lifecycle::AwakeAndEnable(ref);
  return ref;
}

GameObject& GameObject::Create(const std::string& n, Transform* parent) {
  auto obj = std::make_unique<GameObject>(n);
  GameObject& ref = *obj;
  StructureChanged();
  if (parent) {
    ref.parent_ = &parent->gameObject();
    parent->gameObject().children_.push_back(std::move(obj));
  } else {
    SceneManager::GetActiveScene().AdoptRoot(std::move(obj));
  }
  // Only the Transform exists at this point; components attached later are awoken by
  // AttachComponent.
  if (Lifecycle::InScene(ref) && ref.activeInHierarchy()) Lifecycle::Activate(ref);
  return ref;
}

namespace {
// Depth first, parent before children, and the first match wins. An inactive object hides its
// whole subtree.
GameObject* FindIn(GameObject& o, const std::function<bool(GameObject&)>& pred) {
  if (!o.activeInHierarchy() || o.IsAlive() == false) return nullptr;
  if (pred(o)) return &o;
  for (auto& ch : o.children())
    if (auto* f = FindIn(*ch, pred)) return f;
  return nullptr;
}
void CollectIn(GameObject& o, const std::function<bool(GameObject&)>& pred, std::vector<GameObject*>& out) {
  if (!o.activeInHierarchy()) return;
  if (pred(o)) out.push_back(&o);
  for (auto& ch : o.children()) CollectIn(*ch, pred, out);
}
}  // namespace

GameObject* GameObject::Find(const std::string& n) {
  // A path ("Canvas/Panel") is matched from a root, as a name otherwise.
  if (n.find('/') != std::string::npos) {
    // A leading slash is dropped, so "/Canvas/Panel" and "Canvas/Panel" mean the same.
    std::string p = n[0] == '/' ? n.substr(1) : n;
    // An inactive match does not end the search; the next scene is still tried.
    for (Scene* s : SceneManager::LoadedScenes())
      if (auto* o = s->FindPath(p); o && o->activeInHierarchy()) return o;
    return nullptr;
  }
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      if (auto* f = FindIn(*r, [&](GameObject& g) { return !g.destroying_ && g.name == n; })) return f;
  return nullptr;
}
std::vector<GameObject*> GameObject::FindGameObjectsWithTag(const std::string& t) {
  std::vector<GameObject*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      CollectIn(
          *r, [&](GameObject& g) { return !g.destroying_ && g.tag == t; }, out);
  return out;
}

std::string GameObject::Path() const {
  std::vector<const GameObject*> chain;
  for (const GameObject* o = this; o; o = o->parent_) chain.push_back(o);
  std::string p;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!p.empty()) p += "/";
    p += (*it)->name;
  }
  return p;
}

// ---------------------------------------------------------------- Transform

Transform* Transform::parent() const {
  GameObject* p = gameObject().parent_;
  return p ? &p->transform() : nullptr;
}

Transform& Transform::root() const {
  const Transform* t = this;
  while (t->parent()) t = t->parent();
  return const_cast<Transform&>(*t);
}

glm::mat4 Transform::localToWorldMatrix() const {
  // Read from right to left: a point is scaled, rotated, then moved, and the parent's matrix
  // applies after that.
  glm::mat4 m = glm::translate(glm::mat4(1), localPosition) * glm::mat4_cast(localRotation) *
                glm::scale(glm::mat4(1), localScale);
  if (Transform* p = parent()) return p->localToWorldMatrix() * m;
  return m;
}
glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vector3 Transform::position() const {
  // localPosition is a point in the parent's space, so the parent's mapping, not this object's
  // own, takes it to the world.
  if (Transform* p = parent()) return p->TransformPoint(localPosition);
  return localPosition;
}
void Transform::SetPosition(const Vector3& w) {
  if (Transform* p = parent())
    localPosition = p->InverseTransformPoint(w);
  else
    localPosition = w;
}
Quaternion Transform::rotation() const {
  if (Transform* p = parent()) return p->rotation() * localRotation;
  return localRotation;
}
void Transform::SetRotation(const Quaternion& q) {
  // World rotation is parent * local, so local is inverse(parent) * world. Normalising keeps
  // rounding errors from piling up over repeated calls.
  if (Transform* p = parent())
    localRotation = glm::normalize(glm::inverse(p->rotation()) * q);
  else
    localRotation = glm::normalize(q);
}
// Multiplies the scales axis by axis and leaves rotation out, so it is only approximate when a
// rotated child sits under an unevenly scaled parent.
Vector3 Transform::lossyScale() const {
  if (Transform* p = parent()) return p->lossyScale() * localScale;
  return localScale;
}
// Applied level by level (scale, rotation, translation), which equals the
// matrix product without building or inverting 4x4 matrices: the physics
// sync calls these for every body on every step.
Vector3 Transform::TransformPoint(const Vector3& p) const {
  // With scale 2, no rotation and position (1, 0, 0), the point (3, 0, 0) becomes (7, 0, 0).
  // InverseTransformPoint goes back: (7 - 1) / 2 = 3.
  Vector3 q = localPosition + localRotation * (localScale * p);
  if (Transform* par = parent()) return par->TransformPoint(q);
  return q;
}
Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
  Vector3 q = p;
  // The recursion undoes the outermost level first, then this one, with its steps reversed:
  // translation, rotation, scale.
  if (Transform* par = parent()) q = par->InverseTransformPoint(p);
  // A zero scale maps no point back (infinite or not a number), as a
  // singular matrix would: a panel shrunk to nothing must not be hit.
  return (glm::inverse(localRotation) * (q - localPosition)) / localScale;
}
// Rotation only: position and scale do not count, so the vector keeps its length.
Vector3 Transform::TransformDirection(const Vector3& d) const { return rotation() * d; }

int Transform::childCount() const { return int(gameObject().children_.size()); }
// at() throws std::out_of_range for a bad index, negative ones included, as they become huge when
// cast.
Transform& Transform::GetChild(int i) const { return gameObject().children_.at(size_t(i))->transform(); }

Transform* Transform::Find(const std::string& path) const {
  const GameObject* cur = &gameObject();
  size_t start = 0;
  // For "a/b", start goes 0, 2, 4 and the loop ends at 4 > 3. Empty parts and "." are skipped, so
  // "a//b" equals "a/b" and an empty path yields this transform.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      const GameObject* next = nullptr;
      // Only the first child of that name is followed: if the rest of the path is missing beneath
      // it, a later namesake is not tried.
      for (auto& ch : cur->children_)
        if (ch->name == part && !ch->destroying_) {
          next = ch.get();
          break;
        }
      if (!next) return nullptr;
      cur = next;
    }
    start = end + 1;
  }
  return &cur->transform();
}

int Transform::GetSiblingIndex() const {
  GameObject& o = gameObject();
  if (GameObject* p = o.parent_) {
    auto& v = p->children_;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i].get() == &o) return int(i);
  } else if (Scene* s = o.scene_) {
    auto& v = s->roots();
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i].get() == &o) return int(i);
  }
  return 0;
}

void Transform::SetSiblingIndex(int idx) {
  GameObject& o = gameObject();
  GameObject* p = o.parent_;
  // Order can be changed among a parent's children only; for a root this does nothing.
  if (!p) return;
  auto& v = p->children_;
  auto it = std::find_if(v.begin(), v.end(), [&](auto& u) { return u.get() == &o; });
  if (it == v.end()) return;
  auto owned = std::move(*it);
  v.erase(it);
  // Clamped after the removal, so the size is now the last valid slot: of three children two
  // remain, and an index of 9 becomes 2, the end.
  idx = std::clamp(idx, 0, int(v.size()));
  v.insert(v.begin() + idx, std::move(owned));
  GameObject::StructureChanged();
}

bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent())
    if (t == &other) return true;
  return false;
}

void Transform::SetParent(Transform* np, bool worldPositionStays) {
  GameObject& o = gameObject();
  Transform* op = parent();
  if (np == op) return;
  // IsChildOf is true for the object itself as well, so this also refuses making it its own
  // parent. A cycle would make every walk up the parents endless.
  if (np && np->IsChildOf(*this)) {
    Debug::LogError("Cannot make '" + o.name + "' a child of its own descendant");
    return;
  }
  // World pose, active state and scene all depend on the old parent chain, so they are read before
  // the object is unlinked.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  bool wasActive = o.activeInHierarchy();
  Scene* oldScene = o.scene();

  std::unique_ptr<GameObject> owned;
  if (GameObject* p = o.parent_) {
    auto& v = p->children_;
    auto it = std::find_if(v.begin(), v.end(), [&](auto& u) { return u.get() == &o; });
    owned = std::move(*it);
    v.erase(it);
  } else if (Scene* s = o.scene_) {
    owned = s->ReleaseRoot(o);
  } else {
    // A detached root is owned by whoever built it; reparenting it would
    // steal it. Not supported.
    Debug::LogError("SetParent on a detached object '" + o.name + "'");
    return;
  }
  o.parent_ = nullptr;
  o.scene_ = nullptr;
  GameObject::StructureChanged();
  if (np) {
    o.parent_ = &np->gameObject();
    np->gameObject().children_.push_back(std::move(owned));
  } else {
    // An object that becomes a root stays in the scene it was in, which need not be the active
    // one.
    Scene* target = oldScene ? oldScene : &SceneManager::GetActiveScene();
    target->AdoptRoot(std::move(owned));
  }
  // Without this the local values stay as they are, and the object moves with its new parent's
  // frame.
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    // World scale 6 under a parent scaled by 2 gives local scale 3. On an axis where the parent's
    // scale is 0, the world value is kept to avoid dividing by zero.
    Vector3 ps = np ? np->lossyScale() : Vector3(1);
    localScale =
        Vector3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z);
  }
  // Moving between two active parents in a scene triggers no callbacks; only a change of the
  // effective state does.
  bool nowActive = o.activeInHierarchy();
  bool inScene = o.scene() != nullptr;
  if (inScene && !o.destroying_) {
    if (!wasActive && nowActive) Lifecycle::Activate(o);
    if (wasActive && !nowActive) Lifecycle::Deactivate(o);
    // In a detached tree the object could count as active without having been awoken, so entering
    // a scene needs its own activation. If the first test already ran it, the flags make this a
    // repeat without effect.
    if (!oldScene && nowActive) Lifecycle::Activate(o);
  }
}

// ---------------------------------------------------------------- destruction

void Destroy(GameObject& obj, float delay) { Engine::Get().QueueDestroy(obj, delay); }
// Only queues the request with the engine. DestroyImmediate runs the callbacks and frees the
// component before it returns, so the caller's reference is dead afterwards.
void Destroy(Component& c, float delay) { Engine::Get().QueueDestroy(c, delay); }
void internal::DestroyObjectNow(GameObject& obj) { Lifecycle::DestroyObject(obj); }
void internal::DestroyComponentNow(Component& c) { Lifecycle::DestroyComponent(c); }
void DestroyImmediate(GameObject& obj) { Lifecycle::DestroyObject(obj); }
void DestroyImmediate(Component& c) { Lifecycle::DestroyComponent(c); }
void internal::ActivateTree(GameObject& root) {
  // Does nothing for a tree that is detached, inactive or already being destroyed.
  if (root.scene() && root.activeInHierarchy() && !Lifecycle::Destroying(root)) Lifecycle::Activate(root);
}

void DontDestroyOnLoad(GameObject& obj) {
  if (obj.parentObject()) {
    Debug::LogWarning("DontDestroyOnLoad only works for root objects: '" + obj.name + "'");
    return;
  }
  Scene* s = obj.scene();
  Scene& keep = SceneManager::DontDestroyScene();
  if (!s || s == &keep) return;
  // Ownership moves from one scene to the other without OnDisable or OnEnable, because the object
  // stays as active as it was.
  keep.AdoptRoot(s->ReleaseRoot(obj));
}

// ---------------------------------------------------------------- copies

GameObject& Instantiate(const GameObject& original, Transform* parent, bool worldSpace) {
  auto copy = CloneTree(original);
  copy->name = original.name + "(Clone)";
  GameObject& ref = *copy;
  Vector3 wp = original.transform().position();
  Quaternion wr = original.transform().rotation();
  if (parent) {
    Lifecycle::Place(ref, std::move(copy), parent);
    // Without worldSpace the copy keeps the original's local pose and so takes up the same place
    // relative to the new parent.
    if (worldSpace) {
      ref.transform().SetPosition(wp);
      ref.transform().SetRotation(wr);
    }
  } else {
    // The copy becomes a root, where local and world pose are the same, so the original's world
    // values can be stored directly.
    ref.transform().localPosition = wp;
    ref.transform().localRotation = wr;
    SceneManager::GetActiveScene().AdoptRoot(std::move(copy));
  }
  // Comes last, so that Awake and OnEnable see the final name, parent and pose.
  if (ref.scene() && ref.activeInHierarchy()) Lifecycle::Activate(ref);
  return ref;
}

GameObject& Instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent) {
  auto copy = CloneTree(original);
  copy->name = original.name + "(Clone)";
  GameObject& ref = *copy;
  // Must precede the two setters: position and rotation are world values, and the setters convert
  // them through the parent linked here.
  Lifecycle::Place(ref, std::move(copy), parent);
  ref.transform().SetPosition(position);
  ref.transform().SetRotation(rotation);
  if (ref.scene() && ref.activeInHierarchy()) Lifecycle::Activate(ref);
  return ref;
}

// ---------------------------------------------------------------- layers

namespace {
// The built-in layers, then whatever this run's configuration and scenes name.
struct LayerNames {
  std::map<int, std::string> byLayer{
      {0, "Default"}, {1, "TransparentFX"}, {2, "Ignore Raycast"}, {4, "Water"}, {5, "UI"}};
};
std::map<int, std::string>& layerNames() { return BootState<LayerNames>().byLayer; }
}  // namespace
// The map is ordered by number, so the lowest layer wins if two share a name. An unknown name
// gives -1.
int LayerMask::NameToLayer(const std::string& n) {
  for (auto& [k, v] : layerNames())
    if (v == n) return k;
  return -1;
}
int LayerMask::GetMask(std::initializer_list<std::string> names) {
  int m = 0;
  for (auto& n : names) {
    int l = NameToLayer(n);
    // "Water" and "UI" give 1 << 4 | 1 << 5 = 16 + 32 = 48. Unknown names add no bit, since
    // shifting by -1 would be undefined.
    if (l >= 0) m |= 1 << l;
  }
  return m;
}
void LayerMask::SetLayerName(int l, const std::string& n) {
  // Layers are bits of a 32-bit mask, so numbers outside 0 to 31 are ignored. Naming a layer again
  // replaces its old name.
  if (l >= 0 && l < 32) layerNames()[l] = n;
}

}  // namespace nest
