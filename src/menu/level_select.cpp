/*
 * Opens a level button according to its place on the page and the stored progress, and sums a
 * chapter's stars into a percentage. The button's object name carries the level number:
 * LevelSelect::Start writes it for chapters 1 to 3, and Selected reads it back when pressed.
 * Selected stores that level as the one to play, starts the cover and loads the scene after a
 * delay.
 */
#include "menu/level_select.h"

#include <charconv>
#include <cmath>

#include "level/progress.h"
#include "menu/scene_transition.h"
#include "menu/sound_manager.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace nest {

namespace {
// A whole number written plainly ("21"), nothing else.
bool WholeNumber(const std::string& s, int& out) {
  if (s.empty()) return false;
  // The whole string has to be consumed, so "21a" fails although out then already holds 21; rely
  // on out only when this returns true.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}
}  // namespace

void LevelSelect::Start() {
  int position = transform().GetSiblingIndex();
  if (levelText) levelText->text = std::to_string(position + 1);
  if (chapterNum == 1 || chapterNum == 2 || chapterNum == 3) {
    // The first level of the chapter is added to the zero-based position: position 4 in chapter 2
    // is named "25".
    int first = chapterNum == 1 ? 1 : chapterNum == 2 ? 21 : 51;
    gameObject().name = std::to_string(position + first);
  }
  const std::string& name = gameObject().name;
  bool numbered = WholeNumber(name, result);
  // Level 1 is open from the beginning; a later one needs the level before it won, so "21" opens
  // once level 20 holds kWin.
  isSelect = name == "1" || (numbered && progress::Level(result - 1).Get() == progress::kWin);
  if (!isSelect || !numbered) return;
  if (!unLock) return;
  unLock->gameObject().SetActive(true);
  if (auto* b = unLock->gameObject().GetComponent<Button>()) b->AddListener(*this, [this] { Selected(); });
  if (progress::Level(result).Get() == progress::kWin) {
    unLock->overrideSprite = pass;
    int k = progress::SingleLevelStar(result).Get();
    // Stops at the shorter of the stored star count and the picture list, so a short list is never
    // overrun.
    for (int i = 0; i < k && size_t(i) < stars.size(); ++i)
      if (stars[size_t(i)]) stars[size_t(i)]->gameObject().SetActive(true);
  }
}

void LevelSelect::Selected() {
  if (!isSelect) return;
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("point");
  int level = 0;
  if (!WholeNumber(gameObject().name, level)) return;
  progress::NowLevel.Set(level);
  SceneTransition::Play();
  Invoke("LoadScene", 1.5f);
}

void LevelSelect::LoadScene() { SceneManager::LoadSceneAsync("Rope"); }

std::string StarPercent::PercentText(int sum, int levels) {
  if (levels <= 0) return "0%";
  // Three stars per level is full marks: 25 stars over 20 levels is 25 / 60, or 41.67, shown as
  // "42%".
  float p = float(sum) / float(levels * 3) * 100.f;
  return std::to_string(int(std::nearbyint(p))) + "%";
}

void StarPercent::Start() {
  int first = chapterNum == 3 ? 51 : chapterNum == 2 ? 21 : 1;
  starNum = 0;
  for (int i = 0; i < chapterTotalLevelNum; ++i) {
    levelNum = first + i;
    starNum += progress::SingleLevelStar(levelNum).Get();
  }
  if (starPercent) starPercent->text = PercentText(starNum, chapterTotalLevelNum);
}

NEST_COMPONENT(LevelSelect, Behaviour) {
  t.Field("isSelect", &LevelSelect::isSelect);
  t.Field("pass", &LevelSelect::pass);
  t.Field("unLock", &LevelSelect::unLock);
  t.Field("levelText", &LevelSelect::levelText);
  t.Field("stars", &LevelSelect::stars);
  t.Field("chapterNum", &LevelSelect::chapterNum);
  t.Op("Selected", &LevelSelect::Selected);
  t.Op("LoadScene", &LevelSelect::LoadScene);
}

NEST_COMPONENT(StarPercent, Behaviour) {
  t.Field("starPercent", &StarPercent::starPercent);
  t.Field("chapterTotalLevelNum", &StarPercent::chapterTotalLevelNum);
  t.Field("chapterNum", &StarPercent::chapterNum);
}

}  // namespace nest
