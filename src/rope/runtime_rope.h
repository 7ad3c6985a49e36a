// The level's rope builder: ties ropes between anchors while a level runs
// (a nail re-tying the egg), from a pool of links made at scene start.
#pragma once
#include <memory>
#include <vector>

#include "platform/coroutine.h"
#include "rope/rope2d.h"

namespace nest {

class Material;

class RuntimeRope : public Behaviour {
 public:
  static Ref<RuntimeRope> runRope;

  Ref<GameObject> chainObject;
  Ref<Transform> pointsHolder;
  bool connectEndPoints = true;
  Ref<Transform> pointA;
  Ref<Transform> pointB;
  bool lockFirstChain = false;
  bool lockLastChain = false;
  bool connectToA = true;
  bool connectToB = true;
  bool hideEndChains = true;
  bool useLineRenderer = false;
  std::shared_ptr<Material> ropeMat;
  float delay = 0.01f;
  float ropeWidth = 0;

  Ref<GameObject> chainsHolder;
  std::vector<Ref<Transform>> pointsHolderArray;
  Rope2D rope;

  void Awake() override;
  void Start() override;
  void Update() override;

  void CreateRope();
  void Create();
};

}  // namespace nest
