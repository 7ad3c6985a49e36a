// The house advertisements: what the offline SDK shows inside the window, in
// the game's own art. A banner strip at the bottom; a full-screen
// interstitial whose close button comes after a short countdown; a
// full-screen rewarded advertisement with its countdown and a close button
// that ends it early. They are interface objects on a canvas above every
// other, kept across scene loads; while a full-screen one shows, the
// frame's input is taken before the game sees it.
#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ad_sdk.h"
#include "platform/boot_state.h"
#include "platform/input.h"
#include "platform/localization.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace nest::adsdk {

namespace {

// The game's own pictures with a short line of text.
struct Creative {
  const char* picture;
  const char* hero;
  const char* key;
};
constexpr Creative kCreatives[] = {
    {"farm_bg", "Sprites/Game/chicken_white", "Farm"},
    {"bg2", "Trail/skin3", "Shop"},
    {"bg3", "Sprites/Game/egg", "Chapter3"},
};

const Color kShade{0.169f, 0.184f, 0.42f, 0.92f};  // the night sky, dimmed
const Color kBrown{0.29f, 0.18f, 0.1f, 1};
const Color kWhite{1, 1, 1, 1};

struct House {
  Ref<GameObject> root, banner, screen, close, countdown, bar;
  Ref<Text> countdownText, title;
  Ref<Image> picture, hero, barFill;
  int creative = -1;
  double shownAt = -1;  // the showing the screen was set up for
  int quietFrames = 0;  // input still taken after a showing ends
};
House& H() { return BootState<House>(); }

GameObject& Node(const std::string& name, Transform& parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 size,
                 Vector2 pos = {0, 0}, Vector2 pivot = {0.5f, 0.5f}) {
  GameObject& o = GameObject::Create(name, &parent);
  o.layer = 5;
  auto& rt = o.AddComponent<RectTransform>();
  rt.anchorMin = anchorMin;
  rt.anchorMax = anchorMax;
  rt.sizeDelta = size;
  rt.anchoredPosition = pos;
  rt.pivot = pivot;
  return o;
}

Image& Picture(GameObject& o, const std::string& sprite, bool blocks = false, Color c = kWhite) {
  auto& img = o.AddComponent<Image>();
  if (!sprite.empty()) img.sprite = Resources::Load<Sprite>(sprite);
  img.color = c;
  img.raycastTarget = blocks;
  return img;
}

Text& Label(GameObject& o, int size, Color c, float outline) {
  auto& t = o.AddComponent<Text>();
  t.fontSize = size;
  t.color = c;
  t.outlineWidth = outline;
  t.outlineColor = kBrown;
  return t;
}

void Build() {
  House& h = H();
  GameObject& root = GameObject::Create("HouseAds");
  root.layer = 5;
  root.AddComponent<RectTransform>();
  root.AddComponent<Canvas>().sortingOrder = 32000;
  auto& scaler = root.AddComponent<CanvasScaler>();
  scaler.referenceResolution = {1080, 1920};
  scaler.matchWidthOrHeight = 0.5f;
  DontDestroyOnLoad(root);
  Transform& r = root.transform();
  h.root = Ref<GameObject>(&root);

  // The banner: a strip along the bottom edge; taps on it stay on it.
  GameObject& banner = Node("HouseAdBanner", r, {0, 0}, {1, 0}, {0, 180}, {0, 0}, {0.5f, 0});
  Picture(banner, "Sprites/Ads/banner", true);
  Picture(Node("HouseAdBannerBadge", banner.transform(), {0, 0.5f}, {0, 0.5f}, {110, 80}, {90, -4}),
          "Sprites/Ads/badge");
  Picture(Node("HouseAdBannerPicture", banner.transform(), {0, 0.5f}, {0, 0.5f}, {140, 140}, {240, -4}),
          "Sprites/Game/chicken_brown")
      .preserveAspect = true;
  Label(Node("HouseAdBannerText", banner.transform(), {0, 0.5f}, {0, 0.5f}, {380, 110}, {520, -4}), 60, kBrown, 0)
      .text = Localization::Get("Farm");
  GameObject& bplay = Node("HouseAdBannerPlay", banner.transform(), {1, 0.5f}, {1, 0.5f}, {260, 108}, {-170, -4});
  Picture(bplay, "Sprites/UI/button_orange");
  Label(Node("HouseAdBannerPlayText", bplay.transform(), {0, 0}, {1, 1}, {0, -8}), 48, kWhite, 4).text =
      Localization::Get("Play");
  h.banner = Ref<GameObject>(&banner);

  // The full-screen advertisement: a shade that takes every tap, a card
  // with the picture, and the countdown and close buttons above it.
  GameObject& screen = Node("HouseAdScreen", r, {0, 0}, {1, 1}, {0, 0});
  Picture(screen, "", true, kShade);
  GameObject& card = Node("HouseAdCard", screen.transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {900, 1320}, {0, -20});
  Picture(card, "Sprites/Ads/card");
  Transform& c = card.transform();
  h.picture =
      Ref<Image>(&Picture(Node("HouseAdPicture", c, {0.5f, 1}, {0.5f, 1}, {780, 820}, {0, -60}, {0.5f, 1}), ""));
  h.picture->preserveAspect = true;
  h.hero = Ref<Image>(&Picture(Node("HouseAdHero", c, {0.5f, 1}, {0.5f, 1}, {420, 420}, {0, -470}), ""));
  h.hero->preserveAspect = true;
  h.title = Ref<Text>(&Label(Node("HouseAdTitle", c, {0.5f, 0}, {0.5f, 0}, {800, 110}, {0, 390}), 76, kBrown, 0));
  Picture(Node("HouseAdBadge", c, {0, 1}, {0, 1}, {140, 100}, {110, -40}), "Sprites/Ads/badge");
  GameObject& play = Node("HouseAdPlay", c, {0.5f, 0}, {0.5f, 0}, {420, 150}, {0, 220});
  Picture(play, "Sprites/UI/button_orange");
  Label(Node("HouseAdPlayText", play.transform(), {0, 0}, {1, 1}, {0, -10}), 64, kWhite, 5).text =
      Localization::Get("Play");
  GameObject& bar = Node("HouseAdBar", c, {0.5f, 0}, {0.5f, 0}, {700, 64}, {0, 80});
  Picture(bar, "Sprites/UI/progress_bar_bg");
  Image& fill =
      Picture(Node("HouseAdBarFill", bar.transform(), {0, 0}, {1, 1}, {0, 0}), "Sprites/UI/progress_bar_fill");
  fill.type = ImageType::Filled;
  fill.fillMethod = FillMethod::Horizontal;
  h.barFill = Ref<Image>(&fill);
  h.bar = Ref<GameObject>(&bar);
  GameObject& count = Node("HouseAdCountdown", screen.transform(), {1, 1}, {1, 1}, {150, 160}, {-110, -150});
  Picture(count, "Sprites/Ads/countdown");
  h.countdownText =
      Ref<Text>(&Label(Node("HouseAdCountdownText", count.transform(), {0, 0}, {1, 1}, {0, -16}), 64, kWhite, 4));
  h.countdown = Ref<GameObject>(&count);
  GameObject& close = Node("HouseAdClose", screen.transform(), {1, 1}, {1, 1}, {150, 160}, {-110, -150});
  Picture(close, "Sprites/Ads/close");
  h.close = Ref<GameObject>(&close);
  h.screen = Ref<GameObject>(&screen);
}

// The close button's rectangle in screen pixels, as last laid out.
bool OverClose(Vector2 p) {
  GameObject* close = H().close.get();
  if (!close || !close->activeInHierarchy()) return false;
  auto* rt = close->GetComponent<RectTransform>();
  if (!rt) return false;
  Vector3 corners[4];
  rt->GetWorldCorners(corners);
  return p.x >= corners[0].x && p.x <= corners[2].x && p.y >= corners[0].y && p.y <= corners[2].y;
}

void SetUp(const ShowingAd& ad) {
  House& h = H();
  h.creative = (h.creative + 1) % int(std::size(kCreatives));
  const Creative& cr = kCreatives[h.creative];
  if (Image* p = h.picture.get()) p->sprite = Resources::Load<Sprite>(cr.picture);
  if (Image* p = h.hero.get()) p->sprite = Resources::Load<Sprite>(cr.hero);
  if (Text* t = h.title.get()) t->text = Localization::Get(cr.key);
  if (GameObject* b = h.bar.get()) b->SetActive(ad.kind == AdKind::Rewarded);
  // A rewarded advertisement's countdown sits beside its close button.
  if (GameObject* c = h.countdown.get())
    if (auto* rt = c->GetComponent<RectTransform>())
      rt->anchoredPosition = ad.kind == AdKind::Rewarded ? Vector2{-280, -150} : Vector2{-110, -150};
  h.shownAt = ad.startedAt;
}

void Update(const ShowingAd& ad) {
  House& h = H();
  double now = Time::timeAsDouble;
  double left = ad.Remaining(now);
  bool closable = AdSdk::Closable();
  int seconds = int(std::ceil(left - 1e-9));
  if (ad.kind == AdKind::Interstitial && !closable)
    seconds = int(std::ceil(AdSdk::Settings().interstitialCloseAfter - (now - ad.startedAt) - 1e-9));
  if (Text* t = h.countdownText.get()) t->text = std::to_string(std::max(0, seconds));
  if (GameObject* c = h.countdown.get()) c->SetActive(ad.kind == AdKind::Rewarded || !closable);
  if (GameObject* c = h.close.get()) c->SetActive(closable);
  if (Image* f = h.barFill.get()) f->fillAmount = ad.duration > 0 ? float(1 - left / ad.duration) : 1.f;
}

}  // namespace

void HouseFrame() {
  House& h = H();
  const ShowingAd* ad = AdSdk::Showing();
  bool banner = AdSdk::BannerVisible();
  if (!h.root && (ad || banner)) Build();
  if (h.root) {
    if (GameObject* b = h.banner.get()) b->SetActive(banner && !ad);
    if (GameObject* s = h.screen.get()) {
      s->SetActive(ad != nullptr);
      if (ad && ad->startedAt != h.shownAt) SetUp(*ad);
      if (!ad) h.shownAt = -1;
    }
  }
  if (!ad) {
    // The release of the press that closed it belongs to the advertisement.
    if (h.quietFrames > 0) {
      --h.quietFrames;
      Input::Reset();
    }
    return;
  }
  bool press = Input::GetMouseButtonDown(0) && OverClose({Input::mousePosition().x, Input::mousePosition().y});
  if ((press || Input::GetKeyDown(KeyCode::Escape)) && AdSdk::Closable()) AdSdk::CloseShowing();
  Update(*ad);
  // The game underneath gets nothing of this frame's input.
  Input::Reset();
  h.quietFrames = 2;
}

}  // namespace nest::adsdk
