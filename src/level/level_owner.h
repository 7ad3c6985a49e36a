// What the level's parts (the egg, the ropes, the ads) ask of the level
// scene's controller, without depending on it: the controller registers as
// the one owner of the running level, and they reach it through here.
#pragma once

namespace nest {

class GameObject;
class Transform;

class LevelOwner {
 public:
  // The running level scene's controller, or null outside the level scene.
  static LevelOwner* Current();
  // Whether the next start of the level scene asks for an interstitial.
  static void SetAdDue(bool due);

  // The copy of the current level's template: what belongs to the level goes under it.
  virtual GameObject* LevelRoot() const = 0;
  virtual Transform* BubbleToolButton() const = 0;
  virtual GameObject* WinScreen() const = 0;

  // The egg has settled in the nest.
  virtual void VicShow() = 0;
  // A rewarded advertisement paid out.
  virtual void AdGetBubble() = 0;
  virtual void SkipLevel() = 0;

 protected:
  ~LevelOwner() = default;
};

}  // namespace nest
