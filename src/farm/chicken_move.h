// The chickens' roaming: target points handed out from a pool that holds
// every point once per cycle, so a chicken is never sent twice in a row to
// the point it was last sent to.
#pragma once
#include <array>
#include <vector>

#include "platform/coroutine.h"
#include "platform/field_codec.h"

namespace nest {

// The kind of a target point; the text of a facility kind is also the name
// of the facility's object on the ground.
enum class BuildTypes { SwimmingPool = 0, Trampoline = 1, Seesaw = 2, Treadmill = 3, Slide = 4, Walk = 5 };
template <>
struct EnumNames<BuildTypes> {
  static constexpr std::array names{"SwimmingPool", "Trampoline", "Seesaw", "Treadmill", "Slide", "Walk"};
};

// Marks a target point.
class BuildType : public Behaviour {
 public:
  BuildTypes buildType = BuildTypes::Walk;
};

class ChickenMove : public Behaviour {
 public:
  static Ref<ChickenMove> instence;

  // Parent of every target point.
  Ref<Transform> allTarget;
  // The points not yet handed out in this cycle.
  std::vector<Ref<Transform>> target;
  // The last selection GetRandom made.
  std::vector<int> output;
  // The unlocked chickens (children of this object), made at creation.
  std::vector<Ref<Transform>> allChickens;
  // The chicken that last started playing on a facility of each kind.
  Ref<GameObject> SwimmingPool, Trampoline, Seesaw, Treadmill, Slide;

  void Awake() override;
  // Gives back a chicken whose facility variant was put away mid-play: its
  // state machine stopped with it, so the play's end would never come.
  void Update() override;
  // isInit: a target for every unlocked chicken; else for `chicken` alone.
  void SetTargetPoint(bool isInit, Transform* chicken);
  void TargetPoint(Transform* chick);
  // `count` distinct numbers from 0 to total - 1, in random order.
  std::vector<int> GetRandom(int total, int count);
  void InitChicken();
  // Every chicken rests.
  void ChickenGoHome();

  // The slot of a facility kind's text; null for any other text.
  Ref<GameObject>* SlotOf(const std::string& kind);

 private:
  void Refill();
};

// A uniform integer in [lo, hi) from the farm's own generator.
int FarmRandom(int lo, int hi);

}  // namespace nest
