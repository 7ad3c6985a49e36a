/*
 * Hands out copies of one template and takes them back for reuse. A copy counts as resting simply
 * by being inactive, so there is no separate free list.
 */
#include "rope/pooling_system.h"

#include <algorithm>

namespace nest {

PoolingSystem::PoolingSystem(GameObject* orig, int initialSize, std::string name, Transform* parent)
    : original(orig), objectName(std::move(name)), objectParent(parent) {
  for (int i = 0; i < initialSize && orig; ++i) {
    GameObject& copy = MakeCopy();
    copy.SetActive(false);
  }
}

GameObject& PoolingSystem::MakeCopy() {
  GameObject& copy = Instantiate(*original, Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
  copy.name = objectName;
  if (Transform* p = objectParent.get()) copy.transform().SetParent(p);
  pooledObjects.emplace_back(&copy);
  return copy;
}

GameObject& PoolingSystem::Create() {
  // Entries whose object is gone are passed over; the first inactive copy wins.
  for (auto& r : pooledObjects)
    if (GameObject* o = r.get(); o && !o->activeInHierarchy()) {
      o->SetActive(true);
      return *o;
    }
  // The copy keeps the template's own active state.
  return MakeCopy();
}

// The list is not touched: an object that MakeCopy did not add is put to rest but never handed out
// by Create.
void PoolingSystem::Remove(GameObject& obj) {
  if (Transform* p = objectParent.get()) obj.transform().SetParent(p);
  obj.name = objectName;
  obj.SetActive(false);
}

void PoolingSystem::RemoveFromList(GameObject& obj) {
  std::erase_if(pooledObjects, [&](const Ref<GameObject>& r) { return r.get() == &obj; });
}

}  // namespace nest
