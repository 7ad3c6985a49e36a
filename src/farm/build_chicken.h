// The farm's feeding clock: a 24-hour feeding that keeps running while the
// game is closed, and the farm's rewarded offers.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class BuildChicken : public Behaviour {
 public:
  static Ref<BuildChicken> instence;

  // Seconds left in the running feeding.
  int gameTime = 86400;
  // Parent of the chicken objects, in chicken order.
  Ref<Transform> allChickens;

  void Awake() override;
  // The reward dispatch's entry points: a feeding paid by an advertisement
  // ("BuildFeed"), the running feeding ended ("BuildTool"), 3 stars
  // ("BuildGetStar").
  void FeedOnClick(bool isAd);
  void AdGetTime();
  void AdGetStar();
};

}  // namespace nest
