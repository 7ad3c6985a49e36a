#include "rope/line_manager.h"

#include <algorithm>

#include "egg/game_manager.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/time.h"

namespace nest {

void LineBehaviour::Awake() {
  if (!lineCollider) lineCollider = Ref<EdgeCollider2D>(GetComponent<EdgeCollider2D>());
}

// The object eases toward the finger (a pen tip drawn on it trails behind),
// but what was drawn stays where it was drawn: the stored points, kept
// relative to the object, are moved back by as much as the object moves.
// Measured from where they were stored, with the object since gone on, the
// old points would slide after the finger and the 0.1 spacing test would
// compare a relative point with a world one, adding a point every frame.
void LineBehaviour::updateLine(float x, float y) {
  Vector3 own = transform().position();
  Vector3 p{x, y, 0};
  Vector3 moved = (p - own) * std::clamp(speed * Time::deltaTime, 0.f, 1.f);
  transform().SetPosition(own + moved);
  if (moved != Vector3(0)) {
    for (auto& q : points) q -= Vector2(moved);
    Apply();
  }
  Vector2 here = Vector2(transform().position());
  if (points.empty() || glm::length(here + points.back() - Vector2(x, y)) > 0.1f) setPoint({x, y});
}

void LineBehaviour::setPoint(Vector2 p) {
  Vector3 own = transform().position();
  points.push_back({p.x - own.x, p.y - own.y});
  Apply();
}

void LineBehaviour::Apply() {
  if (points.size() < 2) return;
  if (auto* c = lineCollider.get()) c->points = points;
  // A line renderer on the object, if any, shows what the collider holds.
  if (auto* r = GetComponent<LineRenderer>()) {
    r->useWorldSpace = false;
    r->SetPositionCount(int(points.size()));
    for (size_t i = 0; i < points.size(); ++i) r->SetPosition(int(i), {points[i], 0});
  }
}

void LineBehaviour::OnTriggerEnter2D(Collider2D& other) { Wipe(other); }
void LineBehaviour::OnTriggerStay2D(Collider2D& other) { Wipe(other); }

void LineBehaviour::WipeCrossed() {
  Vector2 at(transform().position());
  for (size_t i = 1; i < points.size(); ++i) {
    Vector2 a = at + points[i - 1], d = points[i] - points[i - 1];
    float len = glm::length(d);
    if (len < 1e-5f) continue;
    for (auto& hit : Physics2D::RaycastAll(a, d / len, len, ~0))
      if (hit.collider) Wipe(*hit.collider);
  }
}

void LineBehaviour::Wipe(Collider2D& other) {
  GameObject& link = other.gameObject();
  if (!link.CompareTag("rope2D")) return;
  // A loose link has no rope to take with it, and the scene's roots are no rope.
  Transform* rope = link.transform().parent();
  if (!rope) return;
  for (int i = 0; i < rope->childCount(); ++i) Destroy(rope->GetChild(i).gameObject());
}

void LineManager::Awake() {
  if (GameManager* gm = GameManager::instence.get()) gm->StandCutterDown();
}

void LineManager::OnDisable() {
  activeLine.reset();
  if (GameObject* l = line.get()) Destroy(*l);
  line.reset();
}

void LineManager::Update() {
  Camera* cam = Camera::main();
  auto world = [cam] { return cam->ScreenToWorldPoint(Input::mousePosition()); };
  if (Input::GetMouseButtonDown(0) && cam) {
    if (GameObject* prefab = linePrefab.get()) {
      Vector3 w = world();
      GameObject& l = Instantiate(*prefab, Vector3(w.x, w.y, 0), Quaternion(1, 0, 0, 0));
      line = Ref<GameObject>(&l);
      activeLine = Ref<LineBehaviour>(l.GetComponent<LineBehaviour>());
      if (!activeLine) Debug::LogError("LineManager: linePrefab '" + prefab->name + "' has no LineBehaviour");
    } else {
      Debug::LogError("LineManager: no linePrefab to draw with");
    }
  }
  if (LineBehaviour* a = activeLine.get(); a && cam) {
    Vector3 w = world();
    a->updateLine(w.x, w.y);
  }
  if (Input::GetMouseButtonUp(0)) {
    if (LineBehaviour* a = activeLine.get()) a->WipeCrossed();
    activeLine.reset();
    if (GameObject* l = line.get()) Destroy(*l);
    line.reset();
  }
}

NEST_COMPONENT(LineBehaviour, Behaviour) {
  t.Field("speed", &LineBehaviour::speed);
  t.Field("points", &LineBehaviour::points);
  t.Field("lineCollider", &LineBehaviour::lineCollider);
}

NEST_COMPONENT(LineManager, Behaviour) { t.Field("linePrefab", &LineManager::linePrefab); }

}  // namespace nest
