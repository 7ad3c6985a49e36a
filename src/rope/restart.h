// Reloads the scene when its collider is pressed, or while three or more
// fingers are on the screen.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class Restart : public Behaviour {
 public:
  void Update() override;
  void OnMouseDown() override;
};

// The active scene again, by its build index.
void ReloadActiveScene();

}  // namespace nest
