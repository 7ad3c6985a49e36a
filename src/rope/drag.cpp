#include "rope/drag.h"

#include <algorithm>
#include <vector>

#include "platform/boot_state.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/time.h"

namespace nest {

namespace {
struct PrimaryPress {
  std::vector<Ref<Drag>> drags;  // enabled, in enable order
  int decidedFrame = -1;
  bool takes = false;
};
PrimaryPress& Press() { return BootState<PrimaryPress>(); }

bool Draggable(const Collider2D& c) { return c.CompareTag("tack") || c.CompareTag("candy"); }
}  // namespace

void Drag::OnEnable() { Press().drags.emplace_back(this); }

void Drag::OnDisable() {
  std::erase_if(Press().drags, [this](const Ref<Drag>& d) { return !d || d.get() == this; });
}

bool Drag::TakesPrimaryPress() {
  PrimaryPress& p = Press();
  if (!Input::GetMouseButton(0) || p.drags.empty()) return p.takes = false;
  if (Input::GetMouseButtonDown(0) && p.decidedFrame != Time::frameCount) {
    p.decidedFrame = Time::frameCount;
    p.takes = std::any_of(p.drags.begin(), p.drags.end(), [](const Ref<Drag>& d) {
      return d && d->isActiveAndEnabled() && d->TakesPressAt(Input::mousePosition());
    });
  }
  return p.takes;
}

RaycastHit2D Drag::HitAt(Vector2 w) const {
  auto all = Physics2D::RaycastAll(w, {0, 0}, std::numeric_limits<float>::infinity(), layerMask);
  for (const RaycastHit2D& h : all)
    if (Draggable(*h.collider)) return h;
  return all.empty() ? RaycastHit2D{} : all.front();
}

// The same test as the press's first frame in Update: something is pulled
// on the spring or moved directly.
bool Drag::TakesPressAt(Vector3 screen) const {
  // A touch-screen Drag follows fingers only; the mouse's left button stays the cutter's.
  if (forTouchScreen && Input::touchCount() == 0) return false;
  Camera* cam = GetComponent<Camera>();
  if (!cam) cam = Camera::main();
  if (!cam || !dragger) return false;
  Vector3 w = cam->ScreenToWorldPoint(screen);
  RaycastHit2D hit = HitAt({w.x, w.y});
  if (!hit) return false;
  if (hit.collider->CompareTag("tack")) return true;
  return hit.collider->CompareTag("candy") && hit.collider->GetComponent<Rigidbody2D>() && springJoint;
}

void Drag::Start() {
  if (!dragger) {
    GameObject& d = GameObject::Create("dragger");
    d.AddComponent<Rigidbody2D>().bodyType = RigidbodyType2D::Kinematic;
    auto& s = d.AddComponent<SpringJoint2D>();
    // Firm enough to lift an egg on a rope, damped so it does not bounce.
    s.autoConfigureDistance = false;
    s.distance = 0;
    s.frequency = 5;
    s.dampingRatio = 0.7f;
    dragger = Ref<GameObject>(&d);
  }
  // The spring is held by the dragger's body.
  if (!dragger->GetComponent<Rigidbody2D>()) dragger->AddComponent<Rigidbody2D>().bodyType = RigidbodyType2D::Kinematic;
  springJoint = Ref<SpringJoint2D>(dragger->GetComponent<SpringJoint2D>());
  if (!springJoint)
    Debug::LogError("Drag: the dragger '" + dragger->name + "' has no SpringJoint2D; bodies are not pulled");
}

void Drag::Update() {
  bool pressed = forTouchScreen ? Input::touchCount() > 0 : Input::GetMouseButton(1) || TakesPrimaryPress();
  if (!pressed) {
    Release();
    return;
  }
  Camera* cam = GetComponent<Camera>();
  if (!cam) cam = Camera::main();
  if (!cam || !dragger) return;
  Vector3 screen = forTouchScreen ? Vector3(Input::GetTouch(0).position, 0) : Input::mousePosition();
  Vector3 w = cam->ScreenToWorldPoint(screen);
  dragger->transform().SetPosition({w.x, w.y, -1});

  if (dragging && !connectedRB) {
    // What was pulled is gone: let go of it.
    if (auto* s = springJoint.get()) s->connectedBody.reset();
    dragging = false;
    hitObject.reset();
    letGo_ = true;
  }
  if (letGo_) return;

  RaycastHit2D hit = HitAt({w.x, w.y});
  if (!hitObject) hitObject = Ref<Transform>(hit.transform);
  if (dragging) return;
  Rigidbody2D* body = hit ? hit.collider->GetComponent<Rigidbody2D>() : nullptr;
  bool tagged = hit && Draggable(*hit.collider);
  if (!movingTransform && tagged && body && springJoint) {
    SpringJoint2D& s = *springJoint;
    Vector3 p{hit.point, 0};
    s.anchor = Vector2(dragger->transform().InverseTransformPoint(p));
    s.connectedAnchor = Vector2(body->transform().InverseTransformPoint(p));
    s.connectedBody = Ref<Rigidbody2D>(body);
    body->bodyType = RigidbodyType2D::Dynamic;
    connectedRB = Ref<Rigidbody2D>(body);
    dragging = true;
  } else if (Transform* t = hitObject.get(); t && t->gameObject().CompareTag("tack")) {
    t->SetPosition({w.x, w.y, -1});
    movingTransform = true;
  }
}

void Drag::Release() {
  if (auto* s = springJoint.get()) s->connectedBody.reset();
  if (Rigidbody2D* rb = connectedRB.get(); rb && !rb->gameObject().CompareTag("candy")) {
    // A tack stays where it was let go: a kinematic body would keep the
    // speed the spring gave it and sail off.
    rb->bodyType = RigidbodyType2D::Kinematic;
    rb->SetVelocity({0, 0});
    rb->SetAngularVelocity(0);
  }
  connectedRB.reset();
  dragging = false;
  movingTransform = false;
  hitObject.reset();
  letGo_ = false;
}

NEST_COMPONENT(Drag, Behaviour) {
  t.Field("forTouchScreen", &Drag::forTouchScreen);
  t.Field("dragger", &Drag::dragger);
  t.Field("layerMask", &Drag::layerMask);
}

}  // namespace nest
