// The level scene's hub on the egg side, and the walking chicken.
#pragma once
#include <memory>
#include <vector>

#include "level/game_data.h"
#include "platform/coroutine.h"

namespace nest {

class GameManager : public Behaviour {
 public:
  // The first live manager of the running level scene.
  static Ref<GameManager> instence;
  Ref<Transform> egg;
  Ref<Transform> walkChicken;
  // The bubble tool is armed: a tap on the egg wraps it.
  bool isBubble = false;
  std::shared_ptr<GameData> gameData;

  void Awake() override;
  void Update() override;
  void LoadData();
  void SaveData();
  // Whether the primary press now held may cut ropes or chains: one that
  // began on a tack or candy drags it instead (its rope hangs from it).
  static bool PressCuts();
  // A level that draws lines plays without the swipe cutter and its blade
  // (both would follow the primary button): they stand down for the rest
  // of this scene.
  void StandCutterDown();

 private:
  // Chains cut by a held finger, whose links are on their way out.
  std::vector<Ref<Transform>> cutHolders_;
};

// Walks back and forth between the "left" and "right" markers.
class GameChicken : public Behaviour {
 public:
  void Start() override;
  void OnTriggerEnter2D(Collider2D& other) override;
};

}  // namespace nest
