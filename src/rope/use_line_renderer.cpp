/*
 * Keeps a line renderer's points on the links of a rope and divides them when the rope is cut. The
 * list of links comes from the holder's children at start-up, or from AddChain one at a time while
 * the rope is being built; Update copies their positions into the line. Split moves the links from
 * the cut onward out of the holder, rebuilds the list from the children that remain and shares out
 * the texture. A holder left without children destroys itself.
 */
#include "rope/use_line_renderer.h"

#include "platform/boot_state.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"

namespace nest {

bool UseLineRenderer::brokenChainsHolderCreated = false;
NEST_BOOT_RESET(UseLineRenderer::brokenChainsHolderCreated = false);

namespace {
std::vector<Ref<Transform>> ChildrenOf(Transform& t) {
  std::vector<Ref<Transform>> v;
  for (int i = 0; i < t.childCount(); ++i) v.emplace_back(&t.GetChild(i));
  return v;
}
}  // namespace

void UseLineRenderer::Start() {
  if (!started) StartUp();
}

void UseLineRenderer::StartUp() {
  tr = Ref<Transform>(&transform());
  if (!brokenChainsHolderCreated) {
    GameObject* h = GameObject::Find("Broken Chains Holder");
    if (!h) h = &GameObject::Create("Broken Chains Holder");
    brokenChainsHolder = Ref<GameObject>(h);
    brokenChainsHolderCreated = true;
  }
  // AddChain may have filled the list before start-up, in which case it stands.
  if (!chains) chains = ChildrenOf(transform());
  auto* existing = GetComponent<LineRenderer>();
  if (chains->empty() || existing) {
    lineRend = Ref<LineRenderer>(existing);
  } else {
    auto& l = gameObject().AddComponent<LineRenderer>();
    l.SetPositionCount(int(chains->size()));
    l.material = ropeMaterial;
    lineRend = Ref<LineRenderer>(&l);
  }
  if (auto* l = lineRend.get()) {
    if (width <= 0) width = 0.1f;
    l->startWidth = l->endWidth = width;
  }
  started = true;
  startChainCount = float(chains->size());
}

void UseLineRenderer::AddChain(Transform& chain) {
  if (!chains) chains.emplace();
  if (!lineRend) {
    auto* l = GetComponent<LineRenderer>();
    if (!l) {
      l = &gameObject().AddComponent<LineRenderer>();
      l->material = ropeMaterial;
    }
    lineRend = Ref<LineRenderer>(l);
  }
  chains->emplace_back(&chain);
  lineRend->SetPositionCount(int(chains->size()));
  lineRend->SetPosition(int(chains->size()) - 1, chain.position());
  startChainCount = float(chains->size());
}

void UseLineRenderer::Update() {
  if (transform().childCount() == 0) {
    Destroy(gameObject());
    return;
  }
  LineRenderer* l = lineRend.get();
  if (!l || !chains) return;
  if (l->positionCount() < int(chains->size())) l->SetPositionCount(int(chains->size()));
  // Links still under this holder are placed through its pose, taken once:
  // the same sums as Transform::position(), without the walk per link.
  const Transform& self = transform();
  const GameObject* holder = &gameObject();
  const Transform* above = self.parent();
  const Vector3 hp = self.localPosition, hs = self.localScale;
  const Quaternion hr = self.localRotation;
  for (size_t i = 0; i < chains->size(); ++i) {
    Transform* c = (*chains)[i].get();
    // A link that is gone leaves its last point in the line.
    if (!c) continue;
    Vector3 p;
    if (c->gameObject().parentObject() == holder) {
      // Scale, then rotation, then offset: the order that takes a child's local point into its
      // parent's space.
      p = hp + hr * (hs * c->localPosition);
      if (above) p = above->TransformPoint(p);
    } else {
      p = c->position();
    }
    l->positions[i] = p;
  }
}

void UseLineRenderer::SetAside(Transform& link) {
  // The Ref is set in the instance that found or made the holder, or from its field; without it
  // the link gets no parent.
  link.SetParent(brokenChainsHolder ? &brokenChainsHolder->transform() : nullptr);
  if (auto* c = link.GetComponent<Collider2D>()) c->isTrigger = true;
}

void UseLineRenderer::Split(const std::string& name, bool newMatPerChunk) {
  // A cut may come before Start has run, and the list must exist by now.
  if (!started) StartUp();
  if (!chains || chains->empty()) return;
  GameObject& piece = GameObject::Create("new part");
  bool found = false;
  const size_t last = chains->size() - 1;
  for (size_t i = 0; i < chains->size(); ++i) {
    Transform* link = (*chains)[i].get();
    if (!link) continue;
    if (!found && link->gameObject().name != name) continue;
    found = true;
    auto* h = link->GetComponent<HingeJoint2D>();
    // A link with a live hinge belongs to the far piece. The cut link, whose hinge RopeCutter has
    // just disabled, is set aside. A link without a hinge goes along if it is an end of the rope,
    // and is set aside if it lies in the middle.
    if (h) {
      if (h->enabled() && h->connectedBody)
        link->SetParent(&piece.transform());
      else
        SetAside(*link);
    } else if (i == 0 || i == last) {
      link->SetParent(&piece.transform());
    } else {
      SetAside(*link);
    }
  }
  if (auto* l = lineRend.get()) l->SetPositionCount(0);
  chains = ChildrenOf(transform());
  if (auto* l = lineRend.get()) l->SetPositionCount(int(chains->size()));

  auto& other = piece.AddComponent<UseLineRenderer>();
  float s = startChainCount, r = float(chains->size());
  if (newMatPerChunk && ropeMaterial) {
    auto mat = ropeMaterial->Copy();
    // One link counts as lost to the cut: of 10 links with 4 left here, the far piece's share is
    // 5, so it gets 5/10 of the tiling and this one 4/10.
    float share = s - r - 1;
    // An empty share of the texture means no tiling at all.
    mat->mainTextureScale.x = share != 0 ? ropeMaterial->mainTextureScale.x / (s / share) : 0;
    other.ropeMaterial = mat;
    other.width = width;
    if (r >= 1) {
      auto own = ropeMaterial->Copy();
      own->mainTextureScale.x = ropeMaterial->mainTextureScale.x / (s / r);
      if (auto* l = lineRend.get()) l->material = own;
      ropeMaterial = own;
    }
    // A further cut is measured against the shortened rope, to match the tiling just reduced.
    startChainCount = r;
  } else {
    other.ropeMaterial = ropeMaterial;
    if (newMatPerChunk) {
      other.width = width;
      startChainCount = r;
    }
  }
  // The far piece stays for a tenth of a second, then goes together with its links.
  Destroy(piece, 0.1f);
}

NEST_COMPONENT(UseLineRenderer, Behaviour) {
  t.Field("ropeMaterial", &UseLineRenderer::ropeMaterial);
  t.Field("width", &UseLineRenderer::width);
  t.Field("brokenChainsHolder", &UseLineRenderer::brokenChainsHolder);
}

}  // namespace nest
