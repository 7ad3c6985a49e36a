// The music and sound toggles of a settings panel. Each toggle's child 0
// is its "on" face and child 1 its "off" face.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class Setting : public Behaviour {
 public:
  Ref<Transform> musicButton;
  Ref<Transform> soundButton;

  // Button handlers: flip the switch, its face and what it controls.
  void ChangeMusicPicture();
  void ChangeSoundPicture();

  // Both toggles show the faces of the stored values.
  void Start() override;

  // Shows one face of a toggle and hides the other.
  static void ShowFace(Transform* toggle, bool on);
};

}  // namespace nest
