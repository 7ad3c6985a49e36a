/*
 * Builds hanging chains from copies of a link template and draws one kind of them as a polyline.
 * Both builders work from the top down: each new link's hinge is pointed at the body before it, so
 * the body carried from one turn of the loop to the next is what joins the chain. CreateRope ends
 * by handing its last link's body to the egg, LinkGenerator by hinging a weight to its last body.
 * After that only LinkGenerator works per frame, copying child positions into its line renderer.
 */
#include "rope/create_rope.h"

#include "egg/egg.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/tween.h"

namespace nest {

namespace {
// A link copy, tied to `prev` by the hinge its template brings.
GameObject& MakeLink(GameObject& tpl, Vector3 at, Transform& parent, Rigidbody2D* prev) {
  GameObject& link = Instantiate(tpl, at, Quaternion(1, 0, 0, 0), &parent);
  if (auto* h = link.GetComponent<HingeJoint2D>()) h->connectedBody = Ref<Rigidbody2D>(prev);
  return link;
}
}  // namespace

void CreateRope::Start() { RopeGenerator(); }

void CreateRope::RopeGenerator() {
  // Start passes through here too, so a nail gets no chain then; a later call builds one only once
  // isNail has been cleared.
  if (isNail) return;
  GameObject* tpl = linkPrefab.get();
  Rigidbody2D* prev = hook ? hook.get() : GetComponent<Rigidbody2D>();
  // A chain of no links needs neither template nor body, so it raises no warning.
  if (linkLength > 0 && (!tpl || !prev)) {
    Debug::LogWarning("CreateRope '" + gameObject().name + "': " + (!tpl ? "linkPrefab" : "hook") + " is missing");
    return;
  }
  Vector3 at = transform().position();
  for (int i = 0; i < linkLength; ++i) {
    GameObject& link = MakeLink(*tpl, at, transform(), prev);
    auto* body = link.GetComponent<Rigidbody2D>();
    // With linkLength 3, turns 0 and 1 only pass their body on; turn 2 goes on to tie the egg.
    if (i < linkLength - 1) {
      prev = body;
      continue;
    }
    Egg* egg = Egg::instence.get();
    if (!egg || !body) {
      Debug::LogWarning("CreateRope '" + gameObject().name + "': no classic egg to tie");
      break;
    }
    // The egg is turned upright at once and its rotation frozen before it is tied on.
    Tween::DOLocalRotate(egg->transform(), {0, 0, 0}, 0);
    if (auto* erb = egg->GetComponent<Rigidbody2D>()) erb->constraints = RigidbodyConstraints2D::FreezeRotation;
    egg->ConnectRig(*body);
  }
  // The first child (the hook's own) and the last link keep their rotation.
  for (int k = 1; k <= transform().childCount() - 2; ++k) Tween::DOLocalRotate(transform().GetChild(k), {0, 0, 0}, 0);
}

void LinkGenerator::Start() {
  previousBody = rb;
  GameObject* tpl = linkPrefab.get();
  if (chainLength > 0 && !tpl) Debug::LogWarning("LinkGenerator '" + gameObject().name + "': linkPrefab is missing");
  for (int i = 0; tpl && i < chainLength; ++i) {
    GameObject& link = Instantiate(*tpl, &transform());
    if (auto* sr = link.GetComponent<SpriteRenderer>()) sr->SetEnabled(false);
    // The first link hangs from rb; with chainLength 0 the weight hangs straight from rb.
    if (auto* h = link.GetComponent<HingeJoint2D>()) h->connectedBody = previousBody;
    previousBody = Ref<Rigidbody2D>(link.GetComponent<Rigidbody2D>());
  }
  linkWeight(previousBody.get());
  tr = Ref<Transform>(&transform());
  lineRend = Ref<LineRenderer>(GetComponent<LineRenderer>());
  if (width <= 0) width = 0.08f;
  if (LineRenderer* lr = lineRend.get()) {
    lr->SetPositionCount(chainLength + 1);
    lr->SetWidth(width);
  } else {
    Debug::LogWarning("LinkGenerator '" + gameObject().name + "' needs a LineRenderer");
  }
}

void LinkGenerator::linkWeight(Rigidbody2D* previous) {
  GameObject* w = weight.get();
  if (!w || !previous) return;
  auto& h = w->AddComponent<HingeJoint2D>();
  // Must be off, or the anchor set below would be computed from the bodies' positions instead.
  h.autoConfigureConnectedAnchor = false;
  h.connectedBody = Ref<Rigidbody2D>(previous);
  h.connectedAnchor = {0, -weightDistance};
}

void LinkGenerator::Update() {
  if (transform().childCount() == 0) {
    Destroy(gameObject());
    return;
  }
  // Bounded by children as well as points, since links can go while the point count stays as set
  // in Start.
  LineRenderer* lr = lineRend.get();
  if (!lr || chainLength < 1) return;
  for (int i = 0; i <= chainLength && i < transform().childCount() && i < lr->positionCount(); ++i)
    lr->SetPosition(i, transform().GetChild(i).position());
}

void Line::Start() {
  tr = Ref<Transform>(&transform());
  lineRend = Ref<LineRenderer>(GetComponent<LineRenderer>());
  if (width <= 0) width = 0.08f;
  if (LineRenderer* lr = lineRend.get()) {
    lr->SetPositionCount(transform().childCount());
    lr->SetWidth(width);
  }
}

NEST_COMPONENT(CreateRope, Behaviour) {
  t.Field("hook", &CreateRope::hook);
  t.Field("linkPrefab", &CreateRope::linkPrefab);
  t.Field("linkLength", &CreateRope::linkLength);
  t.Field("isNail", &CreateRope::isNail);
  t.Op("RopeGenerator", &CreateRope::RopeGenerator);
}

NEST_COMPONENT(LinkGenerator, Behaviour) {
  t.Field("rb", &LinkGenerator::rb);
  t.Field("linkPrefab", &LinkGenerator::linkPrefab);
  t.Field("weight", &LinkGenerator::weight);
  t.Field("chainLength", &LinkGenerator::chainLength);
  t.Field("weightDistance", &LinkGenerator::weightDistance);
  t.Field("width", &LinkGenerator::width);
}

NEST_COMPONENT(Line, Behaviour) { t.Field("width", &Line::width); }

}  // namespace nest
