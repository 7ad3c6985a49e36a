// Builds small rope scenes in code: a camera, anchors, an egg-like body.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "platform/camera.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "support/harness.h"

namespace nest::test {

inline GameObject& MakeCamera() {
  GameObject& cam = GameObject::Create("Main Camera");
  cam.tag = "MainCamera";
  cam.transform().localPosition = {0, 0, -10};
  // The view is 10 units tall, the same half-height of 5 that Game::WorldToScreen falls back on
  // without a main camera.
  cam.AddComponent<Camera>().orthographicSize = 5;
  return cam;
}

inline GameObject& MakeAnchor(Vector3 at, const std::string& name = "A") {
  GameObject* t = Resources::LoadTemplate("Rope/hook");
  GameObject& a = Instantiate(*t, at, Quaternion(1, 0, 0, 0));
  a.name = name;
  return a;
}

// An egg-sized body: 0.5 units wide, heavier than the links.
inline GameObject& MakeEgg(Vector3 at, float mass = 1.f) {
  GameObject& e = GameObject::Create("Egg");
  e.transform().SetPosition(at);
  auto& rb = e.AddComponent<Rigidbody2D>();
  rb.mass = mass;
  rb.angularDrag = 0.5f;
  e.AddComponent<CircleCollider2D>().radius = 0.25f;
  return e;
}

inline GameObject* ChainTemplate() {
  GameObject* t = Resources::LoadTemplate("Rope/chain");
  // Changes the template itself, not a copy, and passes a failed load on as null for the caller to
  // check.
  if (t)
    if (auto* h = t->GetComponent<HingeJoint2D>()) h->SetEnabled(false);
  return t;
}

inline std::vector<GameObject*> Links(const GameObject& holder) {
  std::vector<GameObject*> v;
  for (auto& c : holder.children()) v.push_back(c.get());
  return v;
}

// The largest distance between the two world points a joint ties together.
inline float WorstGap(const GameObject& root) {
  float worst = 0;
  for (auto* h : root.GetComponentsInChildren<AnchoredJoint2D>(false)) {
    // Joints that hold nothing are left out, so a link whose hinge was let go by a cut doesn't
    // count as a gap.
    if (!h->enabled() || !h->connectedBody || !h->isHolding()) continue;
    Vector3 a = h->transform().TransformPoint({h->anchor.get(), 0});
    Vector3 b = h->connectedBody->transform().TransformPoint({h->connectedAnchor.get(), 0});
    float gap = glm::length(Vector2(a - b));
    // A distance joint is meant to keep its ends apart, so its gap is the deviation from the set
    // length: ends 0.5 apart with a distance of 0.45 give 0.05, and being too close counts just as
    // much.
    if (auto* d = dynamic_cast<DistanceJoint2D*>(h)) gap = std::fabs(gap - d->distance);
    worst = std::max(worst, gap);
  }
  return worst;
}

}  // namespace nest::test
