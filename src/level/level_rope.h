// A rope of a level template, given by its two anchors: the level load
// builds it in one call and this object becomes the holder of its links.
#pragma once
#include <memory>

#include "platform/coroutine.h"
#include "rope/rope2d.h"

namespace nest {

class Material;

class LevelRope : public Behaviour {
 public:
  Ref<Transform> pointA;
  Ref<Transform> pointB;
  // The link template; unset ties the plain chain ("Rope/chain").
  Ref<GameObject> chainObject;
  bool lockFirstChain = false;
  bool lockLastChain = false;
  bool connectToA = true;
  bool connectToB = true;
  bool hideEndObjects = true;
  bool useLineRenderer = true;
  std::shared_ptr<Material> ropeMat;
  float ropeWidth = 0.08f;
  bool built = false;
  // Seconds from the build before breakable links test: the rope's settling.
  static constexpr float kSettleSeconds = 3.0f;

  // Builds the rope once; false when an anchor is missing.
  bool Build();
  // Builds every rope under `root` that is not built yet.
  static int BuildAll(GameObject& root);

 private:
  Rope2D rope_;
};

}  // namespace nest
