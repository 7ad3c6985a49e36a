/*
 * Runs one play of a level: Start reads the current level number from the stored progress,
 * instantiates its template and hands its egg to the GameManager, and VicShow later records the
 * win and opens the result screen. Moving between levels means changing the stored number and
 * reloading the active scene, so progress must be written before the reload. The buttons that
 * leave the scene share the leaving_ flag, and the counters that must outlive a reload are static.
 * Panels are found by path under winUi, and a panel that isn't there is skipped.
 */
#include "level/canva_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ads/ad_manager.h"
#include "egg/egg.h"
#include "egg/egg_new.h"
#include "egg/game_manager.h"
#include "level/level_rope.h"
#include "level/progress.h"
#include "menu/level_setting_panel.h"
#include "menu/scene_transition.h"
#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/render_tween.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace nest {

Ref<CanvaControl> CanvaControl::instence;
NEST_BOOT_RESET(CanvaControl::instence = {}; CanvaControl::failedTimes = 0; CanvaControl::isAd = false);

// Code that knows just the LevelOwner interface reaches the controller through these two
// functions. Current() gives null while no controller has registered, so callers have to check.
LevelOwner* LevelOwner::Current() { return CanvaControl::instence.get(); }
void LevelOwner::SetAdDue(bool due) { CanvaControl::isAd = due; }

namespace {
void Play(const char* name) {
  if (SoundManager* s = SoundManager::SoundInhere.get()) s->PlaySound(name);
}
void SetActive(Transform* t, bool on) {
  if (t) t->gameObject().SetActive(on);
}
std::string ActiveSceneName() { return SceneManager::GetActiveScene().name; }

// The stars of the egg the level registered: the level egg, else the classic one.
int* RegisteredStars() {
  // Returns a pointer into the live egg, not a copy, so that VicShow can write the clamped count
  // back for SaveStar to read.
  if (EggNew* e = EggNew::instence.get()) return &e->starNum;
  if (Egg* e = Egg::instence.get()) return &e->starNum;
  return nullptr;
}
}  // namespace

void CanvaControl::Awake() {
  // The first controller to wake keeps the slot; a later one doesn't replace it.
  if (!instence) instence = Ref<CanvaControl>(this);
}

// Chapters hold 20 levels, then 30, then the rest. Level 20 is 1-20, 21 is 2-1, 50 is 2-30 and 51
// is 3-1.
void CanvaControl::ChapterOf(int n, int& c, int& l) {
  if (n <= 20) {
    c = 1;
    l = n;
  } else if (n <= 50) {
    c = 2;
    l = n - 20;
  } else {
    c = 3;
    l = n - 50;
  }
}

std::string CanvaControl::LevelLabel(int n) {
  int c, l;
  ChapterOf(n, c, l);
  return std::to_string(c) + "-" + std::to_string(l);
}

// Looks for the file without loading it, so it is cheap enough to ask about the next level too.
bool CanvaControl::LevelExists(int n) {
  return Resources::FindFile("Level/" + std::to_string(n), {".json"}).has_value();
}

Transform* CanvaControl::WinPath(const std::string& path) const {
  GameObject* w = winUi.get();
  return w ? w->transform().Find(path) : nullptr;
}

void CanvaControl::ShowPath(const std::string& path, bool on) const { SetActive(WinPath(path), on); }

void CanvaControl::Start() {
  if (AdManager* ads = AdManager::adInHere.get()) {
    ads->AllAdButton();
    ads->HideBanner();
  }
  // Retry sets this static before the reload and it is read here, in the new scene's Start.
  if (isAd)
    if (Middleware* m = Middleware::adInhere.get()) m->ShowInterstitialAd();
  // Must be found before LoadLevel runs, which puts the chapter's background on it.
  back = Ref<Transform>(transform().Find("Back"));
  if (Text* t = bubbleNum.get()) t->text = std::to_string(progress::BubbleNum.Get());
  // Continues the curtain that Retry darkened before the reload: it begins active and fades out.
  // It is switched off only at the end of the fade, through a Ref that is checked again at that
  // moment.
  if (Transform* curtain = retryLight.get()) {
    curtain->gameObject().SetActive(true);
    if (auto* img = curtain->GetComponent<Image>()) {
      Ref<GameObject> c(&curtain->gameObject());
      DOFade(*img, 0, 0.2f).SetEase(Ease::Linear).OnComplete([c] {
        if (GameObject* o = c.get()) o->SetActive(false);
      });
    }
  }
  AdaptUI();
  LoadLevel();
}

void CanvaControl::LoadLevel() {
  int n = progress::NowLevel.Get(1);
  std::string path = "Level/" + std::to_string(n);
  // A missing template leaves tpl null, which leads to the "no more levels" branch instead of an
  // instantiation.
  GameObject* tpl = LevelExists(n) ? Resources::LoadTemplate(path) : nullptr;
  if (tpl) {
    GameObject& copy = Instantiate(*tpl, Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
    levelInstantiate = Ref<GameObject>(&copy);
    LevelRope::BuildAll(copy);
    Debug::Log("加载关卡" + std::to_string(n));
  } else {
    // Past the last level: say so and leave only the way back.
    Debug::LogWarning("No template for level " + std::to_string(n));
    if (GameObject* m = noMoreLevels.get()) m->SetActive(true);
    ShowPath("Expand/GameButton", false);
  }
  // One level holds one egg of one kind: the level egg or the classic one.
  EggNew* egg = levelInstantiate ? levelInstantiate->GetComponentInChildren<EggNew>(true) : nullptr;
  Egg* classic = levelInstantiate ? levelInstantiate->GetComponentInChildren<Egg>(true) : nullptr;
  // Both sides are equal when both eggs are present or both are absent, and either case breaks the
  // rule of one egg per level.
  if (tpl && (!egg) == (!classic))
    Debug::LogError("Level/" + std::to_string(n) +
                    ".json: " + (egg ? "holds both the level egg and the classic egg" : "holds no egg"));
  // The guide later looks for its bubble under gm->egg, so this has to be set before the coroutine
  // starts. If a level holds both kinds, the level egg is taken.
  if (GameManager* gm = GameManager::instence.get()) {
    if (egg)
      gm->egg = Ref<Transform>(&egg->transform());
    else if (classic)
      gm->egg = Ref<Transform>(&classic->transform());
  }
  if (n == 1 && tpl) {
    // Besides running the hints, this flag makes GetBubble hand out the tool without touching the
    // stored count.
    isGuide = true;
    StartCoroutine(GuideLevel(), "GuideLevel");
  }
  ChapterOf(n, chapter, level);
  if (Transform* b = back.get())
    if (auto* img = b->GetComponent<Image>()) {
      // Without a sprite for the chapter the image keeps the one it has.
      if (auto bg = Resources::Load<Sprite>("bg" + std::to_string(chapter))) img->sprite = bg;
    }
  if (Text* t = levelNum.get()) t->text = std::to_string(chapter) + "-" + std::to_string(level);
}

void CanvaControl::VicShow() {
  if (AdManager* ads = AdManager::adInHere.get()) ads->ShowBanner();
  Play("win");
  int* eggStars = RegisteredStars();
  int stars = eggStars ? *eggStars : 0;
  if (stars > 3) stars = 3;
  if (stars < 0) stars = 0;
  // Written back because SaveStar fetches the count from the egg again; the saved stars and the
  // ones shown then agree, within 0 to 3.
  if (eggStars) *eggStars = stars;
  // Three stars select one panel, zero to two the other. The name is kept in a member because
  // NoThanks may need it later.
  settle = stars > 2 ? "settle3" : "settle1";
  if (GameManager* gm = GameManager::instence.get())
    if (Transform* c = gm->transform().Find("gameChicken")) c->gameObject().SetActive(false);
  if (GameObject* l = levelInstantiate.get()) l->SetActive(false);

  int n = progress::NowLevel.Get(1);
  // Read before the record below raises it; afterwards the thresholds could no longer tell a first
  // win from a replay.
  int lastBefore = progress::LastLevel.Get(1);
  // The farm gains a chicken with the first win and at levels 20 and 50:
  // offer it in place of the result panel when this win brings one.
  unlockOffered_ = false;
  // A threshold counts when this win crosses it. With lastBefore 19 and n 19, 20 is reached and
  // the offer appears; replaying level 19 with lastBefore 20 crosses nothing.
  for (int threshold : {2, 20, 50})
    if (lastBefore < threshold && n + 1 >= threshold) unlockOffered_ = true;

  ShowPath("WinPanel", true);
  ShowPath("Expand/GameButton", false);
  ShowPath("Expand/complete", true);
  if (unlockOffered_)
    ShowPath("Expand/UnlockChicken", true);
  else
    ShowPath("WinPanel/" + settle, true);
  if (GameObject* w = winUi.get()) w->SetActive(true);

  {
    // The stars, the total, the level's "win" and the two level numbers are
    // one record: a kill part way must not leave the stars without the win.
    PlayerPrefs::Transaction record;
    // Has to come before NowLevel moves on, since SaveStar reads NowLevel to decide which level
    // the stars belong to.
    SaveStar();
    progress::Level(n).Set(progress::kWin);
    progress::NowLevel.Set(n + 1);
    // Only ever raised here, so winning an old level again doesn't take back unlocked ones.
    if (progress::LastLevel.Get(1) < n + 1) progress::LastLevel.Set(n + 1);
    record.Commit();
  }
  if (Text* t = starsText.get()) t->text = std::to_string(progress::AllStar.Get(0));
  // Lights the first child of each earned slot, stopping at whichever is smaller, the stars or the
  // slots present.
  if (Transform* slots = WinPath("WinPanel/Stars"))
    for (int i = 0; i < stars && i < slots->childCount(); ++i)
      if (slots->GetChild(i).childCount() > 0) slots->GetChild(i).GetChild(0).gameObject().SetActive(true);

  if (progress::LastLevel.Get(1) == 100) ShowPath("WinPanel/next", false);
  // NowLevel already points at n + 1; with no template for it, the next button gives way to the
  // coming-soon notice.
  if (!LevelExists(n + 1)) {
    ShowPath("WinPanel/next", false);
    ShowPath("WinPanel/comingSoon", true);
  }
}

void CanvaControl::SaveStar() {
  int n = progress::NowLevel.Get(1);
  int* eggStars = RegisteredStars();
  int stars = eggStars ? *eggStars : 0;
  auto best = progress::SingleLevelStar(n);
  int old = best.Get(0);
  // Only an improvement is stored, so an equal or worse replay changes neither the best nor the
  // total, and the trail doesn't move.
  if (stars <= old) return;
  {
    PlayerPrefs::Transaction t;  // joins the victory's record when called from it
    best.Set(stars);
    // Held at the int range: a total already at the limit stays there.
    int64_t total = int64_t(progress::AllStar.Get(0)) + stars - old;
    progress::AllStar.Set(int(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX)));
    PlayerPrefs::Save();
    t.Commit();
  }
  Transform* trail = WinPath("WinPanel/StarsCount/Trail");
  Transform* end = WinPath("WinPanel/StarsCount/End");
  // An odd number of yoyo legs ends at the far side, so the trail finishes on End after 0.9
  // seconds.
  if (trail && end)
    Tween::DOLocalMove(*trail, end->localPosition, 0.3f).SetEase(Ease::Linear).SetLoops(3, LoopType::Yoyo);
}

void CanvaControl::Retry(bool isWin) {
  // A second press while the curtain closes changes nothing more.
  if (leaving_) return;
  leaving_ = true;
  Play("point");
  ++failedTimes;
  // Every third retry asks for an ad: retry 3 sets the flag, retry 4 clears it, retry 6 sets it
  // again.
  isAd = failedTimes > 0 && failedTimes % 3 == 0;
  if (Transform* curtain = retryLight.get()) {
    curtain->gameObject().SetActive(true);
    if (auto* img = curtain->GetComponent<Image>()) DOFade(*img, 0.9f, 0.2f).SetEase(Ease::Linear);
  }
  // VicShow has already advanced NowLevel, so replaying a level just won means stepping back by
  // one.
  if (isWin) progress::NowLevel.Set(progress::NowLevel.Get(1) - 1);
  // The delay equals the curtain's fade, so the reload starts once the screen is dark.
  Invoke("LoadNowScene", 0.2f);
}

void CanvaControl::LoadNowScene() { SceneManager::LoadSceneAsync(ActiveSceneName()); }

// Needs no level arithmetic: the win has already stored the next number, and the reloaded scene
// reads it.
void CanvaControl::NextLevel() {
  if (leaving_) return;
  leaving_ = true;
  Play("point");
  SceneManager::LoadSceneAsync(ActiveSceneName());
}

void CanvaControl::MenuOnClick() {
  if (leaving_) return;
  leaving_ = true;
  Play("point");
  // The level and the walking chicken are hidden at once, while the menu is loaded 1.5 seconds
  // later to give the transition time to play.
  if (GameObject* l = levelInstantiate.get()) l->SetActive(false);
  if (GameManager* gm = GameManager::instence.get())
    if (Transform* c = gm->walkChicken.get()) c->gameObject().SetActive(false);
  SceneTransition::Play();
  Invoke("LoadScene", 1.5f);
}

void CanvaControl::LoadScene() { SceneManager::LoadSceneAsync("Menu"); }

void CanvaControl::Update() {
  // The settings panel closes itself on the back key.
  if (Input::GetKeyDown(KeyCode::Escape) && !LevelSettingPanel::OwnsBack()) Back();
}

// Takes the topmost thing first: the skip dialog, then the chicken offer, and only with neither
// showing does it leave for the menu.
void CanvaControl::Back() {
  if (leaving_) return;
  auto shown = [this](const char* path) {
    Transform* t = WinPath(path);
    return t && t->gameObject().activeInHierarchy();
  };
  if (shown("Expand/SkipPanel")) {
    SkipPanel(false);
  } else if (shown("Expand/UnlockChicken")) {
    NoThanks();
  } else {
    MenuOnClick();
  }
}

// Opening activates the panel before the board grows; closing shrinks the board first and
// deactivates the panel when that ends, since hiding it at once would cut the animation off.
void CanvaControl::SkipPanel(bool open) {
  Play("point");
  Transform* panel = WinPath("Expand/SkipPanel");
  Transform* board = WinPath("Expand/SkipPanel/Board");
  if (!panel || !board) return;
  if (open) {
    panel->gameObject().SetActive(true);
    Tween::DOScale(*board, 1.f, 0.5f).SetEase(Ease::OutBack);
  } else {
    Ref<GameObject> p(&panel->gameObject());
    Tween::DOScale(*board, 0.f, 0.5f).SetEase(Ease::InBack).OnComplete([p] {
      if (GameObject* o = p.get()) o->SetActive(false);
    });
  }
}

// The panel's own component opens it and switches the language.
void CanvaControl::OpenCloseSetting(bool open) {
  if (Transform* p = WinPath("Expand/SettingPanel"))
    if (auto* panel = p->GetComponent<LevelSettingPanel>()) panel->OpenCloseSetting(open);
}

void CanvaControl::SetLanguage(int direction) {
  if (Transform* p = WinPath("Expand/SettingPanel"))
    if (auto* panel = p->GetComponent<LevelSettingPanel>()) panel->SetLanguage(direction);
}

// The level counts as won without stars and the next one starts at once.
void CanvaControl::SkipLevel() {
  PlayerPrefs::Atomically([] {
    // SaveStar isn't called on this path, so a best result stored earlier for the level stays as
    // it was.
    int last = progress::LastLevel.Get(0);
    int n = progress::NowLevel.Get(1);
    progress::Level(n).Set(progress::kWin);
    progress::NowLevel.Set(n + 1);
    if (last < n + 1) progress::LastLevel.Set(n + 1);
  });
  leaving_ = true;
  SceneManager::LoadSceneAsync(ActiveSceneName());
}

// Swaps the offer for the result panel VicShow held back, and relies on the settle name chosen
// there.
void CanvaControl::NoThanks() {
  Play("point");
  ShowPath("Expand/UnlockChicken", false);
  ShowPath("WinPanel/" + settle, true);
}

// ---------------------------------------------------------------- tools

void CanvaControl::GetBubble() {
  if (isGuide) {
    BubbleToolShow();
    return;
  }
  outInt = progress::BubbleNum.Get(0);
  if (Text* t = bubbleNum.get()) t->text = std::to_string(outInt);
  // With none left, each press toggles the ad button, and isOpen remembers which way the last
  // press went.
  if (outInt <= 0) {
    Transform* ad = getBubble ? getBubble->Find("adBtn") : nullptr;
    if (isOpen) {
      if (ad) BtnShow(*ad, false);
      isOpen = false;
    } else {
      isOpen = true;
      if (ad) BtnShow(*ad, true);
    }
    return;
  }
  // One key today; a transaction all the same, so whatever a purchase comes
  // to write with it is recorded whole.
  PlayerPrefs::Atomically([this] { progress::BubbleNum.Set(outInt - 1); });
  // With 3 in stock, 2 is stored and shown, and only then is the tool switched on.
  if (Text* t = bubbleNum.get()) t->text = std::to_string(outInt - 1);
  BubbleToolShow();
}

// A bubble earned this way is used at once and never passes through the stored count.
void CanvaControl::AdGetBubble() {
  if (Transform* ad = getBubble ? getBubble->Find("adBtn") : nullptr) BtnShow(*ad, false);
  BubbleToolShow();
}

void CanvaControl::AdBtn(const std::string& adType) {
  if (Middleware* m = Middleware::adInhere.get()) m->ShowRewardAd(adType);
}

void CanvaControl::BtnShow(Transform& button, bool open) {
  // A pop that is still running must not undo this one when it ends later.
  Tween::Kill(button);
  if (open)
    Tween::DOScale(button, 1.f, 1.f).SetEase(Ease::OutBounce);
  else
    Tween::DOScale(button, 0.f, 0.5f).SetEase(Ease::Linear);
}

void CanvaControl::BubbleToolShow() {
  // Set before the tool's null check, so the game learns of the bubble even when there is no
  // button to redraw.
  if (GameManager* gm = GameManager::instence.get()) gm->isBubble = true;
  Transform* tool = bubbleTool.get();
  if (!tool) return;
  SetActive(tool->Find("unUse"), false);
  SetActive(tool->Find("useItem"), true);
  SetActive(tool->Find("use"), true);
  // One use per press: the button stops responding once the bubble is active.
  if (auto* b = tool->GetComponent<Button>()) b->interactable = false;
}

// Shows three hints in turn, changing over at 3, 5 and 7 seconds. Each pulse is four half-second
// legs, an even number, so it ends where it began after 2 seconds.
Coroutine CanvaControl::GuideLevel() {
  Transform* hand = bubbleTool ? bubbleTool->Find("hand") : nullptr;
  if (hand) {
    hand->gameObject().SetActive(true);
    Tween::DOScale(*hand, 0.9f, 0.5f).SetLoops(4, LoopType::Yoyo);
  }
  co_await WaitForSeconds{3};
  SetActive(bubbleTool ? bubbleTool->Find("hand") : nullptr, false);
  Transform* gb = nullptr;
  if (GameManager* gm = GameManager::instence.get())
    if (Transform* egg = gm->egg.get()) gb = egg->Find("guideBubble");
  // Kept as a Ref across the wait, because the object may be gone by the time the coroutine
  // resumes. The same goes for guideHand.
  Ref<Transform> guideBubble(gb);
  if (gb) {
    gb->gameObject().SetActive(true);
    Tween::DOScale(*gb, 0.9f, 0.5f).SetLoops(4, LoopType::Yoyo);
  }
  co_await WaitForSeconds{2};
  SetActive(guideBubble.get(), false);
  Transform* gh = levelInstantiate ? levelInstantiate->transform().Find("guideHand") : nullptr;
  Ref<Transform> guideHand(gh);
  if (gh) {
    gh->gameObject().SetActive(true);
    Tween::DOLocalMoveX(*gh, 0.8f, 0.5f).SetLoops(4, LoopType::Yoyo);
  }
  co_await WaitForSeconds{2};
  SetActive(guideHand.get(), false);
}

void CanvaControl::AdaptUI() {
  // Cast before dividing, or the integer division would drop the fraction. 2400 by 1080 gives 2.22
  // and gets the tall layout; 1920 by 1080 gives 1.78 and returns below.
  float ratio = float(Screen::height) / float(Screen::width);
  aspectRatio = float(std::nearbyint(double(ratio) * 100.0) / 100.0);  // halves to even
  // Compares the rounded value, so 2.004 becomes 2.00 and doesn't count as tall.
  if (!(aspectRatio > 2)) return;
  if (Camera* cam = Camera::main()) cam->orthographicSize = 6;
  if (GameManager* gm = GameManager::instence.get())
    if (Transform* c = gm->walkChicken.get()) {
      Vector3 p = c->localPosition;
      Tween::DOLocalMove(*c, {p.x, -5.9f, p.z}, 0);
      // Puts the chicken in place immediately, whenever the zero-length tween gets its turn.
      c->localPosition.y = -5.9f;
    }
  if (auto* s = GetComponent<CanvasScaler>()) s->matchWidthOrHeight = 1;
  if (GameObject* w = winUi.get()) {
    CanvasScaler* s =
        w->transform().childCount() > 0 ? w->transform().GetChild(0).GetComponent<CanvasScaler>() : nullptr;
    // The scaler on the first child is preferred; the one on winUi itself is the fallback.
    if (!s) s = w->GetComponent<CanvasScaler>();
    if (s) s->matchWidthOrHeight = 1;
  }
}

// The strings are the names used from outside the class. LoadNowScene and LoadScene are also
// passed by name to Invoke, so a rename has to change both places.
NEST_COMPONENT(CanvaControl, Behaviour) {
  t.Field("levelNum", &CanvaControl::levelNum);
  t.Field("starsText", &CanvaControl::starsText);
  t.Field("winUi", &CanvaControl::winUi);
  t.Field("levelInstantiate", &CanvaControl::levelInstantiate);
  t.Field("retryLight", &CanvaControl::retryLight);
  t.Field("bubbleTool", &CanvaControl::bubbleTool);
  t.Field("bubbleNum", &CanvaControl::bubbleNum);
  t.Field("getBubble", &CanvaControl::getBubble);
  t.Field("noMoreLevels", &CanvaControl::noMoreLevels);
  t.Op("Retry", &CanvaControl::Retry);
  t.Op("LoadNowScene", &CanvaControl::LoadNowScene);
  t.Op("NextLevel", &CanvaControl::NextLevel);
  t.Op("MenuOnClick", &CanvaControl::MenuOnClick);
  t.Op("Back", &CanvaControl::Back);
  t.Op("LoadScene", &CanvaControl::LoadScene);
  t.Op("SkipPanel", &CanvaControl::SkipPanel);
  t.Op("SkipLevel", &CanvaControl::SkipLevel);
  t.Op("NoThanks", &CanvaControl::NoThanks);
  t.Op("OpenCloseSetting", &CanvaControl::OpenCloseSetting);
  t.Op("SetLanguage", &CanvaControl::SetLanguage);
  t.Op("GetBubble", &CanvaControl::GetBubble);
  t.Op("AdGetBubble", &CanvaControl::AdGetBubble);
  t.Op("AdBtn", &CanvaControl::AdBtn);
  t.Op("BubbleToolShow", &CanvaControl::BubbleToolShow);
  t.Op("AdaptUI", &CanvaControl::AdaptUI);
  t.Sequence("GuideLevel", &CanvaControl::GuideLevel);
}

}  // namespace nest
