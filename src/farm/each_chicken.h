// One roaming chicken: tests once a second whether it reached its target
// point, then stands at a walking spot or an unbuilt site, or disappears
// into a built facility whose own figure plays in its colours.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "platform/animator.h"
#include "platform/coroutine.h"
#include "platform/field_codec.h"
#include "platform/pathfinding.h"
#include "platform/render_sprite.h"
#include "platform/ui.h"

namespace nest {

// A chicken's look; the digit ending its text indexes the picture arrays.
enum class chickenType { chicken0 = 0, chicken1 = 1, chicken2 = 2 };
template <>
struct EnumNames<chickenType> {
  static constexpr std::array names{"chicken0", "chicken1", "chicken2"};
};

// On every facility variant: its chicken figure and its interface button.
class BuildingChicken : public Behaviour {
 public:
  static Ref<BuildingChicken> instence;

  // Hidden until a chicken plays here.
  Ref<GameObject> chicken;
  // Opens the facility's change panel; disabled while a chicken plays.
  Ref<Button> upButton;

  void Awake() override;
};

class EachChicken : public Behaviour {
 public:
  static Ref<EachChicken> instence;
  // Farther than this from the target point in x and y: still walking.
  static constexpr float kArrival = 0.1f;
  // A standing chicken asks again after this long.
  static constexpr float kStandSeconds = 30.f;
  // With this little feeding left (seconds) a chicken asks for nothing more.
  static constexpr int kLastSeconds = 25;

  Ref<Animator> animator;
  Ref<PathAgent> aiPath;
  Ref<Transform> target;
  nest::chickenType chickenType = nest::chickenType::chicken0;
  std::vector<std::shared_ptr<Sprite>> body, wing, head;
  Ref<BuildingChicken> buildButton;
  Ref<GameObject> animaChicken;

  void Awake() override;
  void Start() override;
  void Update() override;

  // Back from playing: shown again, the facility's figure hidden and its
  // button usable, then Reset.
  void ComeBack();

  void ReachedEndOfPath();
  void ChickenDirection();
  void Reset();

  // Gives the figure's parts ("body", "wing", "wing (1)", "head") this
  // chicken's pictures, hidden parts included.
  void Dress(GameObject& figure) const;
  // The "State" parameter of this chicken's state machine.
  void SetState(int state);
  // The arrival test runs (again) every second from `delay` on.
  void WatchArrival(float delay);

 private:
  // Its own state machine, also before the scene has started it.
  Animator* Machine() const;
  int LookIndex() const;
  void Stand();
};

}  // namespace nest
