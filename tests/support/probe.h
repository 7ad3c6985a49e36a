// A test component that records its lifecycle calls.
#pragma once
#include <string>
#include <vector>

#include "platform/coroutine.h"

namespace nest::test {

class Probe : public Behaviour {
 public:
  std::string label = "probe";
  Ref<GameObject> target;
  int count = 0;
  int updates = 0;
  int fixedUpdates = 0;
  bool updateEnabled = true;

  static std::vector<std::string>& Events();
  static std::vector<std::string> EventsOf(const std::string& label);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnDestroy() override;

  void Ping();
  void Count() { ++count; }
};

// A component with no update, for measuring the bare frame.
class Idle : public Component {};

// A component that does a little work every frame.
class Spinner : public Behaviour {
 public:
  float speed = 90;
  void Update() override;
};

}  // namespace nest::test
