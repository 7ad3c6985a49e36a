// Draws a rope as one polyline through its links' centres, and splits the
// drawing where a link is cut.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coroutine.h"

namespace nest {

class LineRenderer;
class Material;

class UseLineRenderer : public Behaviour {
 public:
  Ref<LineRenderer> lineRend;
  std::shared_ptr<Material> ropeMaterial;
  float width = 0;
  // Unset until start-up or the first AddChain.
  std::optional<std::vector<Ref<Transform>>> chains;
  Ref<GameObject> brokenChainsHolder;
  Ref<Transform> tr;
  bool started = false;
  float startChainCount = 0;
  // Some instance has made the "Broken Chains Holder" in this run.
  static bool brokenChainsHolderCreated;

  void Start() override;
  void Update() override;

  void AddChain(Transform& chain);
  void Split(const std::string& name, bool newMatPerChunk);

 private:
  void StartUp();
  void SetAside(Transform& link);
};

}  // namespace nest
