// Pointer routing: presses, drags and releases on colliders, sent to the
// components of the collider's object.
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/physics_world.h"

namespace nest {

using physics::World;

namespace {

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

NEST_SYSTEM(PhysicsPointerSystem);

}  // namespace nest
