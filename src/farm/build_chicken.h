// The farm's feeding clock: a 24-hour feeding that keeps running while the
// game is closed, and the farm's rewarded offers.
#pragma once
#include <string>

#include "platform/coroutine.h"
#include "platform/math.h"
#include "platform/time.h"

namespace nest {

class Text;
class Image;

class BuildChicken : public Behaviour {
 public:
  static Ref<BuildChicken> instence;

  // The time display: first child shown while a feeding runs (it holds
  // "Feed/TimeText"), second while none runs.
  Ref<Transform> timeUi;
  Ref<Text> GameCountTimeText;
  // Fill 0 to 1 over the day.
  Ref<Image> progress;
  // The feeding price pop-up: second child the pay button, whose second
  // child is the price text.
  Ref<Transform> feedPrice;
  // Its first child is shown while no feeding runs.
  Ref<Transform> feedBox;
  // Seconds left in the running feeding.
  int gameTime = 86400;
  // A feeding was started in this farm load.
  bool isNewFeed = false;
  // Shown after an advertisement ended the feeding; its first child scales.
  Ref<Transform> getBubble;
  // Parent of the chicken objects, in chicken order.
  Ref<Transform> allChickens;
  int stars = 0;
  Ref<GameObject> currentBtn;
  Color textColor{99 / 255.f, 50 / 255.f, 23 / 255.f, 1};
  int adStar = 0;
  Ref<Text> adCountText;

  void Awake() override;
  void Start() override;

  void TimeCount();
  // The countdown, started and stopped by the name "StartUpdate".
  Coroutine StartUpdate();
  static std::string UpdateTime(int inputTime);
  // isOpen: no feeding runs and feeding is offered.
  void TimeStateChange(bool isOpen);
  // 0 eat, 1 walk, 2 end the day, 3 rest.
  void ChickenStateChange(int state);
  static int GetSubSeconds(DateTime startTimer, DateTime endTimer);

  void FeedShowOnClick();
  // The reward dispatch's entry points: a feeding paid by an advertisement
  // ("BuildFeed"), the running feeding ended ("BuildTool"), 3 stars
  // ("BuildGetStar").
  void FeedOnClick(bool isAd);
  void AdGetTime();
  void AdGetStar();
  void CloseGetBubblePanel();

 private:
  void ShowStarTotal(int total);
  void ShowAdStarButton(bool windowOpen);
};

}  // namespace nest
