#include "level/level_rope.h"

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "rope/breakable.h"

namespace nest {

namespace {
GameObject* ChainTemplate(GameObject* chosen, const std::string& rope) {
  // Links are tied by their hinges: a template without one cannot make a rope.
  if (chosen && !chosen->GetComponent<HingeJoint2D>()) {
    Debug::LogWarning("LevelRope '" + rope + "': chainObject '" + chosen->name +
                      "' has no HingeJoint2D; tying the plain chain");
    chosen = nullptr;
  }
  GameObject* t = chosen ? chosen : Resources::LoadTemplate("Rope/chain");
  // The template's own hinge holds nothing until the builder ties it.
  if (t)
    if (auto* h = t->GetComponent<HingeJoint2D>()) h->SetEnabled(false);
  return t;
}
}  // namespace

bool LevelRope::Build() {
  if (built) return true;
  Transform* a = pointA.get();
  Transform* b = pointB.get();
  GameObject* chain = ChainTemplate(chainObject.get(), gameObject().name);
  if (!a || !b || !chain) {
    Debug::LogWarning("LevelRope '" + gameObject().name + "': " +
                      (!a   ? "pointA"
                       : !b ? "pointB"
                            : "chain") +
                      " is missing");
    return false;
  }
  // A rope that can snap is drawn in its own colour: the player must tell it
  // from a plain one before relying on it.
  if (!ropeMat)
    ropeMat = Resources::Load<Material>(chain->GetComponent<Breakable>() ? "Rope/breakable_rope" : "Rope/rope");
  // The holder itself stays where it is; the links are placed in the world.
  rope_.CreateRope(gameObject(), *chain, *a, *b, lockFirstChain, lockLastChain, connectToA, connectToB, hideEndObjects,
                   useLineRenderer, ropeMat, ropeWidth);
  for (Breakable* link : gameObject().GetComponentsInChildren<Breakable>()) {
    settling_.emplace_back(Ref<Breakable>(link), link->breakAngle);
    link->breakAngle *= kSettleBendFactor;
  }
  // In simulated steps: time the simulation spends waiting (under an
  // advertisement) is no settling.
  settledAt_ = Time::fixedTime + kSettleSeconds;
  if (!settling_.empty() && glm::length(a->position() - b->position()) > kLongestBreakable)
    Debug::LogWarning("LevelRope '" + gameObject().name + "': a breakable rope longer than " +
                      std::to_string(kLongestBreakable).substr(0, 3) + " units snaps at rest while it settles");
  built = true;
  return true;
}

void LevelRope::FixedUpdate() {
  if (settling_.empty() || Time::fixedTime < settledAt_) return;
  for (auto& [link, angle] : settling_)
    if (Breakable* b = link.get()) b->breakAngle = angle;
  settling_.clear();
}

int LevelRope::BuildAll(GameObject& root) {
  int n = 0;
  for (LevelRope* r : root.GetComponentsInChildren<LevelRope>(true))
    if (!r->built && r->Build()) ++n;
  return n;
}

NEST_COMPONENT(LevelRope, Behaviour) {
  t.Field("pointA", &LevelRope::pointA);
  t.Field("pointB", &LevelRope::pointB);
  t.Field("chainObject", &LevelRope::chainObject);
  t.Field("lockFirstChain", &LevelRope::lockFirstChain);
  t.Field("lockLastChain", &LevelRope::lockLastChain);
  t.Field("connectToA", &LevelRope::connectToA);
  t.Field("connectToB", &LevelRope::connectToB);
  t.Field("hideEndObjects", &LevelRope::hideEndObjects);
  t.Field("useLineRenderer", &LevelRope::useLineRenderer);
  t.Field("ropeMat", &LevelRope::ropeMat);
  t.Field("ropeWidth", &LevelRope::ropeWidth);
}

}  // namespace nest
