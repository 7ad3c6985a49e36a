#include "rope/breakable.h"

#include <algorithm>
#include <cmath>

#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/time.h"
#include "rope/use_line_renderer.h"

namespace nest {

void Breakable::OnEnable() {
  broken = false;
  jointGot = false;
  breakCount = 0;
  if (!tr) tr = Ref<Transform>(&transform());
  if (!joint) joint = Ref<HingeJoint2D>(GetComponent<HingeJoint2D>());
  // Without a limit the count test always passes.
  if (!limitBreakCount) maxBreakCount = breakCount + 1;
  time = Time::time;
}

void Breakable::FixedUpdate() {
  if (!(Time::time > time + kQuietTime) || breakCount >= maxBreakCount || broken) return;
  HingeJoint2D* j = joint.get();
  Transform* rope = transform().parent();
  if (j && j->connectedBody) {
    if (!jointGot) {
      Transform& next = j->connectedBody->transform();
      connectedObject = Ref<Transform>(&next);
      connectedJoint = Ref<HingeJoint2D>(next.GetComponent<HingeJoint2D>());
      jointGot = true;
    }
    // Each test that is exceeded breaks, both in the same step.
    if (connectedJoint && connectedObject) {
      float c = std::clamp(glm::dot(transform().up(), connectedObject->up()), -1.f, 1.f);
      if (std::acos(c) * kRad2Deg > breakAngle) BreakOn(rope);
    }
    if (Transform* next = connectedObject.get())
      if (glm::length(transform().position() - next->position()) > breakDistance) BreakOn(rope);
  }
  if (!joint)
    broken = true;
  else if (jointGot && !joint->enabled())
    broken = true;
}

void Breakable::Break() { BreakOn(transform().parent()); }

void Breakable::BreakOn(Transform* holder) {
  if (limitBreakCount && holder) {
    // The count is the rope's: every link of it keeps a copy. A link
    // without the component (a rope of mixed links) has none to raise.
    for (int i = 0; i < holder->childCount(); ++i)
      if (auto* b = holder->GetChild(i).GetComponent<Breakable>()) ++b->breakCount;
  }
  HingeJoint2D* j = joint.get();
  if (j) {
    j->SetEnabled(false);
    if (auto* c = GetComponent<Collider2D>()) c->isTrigger = true;
    if (auto* r = GetComponent<Renderer>()) r->SetEnabled(false);
  }
  broken = true;
  // Split once: a second break in the step finds the link already set aside.
  if (j && holder && transform().parent() == holder)
    if (auto* line = holder->GetComponent<UseLineRenderer>()) line->Split(gameObject().name, newMatPerChunk);
}

NEST_COMPONENT(Breakable, Behaviour) {
  t.Field("breakAngle", &Breakable::breakAngle);
  t.Field("breakDistance", &Breakable::breakDistance);
  t.Field("newMatPerChunk", &Breakable::newMatPerChunk);
  t.Field("limitBreakCount", &Breakable::limitBreakCount);
  t.Field("maxBreakCount", &Breakable::maxBreakCount);
  t.Field("joint", &Breakable::joint);
  t.Field("connectedJoint", &Breakable::connectedJoint);
  t.Field("connectedObject", &Breakable::connectedObject);
  t.Field("tr", &Breakable::tr);
}

}  // namespace nest
