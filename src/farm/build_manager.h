// The farm's interface root: builds facilities with stars, buys and chooses
// their variants, folds the interface and goes home.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/math.h"

namespace nest {

class Text;
class GridGraph;

class BuildManager : public Behaviour {
 public:
  static Ref<BuildManager> instence;

  // Shows the star total.
  Ref<Text> starText;
  // One child per facility, named as the facility: first child its change
  // panel (variants "0", "1", ...), second its build button (first child the
  // price pop-up).
  Ref<Transform> allBuildUi;
  // Over each standing facility, the buttons that open its change panel:
  // one child per facility, named as it, holding "Open/<variant>".
  Ref<Transform> openButtons;
  // The facilities on the ground: one child per facility, named as the
  // facility; its children are the variants, in order.
  Ref<Transform> allBuild;
  // Per child of allBuildUi: its price pop-up and its change panel.
  std::vector<Ref<Transform>> plus;
  std::vector<Ref<Transform>> changeUI;
  std::map<std::string, int> buildPrice;
  std::string buildName;
  Ref<Transform> currentBtn;
  int currentLevel = 0;
  int allStarNum = 0;
  int nowPrice = 0;
  // Price colour when affordable.
  Color textColor{99 / 255.f, 50 / 255.f, 23 / 255.f, 1};
  Ref<GridGraph> pathGraph;

  void Awake() override;
  void Start() override;

  void ShowPriceOnClick();
  void UpgradeOnClick();
  // isScript false: from a button whose grandparent is named as the facility.
  void ShowChangeOnClick(bool isScript);
  void UpgradeHighLevel();
  void ChangeBuildOnClick();
  void ShowSelectedBuild(const std::string& name);
  void HideUnlockButton();
  // 0 closes every pop-up and panel; 1 folds the interface away, 2 back.
  void HideUi(int hide);
  void HomeClick();
  void LoadScene();
  void AdBtn(const std::string& adType);

  // The variants of a change panel: its children "0", "1", ... in order.
  static int VariantCount(const Transform& panel);

 private:
  Transform* FacilityUi(const std::string& name) const;
  Transform* Ground(const std::string& name) const;
  // The facility's buttons "0", "1", ... under openButtons.
  Transform* OpenButtons(const std::string& name) const;
  // Writes the facility's new level and choice, spending `price` from the
  // total as it is now; false (nothing written) when it no longer covers it.
  bool Spend(int price, int newLevel, int choose);
  void ShowStars();
  void Rescan();
  bool leaving_ = false;
};

}  // namespace nest
