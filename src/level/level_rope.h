// A rope of a level template, given by its two anchors: the level load
// builds it in one call and this object becomes the holder of its links.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "platform/coroutine.h"
#include "rope/rope2d.h"

namespace nest {

class Breakable;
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
  // A level rope is tied taut and stretches into shape under the egg over
  // its first seconds; meanwhile its breakable links allow this many times
  // their bend, so only a jerk snaps it, never the settling.
  static constexpr float kSettleSeconds = 3.0f;
  static constexpr float kSettleBendFactor = 1.2f;
  // Longer breakable ropes bend past that while they settle, and snap at rest.
  static constexpr float kLongestBreakable = 1.6f;

  // Builds the rope once; false when an anchor is missing.
  bool Build();
  // Builds every rope under `root` that is not built yet.
  static int BuildAll(GameObject& root);

  void FixedUpdate() override;

 private:
  Rope2D rope_;
  // Breakable links and their own bend limits, while the rope settles.
  std::vector<std::pair<Ref<Breakable>, float>> settling_;
  double settledAt_ = 0;
};

}  // namespace nest
