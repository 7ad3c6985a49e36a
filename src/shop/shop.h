// The blade-skin shop of the menu: nine skins, each owned from the start,
// bought with stars, earned with three advertisements, or revealed for sale
// by a level reached; owned skins can be chosen for the blade.
#pragma once
#include <string>
#include <vector>

#include "platform/ui.h"

namespace nest {

// The skin store: which skins are owned ("skin" + n) and which is chosen.
class ShopGameData : public Behaviour {
 public:
  static Ref<ShopGameData> gameData;
  static int finalPick;

  void Awake() override;
  void SaveUnlockSkinData(int skinNum);
  int ReadSkinData(int skinNum) const;
  static void GetCurSkin();
  static void SetNewData(int NewPick);
};

class Shop : public Behaviour {
 public:
  static Ref<Shop> instence;

  // Entries in skin order: an entry's place among its siblings is its skin.
  Ref<Transform> content;
  // Star-price buy buttons, each with a "priceNum" text.
  std::vector<Ref<Transform>> buyCondition;
  // Advertisement buttons for the rewards "ShopAd0" to "ShopAd2"; first child "(n/3)".
  std::vector<Ref<Transform>> adCondition;
  // Level labels such as "2-15", each beside a hidden "buyBtn".
  std::vector<Ref<GameObject>> levelCondition;
  int starNum = 0;
  int adCount = 0;
  std::vector<Ref<GameObject>> allUnlock;
  bool isAd = false;
  Ref<Transform> useBtn;
  int unlockBtnNum = 0;

  void Awake() override;
  void Start() override;

  bool StarEnough(int price);
  void LevelConditionUnlock();
  void GetUnlockBtn();
  void ShowCurrentSkin();
  // 0: a star purchase by the pressed button; 1: an advertisement watched
  // for `useBtn` (set with `isAd` by the reward dispatch).
  void UnlockSkin(int condition);
  void UseOnClick(int childNum);

  // The skin of a condition object: its grandparent's place in the list.
  static int SkinOf(const Transform& condition);
  // The level a label such as "2-15" asks for (35), or -1 when unreadable.
  static int RequiredLevel(const std::string& label);

 private:
  ShopGameData* Data() const;
  Transform* Entry(int n) const;
};

// A blade's trail sweeping across its shop entry again and again, drawn
// with the look (time, widths, colours) of that skin's blade template.
class BladePreview : public Graphic {
 public:
  Ref<GameObject> blade;
  // Seconds of one swipe, and of the pause before the next.
  float swipeTime = 0.6f;
  float pauseTime = 0.7f;
  // Interface units per world unit, for the blade's widths.
  float unitsPerWorld = 190;

  // Only a picture: taps go through to the entry's buttons.
  BladePreview() { raycastTarget = false; }

  // The trail's points for a moment of the loop, head first, in the
  // element's own units, with their widths and colours.
  struct Sample {
    Vector2 p;
    float width;
    Color color;
  };
  std::vector<Sample> SamplesAt(double t) const;
  void DrawUi(const UiDrawContext& ctx) override;
};

}  // namespace nest
