/*
 * Turns the component's settings into ropes, on request or when C is pressed; R takes the last one
 * apart. CreateRope checks the settings and chooses the pairs of points; Create readies the
 * anchors and a new holder, then starts Rope2D's delayed build as a coroutine of this component.
 * Start sets up the link pool beforehand.
 */
#include "rope/runtime_rope.h"

#include "level/level_owner.h"
#include "platform/boot_state.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"

namespace nest {

Ref<RuntimeRope> RuntimeRope::runRope;
NEST_BOOT_RESET(RuntimeRope::runRope = {});

// The first instance to wake keeps the slot for as long as its Ref holds.
void RuntimeRope::Awake() {
  if (!runRope) runRope = Ref<RuntimeRope>(this);
}

void RuntimeRope::Start() {
  // The template's hinge is switched off before the pool is made from it; PlaceLink enables a
  // link's hinge once it has a body to connect.
  if (GameObject* t = chainObject.get()) {
    if (auto* h = t->GetComponent<HingeJoint2D>())
      h->SetEnabled(false);
    else
      Debug::LogError("Chain Object Doesn't Have Hinge Joint 2D Component Attached");
  }
  rope.Initialize(chainObject.get(), 50);
}

void RuntimeRope::Update() {
  if (Input::GetKeyDown(KeyCode::C)) CreateRope();
  if (Input::GetKeyDown(KeyCode::R)) rope.Remove();
}

void RuntimeRope::CreateRope() {
  // A points holder supplies both anchors, so either may be missing when it is set.
  if (!pointA && !pointsHolder) {
    Debug::LogWarning("PointA Isn't Assigned");
    return;
  }
  if (!pointB && !pointsHolder) {
    Debug::LogWarning("PointB Isn't Assigned");
    return;
  }
  if (!chainObject) {
    Debug::LogWarning("Chain Object Isn't Assigned");
    return;
  }
  if (pointA && pointB && pointA == pointB) {
    Debug::LogWarning("Same Object Is Assigned For Both PointA and PointB");
    return;
  }
  if (Transform* holder = pointsHolder.get()) {
    pointsHolderArray.clear();
    for (int i = 0; i < holder->childCount(); ++i) pointsHolderArray.emplace_back(&holder->GetChild(i));
    size_t m = pointsHolderArray.size();
    if (m == 0) return;
    // Four points give the ropes 1-2, 2-3 and 3-4, and connectEndPoints adds 4-1. pointA and
    // pointB are overwritten on the way and keep the last pair.
    for (size_t i = 0; i + 1 < m; ++i) {
      pointA = pointsHolderArray[i];
      pointB = pointsHolderArray[i + 1];
      Create();
    }
    if (connectEndPoints) {
      pointA = pointsHolderArray[m - 1];
      pointB = pointsHolderArray[0];
      Create();
    }
    return;
  }
  Create();
}

void RuntimeRope::Create() {
  if (!chainObject || !pointA || !pointB) return;
  // Stored once worked out, so later ropes keep this width.
  if (ropeWidth <= 0) ropeWidth = 2 * Rope2D::HalfWidth(*chainObject);
  if (connectToA) {
    auto* j = pointA->GetComponent<DistanceJoint2D>();
    // A joint that already has a body is holding another rope, so a free one is added for
    // PlaceLink to find.
    if (!j || j->connectedBody) {
      pointA->gameObject().AddComponent<DistanceJoint2D>();
      if (auto* rb = pointA->GetComponent<Rigidbody2D>()) rb->bodyType = RigidbodyType2D::Kinematic;
    }
  }
  if (connectToB) {
    auto* j = pointB->GetComponent<DistanceJoint2D>();
    if (!j || j->connectedBody) pointB->gameObject().AddComponent<DistanceJoint2D>();
  }
  GameObject& holder = GameObject::Create("Chains Holder");
  chainsHolder = Ref<GameObject>(&holder);
  // Under the level's root, the rope goes away when that root is destroyed.
  if (LevelOwner* owner = LevelOwner::Current())
    if (GameObject* level = owner->LevelRoot()) holder.transform().SetParent(&level->transform(), true);
  StartCoroutine(rope.CreateRopeWithDelay(chainsHolder, chainObject, pointA, pointB, lockFirstChain, lockLastChain,
                                          connectToA, connectToB, hideEndChains, useLineRenderer, ropeMat, ropeWidth,
                                          delay));
}

NEST_COMPONENT(RuntimeRope, Behaviour) {
  t.Field("chainObject", &RuntimeRope::chainObject);
  t.Field("pointsHolder", &RuntimeRope::pointsHolder);
  t.Field("connectEndPoints", &RuntimeRope::connectEndPoints);
  t.Field("pointA", &RuntimeRope::pointA);
  t.Field("pointB", &RuntimeRope::pointB);
  t.Field("lockFirstChain", &RuntimeRope::lockFirstChain);
  t.Field("lockLastChain", &RuntimeRope::lockLastChain);
  t.Field("connectToA", &RuntimeRope::connectToA);
  t.Field("connectToB", &RuntimeRope::connectToB);
  t.Field("hideEndChains", &RuntimeRope::hideEndChains);
  t.Field("useLineRenderer", &RuntimeRope::useLineRenderer);
  t.Field("ropeMat", &RuntimeRope::ropeMat);
  t.Field("delay", &RuntimeRope::delay);
  t.Field("ropeWidth", &RuntimeRope::ropeWidth);
  t.Op("CreateRope", &RuntimeRope::CreateRope);
  t.Op("Create", &RuntimeRope::Create);
}

}  // namespace nest
