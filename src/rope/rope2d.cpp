/*
 * Ties a rope of hinged links between two points. PlaceLink puts down one link and reports whether
 * another must follow; CreateRope repeats it to the end in one call, while CreateRopeWithDelay
 * waits between links and keeps its progress in members. A link is pinned to the one before it,
 * and the end links may be held by distance joints on the anchors. Remove starts from the holder
 * of the last rope, so links must be parented to it.
 */
#include "rope/rope2d.h"

#include <cmath>

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "rope/use_line_renderer.h"

namespace nest {

namespace {
constexpr float kAnchorDistance = 0.13f;
const char* kTooShort = "Distance from pointA to pointB is very small, increase distance";

// The last distance joint without a connected body on `obj` or below it.
DistanceJoint2D* LastFreeDistanceJoint(GameObject& obj) {
  DistanceJoint2D* found = nullptr;
  for (auto* j : obj.GetComponentsInChildren<DistanceJoint2D>(true))
    if (!j->connectedBody) found = j;
  return found;
}

// The automatic distance goes off, or the joint could replace the fixed length with a measured
// one.
void Hold(DistanceJoint2D& j, Rigidbody2D* body) {
  j.autoConfigureDistance = false;
  j.distance = kAnchorDistance;
  j.connectedBody = Ref<Rigidbody2D>(body);
}

void SetKinematic(GameObject& o, bool kinematic) {
  if (auto* rb = o.GetComponent<Rigidbody2D>())
    rb->bodyType = kinematic ? RigidbodyType2D::Kinematic : RigidbodyType2D::Dynamic;
}

void SetRendererEnabled(GameObject& o, bool on) {
  if (auto* r = o.GetComponent<Renderer>()) r->SetEnabled(on);
}

void MakeTrigger(GameObject& o) {
  if (auto* c = o.GetComponent<Collider2D>()) c->isTrigger = true;
}

Vector2 XY(const Vector3& v) { return {v.x, v.y}; }
}  // namespace

// Without a renderer the width is 0, which LinksThatFit reads as no room for links.
float Rope2D::HalfWidth(const GameObject& chainObject) {
  if (auto* r = chainObject.GetComponent<Renderer>()) return r->bounds().extents.x;
  return 0;
}

int Rope2D::LinksThatFit(const Vector3& p, const Vector3& b, const GameObject& chainObject) {
  float s = Spacing(chainObject);
  if (s <= 0) return 0;
  return int(std::trunc(glm::length(b - p) / s));
}

void Rope2D::Initialize(GameObject* chainObject, int count) {
  if (!availableChainsHolder) {
    GameObject* h = GameObject::Find("Available Chains Holder");
    availableChainsHolder = Ref<GameObject>(h ? h : &GameObject::Create("Available Chains Holder"));
  }
  ropePool = std::make_unique<PoolingSystem>(chainObject, count, "availableChain", &availableChainsHolder->transform());
}

Rope2D::Placed Rope2D::PlaceLink(Build& s, GameObject*& out) {
  GameObject& link = ropePool ? ropePool->Create() : Instantiate(*s.chainObject, Vector3(0), Quaternion(1, 0, 0, 0));
  // Set before any return, because the callers parent the link even when the rope proves too
  // short.
  out = &link;
  Transform& lt = link.transform();
  SetRendererEnabled(link, !s.useLine);

  Vector3 a = s.a->position(), b = s.b->position();
  if (!s.prev) {
    lt.SetPosition(a);
    link.name = "chain 1";
    MakeTrigger(link);
    if (s.hideEnds) SetRendererEnabled(link, false);
    if (s.connectToA) {
      DistanceJoint2D* j = LastFreeDistanceJoint(s.a->gameObject());
      if (!j) j = &s.a->gameObject().AddComponent<DistanceJoint2D>();
      Hold(*j, link.GetComponent<Rigidbody2D>());
      SetKinematic(s.a->gameObject(), true);
    } else {
      SetKinematic(link, s.lockFirst);
    }
  } else {
    Vector3 p = s.prev->transform().position();
    // The remaining way is shared out evenly, so the last link lands on B: over 1.0 with spacing
    // 0.19 the steps are 1.0/5, 0.8/4 and so on, 0.2 each, giving six links. fit is above 0 here,
    // since a previous link exists only after More.
    lt.SetPosition(p + (b - p) / float(s.fit));
    link.name = "chain " + std::to_string(s.index + 1);
  }

  // One turn for the whole rope, about z, toward A.
  if (a.x != b.x) {
    // The slope gives the same angle whichever end is A: from (0, 0) to (1, 1) it is 45 degrees.
    // Equal x values would divide by zero, hence the other branch.
    float deg = std::atan((a.y - b.y) / (a.x - b.x)) * kRad2Deg;
    lt.SetRotation(glm::angleAxis(deg * kDeg2Rad, Vector3(0, 0, 1)));
  } else {
    lt.SetRotation(Quaternion(1, 0, 0, 0));
  }

  float e = HalfWidth(*s.chainObject);
  if (s.prev) {
    Transform& pt = s.prev->transform();
    if (auto* h = s.prev->GetComponent<HingeJoint2D>()) {
      Vector3 n = glm::normalize(lt.position() - pt.position());
      // Both hinge anchors name this one world point, half a link beyond the previous centre. The
      // new link's position and rotation must be set by now, as they decide its local coordinates.
      Vector3 w = pt.position() + n * e;
      h->anchor = XY(pt.InverseTransformPoint(w));
      h->connectedAnchor = XY(lt.InverseTransformPoint(w));
      h->autoConfigureConnectedAnchor = false;
      h->connectedBody = Ref<Rigidbody2D>(link.GetComponent<Rigidbody2D>());
      h->SetEnabled(true);
      if (s.index == 1) {
        // Link 2 also holds link 1, whose own hinge goes.
        auto& back = link.AddComponent<HingeJoint2D>();
        back.connectedBody = Ref<Rigidbody2D>(s.prev->GetComponent<Rigidbody2D>());
        if (s.connectToA) {
          back.anchor = XY(lt.InverseTransformPoint(pt.position()));
        } else {
          // Mirrored through both centres, the pair names the point half a width back from link 2.
          // This relies on the two links having the same turn and scale.
          back.anchor = -h->anchor;
          back.connectedAnchor = -h->connectedAnchor;
          back.autoConfigureConnectedAnchor = false;
        }
        // Goes last, since the anchors above are read from it.
        DestroyImmediate(*h);
      }
    }
  }

  s.fit = LinksThatFit(lt.position(), b, *s.chainObject);
  if (s.fit > 0) return Placed::More;

  HingeJoint2D* prevHinge = s.prev ? s.prev->GetComponent<HingeJoint2D>() : nullptr;
  // Link 1 loses its hinge when link 2 is placed, so a rope that ends at link 2 stops here: at
  // spacing 0.19 a distance of 0.3 fits one step and is refused, while 0.4 fits two and passes.
  if (!prevHinge) {
    Debug::LogWarning(kTooShort);
    return Placed::TooShort;
  }
  prevHinge->useLimits = false;
  if (s.connectToB) {
    prevHinge->connectedAnchor = {0, 0};
    prevHinge->autoConfigureConnectedAnchor = false;
    prevHinge->anchor = XY(s.prev->transform().InverseTransformPoint(lt.position()));
  }
  MakeTrigger(link);
  if (s.hideEnds) SetRendererEnabled(link, false);
  if (s.connectToB) {
    DistanceJoint2D* j = LastFreeDistanceJoint(s.b->gameObject());
    if (!j) j = &s.b->gameObject().AddComponent<DistanceJoint2D>();
    Hold(*j, link.GetComponent<Rigidbody2D>());
  } else if (s.lockLast) {
    SetKinematic(link, true);
  }
  // No link follows, so this hinge would have nothing to hold. UseLineRenderer::Split has a case
  // for an end link without one.
  if (auto* own = link.GetComponent<HingeJoint2D>()) DestroyImmediate(*own);
  return Placed::Finished;
}

void Rope2D::CreateRope(GameObject& holder, GameObject& chainObject, Transform& pointA, Transform& pointB,
                        bool lockFirstChain, bool lockLastChain, bool connectToA, bool connectToB, bool hideEndObjects,
                        bool useLineRenderer, std::shared_ptr<Material> ropeMat, float ropeWidth) {
  objHolder = Ref<Transform>(&holder.transform());
  Build s{&chainObject, &pointA,    &pointB,        lockFirstChain, lockLastChain,
          connectToA,   connectToB, hideEndObjects, useLineRenderer};
  s.fit = LinksThatFit(pointA.position(), pointB.position(), chainObject);
  for (;;) {
    GameObject* link = nullptr;
    Placed r = PlaceLink(s, link);
    if (r == Placed::Finished && useLineRenderer) {
      auto& line = holder.AddComponent<UseLineRenderer>();
      line.ropeMaterial = ropeMat;
      line.width = ropeWidth;
    }
    // Parenting in rope order lets UseLineRenderer take the children as the points of its line.
    link->transform().SetParent(&holder.transform());
    if (r != Placed::More) return;
    s.prev = link;
    ++s.index;
  }
}

Coroutine Rope2D::CreateRopeWithDelay(Ref<GameObject> holder, Ref<GameObject> chainObject, Ref<Transform> pointA,
                                      Ref<Transform> pointB, bool lockFirstChain, bool lockLastChain, bool connectToA,
                                      bool connectToB, bool hideEndObjects, bool useLineRenderer,
                                      std::shared_ptr<Material> ropeMat, float ropeWidth, float delay) {
  if (!holder || !chainObject || !pointA || !pointB) co_return;
  objHolder = Ref<Transform>(&holder->transform());
  // Progress left by an earlier rope is cleared; connected, if still true, would skip the loop.
  remainChainCount = LinksThatFit(pointA->position(), pointB->position(), *chainObject);
  chainIndex = 0;
  connected = false;
  tempChain.reset();
  useLinerend.reset();
  Ref<UseLineRenderer> line;
  if (useLineRenderer) {
    auto& l = holder->AddComponent<UseLineRenderer>();
    l.ropeMaterial = ropeMat;
    l.width = ropeWidth;
    line = Ref<UseLineRenderer>(&l);
    useLinerend = line;
  }
  while (!connected) {
    // Anchors and holder may go away between two links (the level ends).
    if (!holder || !pointA || !pointB || !chainObject) co_return;
    // Rebuilt from the Refs at each step, since a raw pointer may go stale during the wait.
    Build s{chainObject.get(), pointA.get(), pointB.get(),   lockFirstChain, lockLastChain,
            connectToA,        connectToB,   hideEndObjects, useLineRenderer};
    s.prev = tempChain.get();
    s.index = chainIndex;
    s.fit = remainChainCount;
    GameObject* link = nullptr;
    Placed r = PlaceLink(s, link);
    remainChainCount = s.fit;
    if (useLineRenderer) {
      if (!line) co_return;
      line->AddChain(link->transform());
    }
    if (r == Placed::TooShort) {
      link->transform().SetParent(&holder->transform());
      co_return;
    }
    if (r == Placed::Finished) connected = true;
    if (!holder) co_return;
    link->transform().SetParent(&holder->transform());
    tempChain = Ref<GameObject>(link);
    ++chainIndex;
    co_await WaitForSeconds(delay);
  }
}

void Rope2D::Remove() {
  Transform* holder = objHolder.get();
  if (!holder) return;
  GameObject& h = holder->gameObject();
  auto hinges = h.GetComponentsInChildren<HingeJoint2D>(false);
  std::vector<Ref<GameObject>> pooled;
  // The first two and last two hinges stay out, because PlaceLink altered the links at the ends.
  // With a one-hinge template, ten links carry nine hinges, two of them on link 2 and none on
  // links 1 and 10, so indices 2 to 6 return links 3 to 7 to the pool.
  for (int i = 2; i <= int(hinges.size()) - 3; ++i) pooled.emplace_back(&hinges[size_t(i)]->gameObject());
  for (int i = 2; i <= int(hinges.size()) - 3; ++i) hinges[size_t(i)]->SetEnabled(false);
  for (auto& r : pooled)
    if (GameObject* o = r.get(); o && ropePool) ropePool->Remove(*o);
  std::vector<Ref<GameObject>> rest;
  std::function<void(GameObject&)> collect = [&](GameObject& o) {
    if (!o.activeInHierarchy()) return;
    rest.emplace_back(&o);
    for (auto& ch : o.children()) collect(*ch);
  };
  collect(h);
  for (auto& r : rest)
    if (GameObject* o = r.get()) {
      if (ropePool) ropePool->RemoveFromList(*o);
      Destroy(*o);
    }
}

}  // namespace nest
