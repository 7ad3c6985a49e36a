/*
 * Sells the farm's facilities and their variants for stars and shows the variant chosen for each.
 * A facility's object name ties everything together: its price, its interface, its ground, its
 * open buttons and its saved level and choice. Click handlers work out the name and price from the
 * pressed button's place in the hierarchy, Spend checks and saves the purchase, and
 * ShowSelectedBuild then redraws from the saved values. buildName, currentBtn and nowPrice carry
 * the selection from one click to the next, so a pop-up has to be opened before its purchase is
 * made.
 */
#include "farm/build_manager.h"

#include <charconv>

#include "ads/ad_manager.h"
#include "farm/build_chicken.h"
#include "farm/farm_ui.h"
#include "level/progress.h"
#include "menu/scene_transition.h"
#include "menu/sound_manager.h"
#include "platform/animator.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/pathfinding.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace nest {

namespace {

using farmui::Child;
using farmui::kRed;
using farmui::Play;
using farmui::SetActive;

// Handlers take no button argument, so the event system's current selection tells them what was
// pressed; null means nothing is selected.
Transform* Pressed() {
  GameObject* o = EventSystem::currentSelectedGameObject();
  return o ? &o->transform() : nullptr;
}

// A price that the total read when the pop-up opened covers is live and in
// the price colour; one it does not is greyed and red.
void ShowAffordable(Transform* button, Transform* priceText, bool affordable, Color ok) {
  if (Button* b = button ? button->gameObject().GetComponent<Button>() : nullptr) b->interactable = affordable;
  if (Text* t = priceText ? priceText->gameObject().GetComponent<Text>() : nullptr) t->color = affordable ? ok : kRed;
}

// Accepts a string only if all of it is a number: "70" passes, while "70 stars", an empty text or
// a value too large for int fails.
bool ParseInt(const std::string& s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Ref<BuildManager> BuildManager::instence;
NEST_BOOT_RESET(BuildManager::instence = {});

void BuildManager::Awake() {
  if (!instence) instence = Ref<BuildManager>(this);
}

void BuildManager::Start() {
  if (AdManager* ads = AdManager::adInHere.get()) {
    ads->AllAdButton();
    if (ads->hasBanner) ads->HideBanner();
  }
  ShowStars();
  if (GameObject* ai = GameObject::Find("AI")) pathGraph = Ref<GridGraph>(ai->GetComponent<GridGraph>());
  if (!pathGraph) Debug::LogWarning("BuildManager: no path-finding graph on an object named \"AI\"");
  // Prices of the first build, keyed by facility object name. The change panel derives the later
  // variants' prices from them.
  buildPrice.clear();
  buildPrice["SwimmingPool"] = 60;
  buildPrice["Trampoline"] = 40;
  buildPrice["Seesaw"] = 60;
  buildPrice["Treadmill"] = 50;
  buildPrice["Slide"] = 45;
  plus.clear();
  changeUI.clear();
  if (allBuildUi)
    for (int i = 0; i < allBuildUi->childCount(); ++i) {
      Transform& ui = allBuildUi->GetChild(i);
      // plus holds the price pop-ups and changeUI the change panels, collected once so that HideUi
      // can close them all.
      plus.emplace_back(Child(Child(&ui, 1), 0));
      changeUI.emplace_back(Child(&ui, 0));
    }
  // Owned buildings are put up first, so the path graph is scanned with them standing.
  HideUnlockButton();
  Rescan();
}

Transform* BuildManager::FacilityUi(const std::string& name) const {
  if (!allBuildUi) return nullptr;
  for (int i = 0; i < allBuildUi->childCount(); ++i)
    if (allBuildUi->GetChild(i).gameObject().name == name) return &allBuildUi->GetChild(i);
  return nullptr;
}

Transform* BuildManager::Ground(const std::string& name) const {
  if (!allBuild) return nullptr;
  for (int i = 0; i < allBuild->childCount(); ++i)
    if (allBuild->GetChild(i).gameObject().name == name) return &allBuild->GetChild(i);
  return nullptr;
}

// Find takes a path, so this looks for the child "Open" under the facility's entry.
Transform* BuildManager::OpenButtons(const std::string& name) const {
  return openButtons ? openButtons->Find(name + "/Open") : nullptr;
}

// Variants are the leading children named "0", "1", "2" and so on. Children "0", "1", "2", "Close"
// count as 3, so other objects must come after the variants.
int BuildManager::VariantCount(const Transform& panel) {
  int n = 0;
  while (n < panel.childCount() && panel.GetChild(n).gameObject().name == std::to_string(n)) ++n;
  return n;
}

void BuildManager::ShowStars() {
  allStarNum = progress::AllStar.Get();
  if (starText) starText->text = std::to_string(allStarNum);
}

void BuildManager::Rescan() {
  if (pathGraph) pathGraph->Scan();
}

// Returns true only when the purchase is saved. Too few stars or a failed save gives false with no
// star taken from the shown total, so callers must stop there.
bool BuildManager::Spend(int price, int newLevel, int choose) {
  // The total may have changed since the pop-up opened (a star advertisement,
  // a feeding): the spend is decided on the total as it is now.
  int total = progress::AllStar.Get();
  if (total < price) {
    Debug::Log("BuildManager: " + buildName + " costs " + std::to_string(price) + " stars but " +
               std::to_string(total) + " are left; nothing spent");
    allStarNum = total;
    if (starText) starText->text = std::to_string(total);
    return false;
  }
  // Total, choice and level are saved as one step. A purchase at level 1 stores choice 1 and level
  // 2, so the new variant is also the selected one.
  bool kept = PlayerPrefs::Atomically([&] {
    progress::AllStar.Set(total - price);
    progress::FacilityChoose(buildName).Set(choose);
    progress::Facility(buildName).Set(newLevel);
  });
  if (!kept) {
    Debug::LogError("BuildManager: the purchase of " + buildName + " could not be saved; nothing spent");
    return false;
  }
  allStarNum = total - price;
  if (starText) starText->text = std::to_string(allStarNum);
  return true;
}

void BuildManager::ShowPriceOnClick() {
  Play("point");
  // Closes whatever is open before showing this pop-up, so two are not open together.
  HideUi(0);
  Transform* pressed = Pressed();
  if (!pressed || !pressed->parent()) {
    Debug::LogWarning("BuildManager: ShowPriceOnClick without a pressed build button");
    return;
  }
  currentBtn = Ref<Transform>(pressed);
  Transform* popup = Child(pressed, 0);
  SetActive(popup, true);
  // The build button sits directly under its facility's interface, whose name is the key for price
  // and progress.
  buildName = pressed->parent()->gameObject().name;
  allStarNum = progress::AllStar.Get();
  auto price = buildPrice.find(buildName);
  if (price == buildPrice.end()) {
    Debug::LogWarning("BuildManager: no build price for \"" + buildName + "\"");
    nowPrice = 0;
    // An unpriced facility still opens its pop-up, but greyed, and UpgradeOnClick refuses it too.
    ShowAffordable(popup, Child(popup, 1), false, textColor);
    return;
  }
  nowPrice = price->second;
  ShowAffordable(popup, Child(popup, 1), allStarNum >= nowPrice, textColor);
}

// Buys the first variant, taking the facility from level 0 to 1. It relies on the currentBtn,
// buildName and nowPrice that ShowPriceOnClick left.
void BuildManager::UpgradeOnClick() {
  Play("point");
  if (!currentBtn || buildPrice.find(buildName) == buildPrice.end()) {
    Debug::LogWarning("BuildManager: a build without an open price pop-up");
    return;
  }
  currentLevel = progress::Facility(buildName).Get();
  // Level 1 or more means the building stands; later variants go through UpgradeHighLevel.
  if (currentLevel >= 1) {
    Debug::LogWarning("BuildManager: " + buildName + " is already built");
    return;
  }
  if (!Spend(nowPrice, currentLevel + 1, currentLevel)) {
    // The pop-up stays, greyed as the total now decides.
    Transform* popup = Child(currentBtn.get(), 0);
    ShowAffordable(popup, Child(popup, 1), false, textColor);
    return;
  }
  SetActive(currentBtn.get(), false);
  Debug::Log("该物品的目前等级" + std::to_string(currentLevel));
  Debug::Log("物品名字：" + buildName + "记录等级：" + std::to_string(currentLevel + 1));
  // Passing true keeps buildName instead of reading the pressed button. The call also puts variant
  // 0 on the ground, which Rescan below then takes into account.
  ShowChangeOnClick(true);
  if (Transform* f = Ground(buildName))
    if (Animator* a = f->gameObject().GetComponent<Animator>()) a->SetEnabled(true);
  Rescan();
}

// Opens a facility's change panel. From a click the name comes from two levels above the button;
// from code the current buildName is used.
void BuildManager::ShowChangeOnClick(bool isScript) {
  if (!isScript) {
    Play("point");
    Transform* pressed = Pressed();
    Transform* grand = pressed && pressed->parent() ? pressed->parent()->parent() : nullptr;
    if (!grand) {
      Debug::LogWarning("BuildManager: ShowChangeOnClick needs a button two levels under its facility");
      return;
    }
    currentBtn = Ref<Transform>(pressed);
    buildName = grand->gameObject().name;
  }
  HideUi(0);
  Transform* ui = FacilityUi(buildName);
  Transform* panel = Child(ui, 0);
  if (!panel) {
    Debug::LogWarning("BuildManager: no change panel for \"" + buildName + "\"");
    return;
  }
  SetActive(panel, true);
  ShowSelectedBuild(buildName);
  currentLevel = progress::Facility(buildName).Get();
  Debug::Log("该物品的目前等级" + std::to_string(currentLevel));
  int variants = VariantCount(*panel);
  // The level is the number of variants owned, so at level 2 variants 0 and 1 lose their upgrade
  // button.
  for (int i = 0; i < currentLevel && i < variants; ++i) SetActive(panel->GetChild(i).Find("Upgrade"), false);
  if (currentLevel >= variants) return;
  allStarNum = progress::AllStar.Get();
  int base = buildPrice.count(buildName) ? buildPrice[buildName] : 0;
  // Starts at 1 because variant 0 comes with the building. With a base of 60, variant 1 costs 70
  // and variant 2 costs 80.
  for (int i = 1; i < variants; ++i) {
    nowPrice = base + 10 * i;
    Transform& v = panel->GetChild(i);
    Transform* price = v.Find("Upgrade/price");
    // UpgradeHighLevel reads this text back as the price, so it must stay a bare number.
    if (Text* t = price ? price->gameObject().GetComponent<Text>() : nullptr) t->text = std::to_string(nowPrice);
    ShowAffordable(v.Find("Upgrade"), price, allStarNum >= nowPrice, textColor);
  }
}

void BuildManager::UpgradeHighLevel() {
  Play("point");
  Transform* pressed = Pressed();
  if (!pressed) {
    Debug::LogWarning("BuildManager: UpgradeHighLevel without a pressed button");
    return;
  }
  currentBtn = Ref<Transform>(pressed);
  // Upgrade -> variant -> change panel -> the facility's interface.
  Transform* panel = pressed->parent() ? pressed->parent()->parent() : nullptr;
  // The name is replaced only if the chain of parents really ends at allBuildUi; otherwise the
  // name set when the panel opened stays.
  if (panel && panel->parent() && panel->parent()->parent() == allBuildUi.get())
    buildName = panel->parent()->gameObject().name;
  Transform* price = pressed->Find("price");
  Text* priceText = price ? price->gameObject().GetComponent<Text>() : nullptr;
  // The price is read from the pressed button because nowPrice was left at the last variant's
  // price by the panel's loop. A negative one is refused, since subtracting it would add stars.
  if (!priceText || !ParseInt(priceText->text, nowPrice) || nowPrice < 0) {
    Debug::LogWarning("BuildManager: the pressed upgrade shows no price");
    return;
  }
  currentLevel = progress::Facility(buildName).Get();
  // Variants are bought only for a building that stands and still has some left: with 3 variants,
  // levels 1 and 2 pass, 0 and 3 do not.
  if (currentLevel < 1 || (panel && currentLevel >= VariantCount(*panel))) {
    Debug::LogWarning("BuildManager: " + buildName + " has no variant to buy at level " + std::to_string(currentLevel));
    return;
  }
  if (!Spend(nowPrice, currentLevel + 1, currentLevel)) {
    ShowChangeOnClick(true);  // the panel decides again on the total as it is
    return;
  }
  SetActive(pressed, false);
  Debug::Log("该物品的目前等级" + std::to_string(currentLevel));
  Debug::Log("物品名字：" + buildName + "记录等级：" + std::to_string(currentLevel + 1));
  // Spend stored the new variant as the choice, so this puts it on the ground before the graph is
  // scanned again.
  ShowSelectedBuild(buildName);
  Rescan();
}

void BuildManager::ChangeBuildOnClick() {
  Play("point");
  Transform* pressed = Pressed();
  Transform* grand = pressed && pressed->parent() ? pressed->parent()->parent() : nullptr;
  if (!grand) {
    Debug::LogWarning("BuildManager: ChangeBuildOnClick needs a variant button of a change panel");
    return;
  }
  currentBtn = Ref<Transform>(pressed);
  buildName = grand->gameObject().name;
  // Variants lead the panel's children, so the sibling index is the variant number. At level 2, k
  // = 1 is owned and k = 2 is refused.
  int k = pressed->GetSiblingIndex();
  // Only an owned variant may stand.
  if (k >= progress::Facility(buildName).Get()) {
    Debug::LogWarning("BuildManager: variant " + std::to_string(k) + " of " + buildName + " is not owned");
    return;
  }
  if (!PlayerPrefs::Atomically([&] { progress::FacilityChoose(buildName).Set(k); }))
    Debug::LogError("BuildManager: the choice of " + buildName + " could not be saved");
  // Reads the choice back from the saved progress instead of using k, so the screen follows what
  // is stored.
  ShowSelectedBuild(buildName);
}

// Keeps three places in step for one facility: the mark in the change panel, the building on the
// ground and the open button. All variants are switched off first, then the chosen one on.
void BuildManager::ShowSelectedBuild(const std::string& name) {
  Transform* ui = FacilityUi(name);
  Transform* panel = Child(ui, 0);
  Transform* ground = Ground(name);
  Transform* open = OpenButtons(name);
  // Without a panel, the ground's children give the count.
  int variants = panel ? VariantCount(*panel) : (ground ? ground->childCount() : 0);
  for (int i = 0; i < variants; ++i) {
    SetActive(Child(Child(panel, i), 0), false);
    SetActive(Child(ground, i), false);
    SetActive(Child(open, i), false);
  }
  int k = progress::FacilityChoose(name).Get();
  // Valid choices run from 0 to variants - 1, so 3 out of 3 falls back to 0. The saved choice is
  // not changed.
  if (k < 0 || k >= variants) {
    Debug::LogWarning("BuildManager: " + name + " chooses variant " + std::to_string(k) + " of " +
                      std::to_string(variants) + "; variant 0 shown");
    k = 0;
  }
  SetActive(Child(Child(panel, k), 0), true);
  SetActive(Child(ground, k), true);
  SetActive(Child(open, k), true);
}

// Brings each facility in line with its saved level: a built one loses its build button and shows
// its variant, an unbuilt one offers the button and hides its open buttons.
void BuildManager::HideUnlockButton() {
  if (!allBuildUi) return;
  for (int i = 0; i < allBuildUi->childCount(); ++i) {
    Transform& ui = allBuildUi->GetChild(i);
    const std::string& name = ui.gameObject().name;
    Transform* open = OpenButtons(name);
    if (progress::Facility(name).Get() >= 1) {
      SetActive(Child(&ui, 1), false);
      ShowSelectedBuild(name);
    } else {
      SetActive(Child(&ui, 1), true);
      for (int v = 0; open && v < open->childCount(); ++v) SetActive(&open->GetChild(v), false);
    }
  }
}

// 0 closes the pop-ups and change panels, the clock's feeding price included, and is silent
// because click handlers call it after their own sound. 1 folds the farm's controls away behind
// the show button, and 2 brings them back.
void BuildManager::HideUi(int hide) {
  switch (hide) {
    case 0:
      for (auto& p : plus) SetActive(p.get(), false);
      for (auto& c : changeUI) SetActive(c.get(), false);
      if (BuildChicken* clock = BuildChicken::instence.get()) SetActive(clock->feedPrice.get(), false);
      break;
    case 1:
      Play("point");
      SetActive(transform().Find("All/ShowBtn"), true);
      SetActive(transform().Find("All/Hiden"), false);
      break;
    case 2:
      Play("point");
      SetActive(transform().Find("All/ShowBtn"), false);
      SetActive(transform().Find("All/Hiden"), true);
      break;
    default:
      break;
  }
}

void BuildManager::HomeClick() {
  if (leaving_) return;  // a second press would only restart the wait
  // Never cleared here, so one press decides; the 1.5 seconds leave the transition time to play
  // before the menu loads.
  leaving_ = true;
  Play("point");
  SceneTransition::Play();
  Invoke("LoadScene", 1.5f);
}

void BuildManager::LoadScene() { SceneManager::LoadSceneAsync("Menu"); }

// Only asks for the advertisement; adType names the reward and is passed on unchanged.
void BuildManager::AdBtn(const std::string& adType) {
  if (Middleware* m = Middleware::adInhere.get())
    m->ShowRewardAd(adType);
  else
    Debug::LogWarning("BuildManager: no advertisement front for " + adType);
}

NEST_COMPONENT(BuildManager, Behaviour) {
  t.Field("starText", &BuildManager::starText);
  t.Field("allBuildUi", &BuildManager::allBuildUi);
  t.Field("allBuild", &BuildManager::allBuild);
  t.Field("openButtons", &BuildManager::openButtons);
  t.Field("textColor", &BuildManager::textColor);
  t.Op("ShowPriceOnClick", &BuildManager::ShowPriceOnClick);
  t.Op("UpgradeOnClick", &BuildManager::UpgradeOnClick);
  t.Op("ShowChangeOnClick", &BuildManager::ShowChangeOnClick);
  t.Op("UpgradeHighLevel", &BuildManager::UpgradeHighLevel);
  t.Op("ChangeBuildOnClick", &BuildManager::ChangeBuildOnClick);
  t.Op("HideUi", &BuildManager::HideUi);
  t.Op("HomeClick", &BuildManager::HomeClick);
  t.Op("LoadScene", &BuildManager::LoadScene);
  t.Op("AdBtn", &BuildManager::AdBtn);
}

}  // namespace nest
