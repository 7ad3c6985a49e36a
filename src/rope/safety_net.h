// Reloads the scene when anything enters its trigger: a net under the
// play field that starts the scene over once the egg is lost.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class SafetyNetBehaviour : public Behaviour {
 public:
  void OnTriggerEnter2D(Collider2D& other) override;
};

}  // namespace nest
