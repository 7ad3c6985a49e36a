// The kinds of the things an egg can meet, and what obstacles do by
// themselves: the star's pulse, the wind shot, the quarter turn, the spin.
#pragma once
#include <array>
#include <vector>

#include "platform/coroutine.h"
#include "platform/field_codec.h"

namespace nest {

enum class ObstacleType {
  CloudSpring = 0,
  Wind = 1,
  Bubble = 2,
  HardWood = 3,
  SoftWood = 4,
  Nest = 5,
  Star = 6,
  Nail = 7,
  Failed = 8,
  DownWood = 9,
  Inside = 10,
};
template <>
struct EnumNames<ObstacleType> {
  static constexpr std::array names{"CloudSpring", "Wind", "Bubble", "HardWood", "SoftWood", "Nest",
                                    "Star",        "Nail", "Failed", "DownWood", "Inside"};
};
const char* ObstacleName(ObstacleType t);

class TypeConst : public Behaviour {
 public:
  ObstacleType obstacleType = ObstacleType::Inside;
  // The ball this blower shot last.
  Ref<GameObject> windBall;

  void Start() override;
  void OnMouseDown() override;
  void OnCollisionEnter2D(Collision2D& c) override;
  void WindShot();
};

// Every rotating wood of the level turns a quarter when one is touched.
class RotateWood : public Behaviour {
 public:
  std::vector<Ref<RotateWood>> rotateWoods;
  void Start() override;
  void OnMouseDown() override { TouchRotate(); }
  void TouchRotate();
};

enum class Turn { left = 0, right = 1 };
template <>
struct EnumNames<Turn> {
  static constexpr std::array names{"left", "right"};
};

class SelfRotator : public Behaviour {
 public:
  Turn turnType = Turn::left;
  Vector3 rotatoAngle{0, 0, 0};
  void Start() override;
};

}  // namespace nest

namespace nest {
// Removes its object a while after it appears (one-shot effects).
class SelfDestroy : public Behaviour {
 public:
  float delay = 1;
  void Start() override;
};
}  // namespace nest
