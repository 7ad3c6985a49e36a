// Builds ropes of pooled links between two anchors, and takes them apart.
#pragma once
#include <memory>
#include <string>

#include "platform/coroutine.h"
#include "rope/pooling_system.h"

namespace nest {

class Material;
class UseLineRenderer;

class Rope2D {
 public:
  Rope2D() = default;
  // A copy is a fresh builder: the pool and the rope in progress belong to
  // the component that made them.
  Rope2D(const Rope2D&) {}
  Rope2D& operator=(const Rope2D&) = delete;

  Ref<Transform> objHolder;
  Ref<GameObject> availableChainsHolder;
  std::unique_ptr<PoolingSystem> ropePool;

  // Delayed build state.
  int remainChainCount = 0;
  int chainIndex = 0;
  bool connected = false;
  Ref<GameObject> tempChain;
  Ref<UseLineRenderer> useLinerend;

  void Initialize(GameObject* chainObject, int count);

  void CreateRope(GameObject& objectsHolder, GameObject& chainObject, Transform& pointA, Transform& pointB,
                  bool lockFirstChain, bool lockLastChain, bool connectToA, bool connectToB, bool hideEndObjects,
                  bool useLineRenderer, std::shared_ptr<Material> ropeMat, float ropeWidth);

  // One link per step, waiting `delay` seconds after each; started by the
  // caller on one of its components.
  Coroutine CreateRopeWithDelay(Ref<GameObject> objectsHolder, Ref<GameObject> chainObject, Ref<Transform> pointA,
                                Ref<Transform> pointB, bool lockFirstChain, bool lockLastChain, bool connectToA,
                                bool connectToB, bool hideEndObjects, bool useLineRenderer,
                                std::shared_ptr<Material> ropeMat, float ropeWidth, float delay);

  // Dismantles the rope built last.
  void Remove();

  // Half the drawn width of the link template along x (the spacing unit).
  static float HalfWidth(const GameObject& chainObject);
  static float Spacing(const GameObject& chainObject) { return 1.9f * HalfWidth(chainObject); }
  static int LinksThatFit(const Vector3& p, const Vector3& b, const GameObject& chainObject);

 private:
  struct Build {
    GameObject* chainObject;
    Transform* a;
    Transform* b;
    bool lockFirst, lockLast, connectToA, connectToB, hideEnds, useLine;
    GameObject* prev = nullptr;
    int index = 0;
    int fit = 0;
  };
  enum class Placed { More, Finished, TooShort };
  // Takes and places one link; the caller puts it under the holder.
  Placed PlaceLink(Build& s, GameObject*& link);
};

}  // namespace nest
