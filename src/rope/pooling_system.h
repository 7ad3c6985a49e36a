// A pool of resting, inactive copies of a template (the rope links).
#pragma once
#include <string>
#include <vector>

#include "platform/object.h"

namespace nest {

class PoolingSystem {
 public:
  PoolingSystem(GameObject* original, int initialSize, std::string name, Transform* parent);

  // A resting copy, activated, or else a fresh copy.
  GameObject& Create();
  // Puts a copy back to rest.
  void Remove(GameObject& obj);
  // Forgets a copy that is about to be destroyed.
  void RemoveFromList(GameObject& obj);

  std::vector<Ref<GameObject>> pooledObjects;
  Ref<GameObject> original;
  std::string objectName;
  Ref<Transform> objectParent;

 private:
  GameObject& MakeCopy();
};

}  // namespace nest
