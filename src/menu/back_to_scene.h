// A screen whose only way on is back: its home button and the back key
// (Escape) play the transition and load `backScene`.
#pragma once
#include <string>

#include "platform/coroutine.h"

namespace nest {

class BackToScene : public Behaviour {
 public:
  std::string backScene = "Menu";

  void Back();
  void Update() override;

 private:
  bool leaving_ = false;
};

}  // namespace nest
