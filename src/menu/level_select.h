// A level button of a level page, and a chapter's star percentage label.
#pragma once
#include <memory>
#include <vector>

#include "platform/coroutine.h"
#include "platform/ui.h"

namespace nest {

class LevelSelect : public Behaviour {
 public:
  // The level may be played.
  bool isSelect = false;
  // Face of a passed level, given to unLock as an override.
  std::shared_ptr<Sprite> pass;
  // Open face, hidden while locked; its button starts the level.
  Ref<Image> unLock;
  // Number within the chapter.
  Ref<Text> levelText;
  // Star pictures, lit from the first.
  std::vector<Ref<Transform>> stars;
  int result = 0;
  // The page's chapter: 1, 2 or 3.
  int chapterNum = 1;

  void Start() override;
  void Selected();
  void LoadScene();
};

class StarPercent : public Behaviour {
 public:
  Ref<Text> starPercent;
  int chapterTotalLevelNum = 20;
  int chapterNum = 1;
  int levelNum = 0;
  int starNum = 0;

  void Start() override;
  // sum / (levels * 3) * 100 in single precision, halves to even, with "%".
  static std::string PercentText(int sum, int levels);
};

}  // namespace nest
