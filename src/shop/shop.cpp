/*
 * Sells and selects blade skins, and draws a moving sample of a blade. ShopGameData keeps
 * ownership and the chosen skin in the saved progress; Shop works out the skin from the button's
 * place in the list, checks the condition, saves the result and then refreshes the entries. An
 * unlock writes what was paid or counted together with the skin and the choice, and the labels
 * follow only after that write succeeds. BladePreview stands apart and computes its swipe afresh
 * from the clock at each draw.
 */
#include "shop/shop.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "ads/ad_manager.h"
#include "level/progress.h"
#include "menu/menu.h"
#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/render_backend.h"
#include "platform/render_base.h"
#include "platform/render_strip.h"
#include "platform/time.h"

namespace nest {

namespace {
void PlayPoint() {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("point");
}

Text* TextIn(Transform* t) { return t ? t->gameObject().GetComponent<Text>() : nullptr; }

// A whole decimal integer, or nothing (a typo in scene data must not sell for 0).
bool ParseInt(const std::string& s, int& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  // An overflowing number or an empty string fails through ec, and text with a tail, such as
  // "12a", fails because p stops before e. A minus sign is accepted, so callers that need a price
  // test for it themselves.
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e && !s.empty();
}

std::string AdLabel(int n) { return "(" + std::to_string(n) + "/3)"; }

void SetActive(Transform* t, bool on) {
  if (t) t->gameObject().SetActive(on);
}
}  // namespace

// ------------------------------------------------------------------ store

Ref<ShopGameData> ShopGameData::gameData;
int ShopGameData::finalPick = 0;
NEST_BOOT_RESET(ShopGameData::gameData = {}; ShopGameData::finalPick = 0);

void ShopGameData::Awake() {
  if (!gameData) gameData = Ref<ShopGameData>(this);
}

void ShopGameData::SaveUnlockSkinData(int skinNum) { progress::Skin(skinNum).Set(1); }

int ShopGameData::ReadSkinData(int skinNum) const {
  progress::IntPref p = progress::Skin(skinNum);
  // A skin with no saved value counts as not owned.
  return p.Has() ? p.Get() : 0;
}

void ShopGameData::GetCurSkin() { finalPick = progress::FinalPick.Get(); }

void ShopGameData::SetNewData(int NewPick) {
  finalPick = NewPick;
  progress::FinalPick.Set(NewPick);
}

// ------------------------------------------------------------------ shop

Ref<Shop> Shop::instence;
NEST_BOOT_RESET(Shop::instence = {});

void Shop::Awake() {
  if (!instence) instence = Ref<Shop>(this);
}

ShopGameData* Shop::Data() const {
  ShopGameData* d = ShopGameData::gameData.get();
  if (!d) Debug::LogError("Shop: no ShopGameData in the scene");
  return d;
}

Transform* Shop::Entry(int n) const {
  // The range test also catches the -1 that SkinOf returns for a button outside the list.
  if (!content || n < 0 || n >= content->childCount()) return nullptr;
  return &content->GetChild(n);
}

// Walks up two levels, from the button or label to its group and on to the entry, whose sibling
// index is the skin number. The scene must keep that nesting, and the order of the entries.
int Shop::SkinOf(const Transform& condition) {
  const Transform* group = condition.parent();
  const Transform* entry = group ? group->parent() : nullptr;
  return entry ? entry->GetSiblingIndex() : -1;
}

int Shop::RequiredLevel(const std::string& label) {
  int chapter = 0, level = 0;
  // The label is one digit, one separator and the level: "1-5" gives 5, "2-15" gives 15 + 20 = 35
  // and "3-4" gives 4 + 50 = 54. A shorter label, or a part that is no integer, gives -1.
  if (label.size() < 3 || !ParseInt(label.substr(0, 1), chapter) || !ParseInt(label.substr(2), level)) return -1;
  return chapter >= 3 ? level + 50 : chapter == 2 ? level + 20 : level;
}

void Shop::Start() {
  ShopGameData* data = Data();
  if (!data) return;
  // Skin 0 is owned from the start, so the fallback further down has a skin it may choose.
  data->SaveUnlockSkinData(0);
  for (auto& b : buyCondition) {
    if (!b) continue;
    int price = 0;
    Text* t = TextIn(b->Find("priceNum"));
    bool known = t && ParseInt(t->text, price) && price >= 0;
    if (!known) Debug::LogWarning("Shop: unreadable price on " + b->gameObject().Path());
    if (!known || !StarEnough(price))
      if (auto* btn = b->gameObject().GetComponent<Button>()) btn->interactable = false;
  }
  AdManager* ads = AdManager::adInHere.get();
  for (auto& a : adCondition) {
    if (!a) continue;
    // The ad service greys these (with their spinner) until an advertisement is ready.
    if (ads && std::find(ads->allAdButton.begin(), ads->allAdButton.end(), Ref<GameObject>(&a->gameObject())) ==
                   ads->allAdButton.end())
      ads->allAdButton.emplace_back(&a->gameObject());
    if (a->childCount() == 0) continue;
    if (Text* t = TextIn(&a->GetChild(0))) t->text = AdLabel(progress::Ad(SkinOf(*a)).Get());
  }
  LevelConditionUnlock();
  GetUnlockBtn();
  // Every unlock writes the skin with the choice, so a chosen skin that is
  // not owned is damaged data: the blade would draw a skin never paid for.
  ShopGameData::GetCurSkin();
  if (data->ReadSkinData(ShopGameData::finalPick) != 1) {
    Debug::LogWarning("Shop: the chosen skin " + std::to_string(ShopGameData::finalPick) +
                      " is not owned; skin 0 is chosen");
    ShopGameData::SetNewData(0);
  }
  ShowCurrentSkin();
}

bool Shop::StarEnough(int price) {
  // The total is stored as well as compared: UnlockSkin subtracts the price from starNum right
  // after this call.
  starNum = progress::AllStar.Get();
  return starNum >= price;
}

void Shop::LevelConditionUnlock() {
  ShopGameData* data = Data();
  if (!data) return;
  int last = progress::LastLevel.Get();
  for (auto& label : levelCondition) {
    if (!label) continue;
    int n = SkinOf(label->transform());
    if (data->ReadSkinData(n) >= 1) continue;
    Text* t = label->GetComponent<Text>();
    int required = t ? RequiredLevel(t->text) : -1;
    if (required < 0) {
      Debug::LogWarning("Shop: unreadable level label on " + label->Path());
      continue;
    }
    // Reaching the level only swaps the label for the buy button; ownership is not written here.
    if (last >= required) {
      label->SetActive(false);
      if (Transform* group = label->transform().parent()) SetActive(group->Find("buyBtn"), true);
    }
  }
}

void Shop::GetUnlockBtn() {
  ShopGameData* data = Data();
  if (!data || !content) return;
  Menu* menu = Menu::instence.get();
  for (int i = 0; i < content->childCount(); ++i) {
    if (data->ReadSkinData(i) != 1) continue;
    Transform& entry = content->GetChild(i);
    if (Transform* u = entry.Find("unLock")) {
      allUnlock.emplace_back(&u->gameObject());
      u->gameObject().SetActive(true);
    }
    SetActive(entry.Find("lock"), false);
    // Erases by value, so i is matched as a skin number and not as a position in the list.
    if (menu) std::erase(menu->lockSkin, i);
  }
}

void Shop::ShowCurrentSkin() {
  ShopGameData::GetCurSkin();
  // The owned entries are reset first and the chosen one is marked afterwards; in the other order
  // the loop could undo the mark.
  for (auto& u : allUnlock) {
    if (!u) continue;
    Transform& t = u->transform();
    if (t.childCount() > 0) t.GetChild(0).gameObject().SetActive(true);
    if (t.childCount() > 1) t.GetChild(1).gameObject().SetActive(false);
  }
  Transform* entry = Entry(ShopGameData::finalPick);
  if (!entry) {
    Debug::LogWarning("Shop: no entry for the chosen skin " + std::to_string(ShopGameData::finalPick));
    return;
  }
  SetActive(entry->Find("unLock/useBtn"), false);
  SetActive(entry->Find("unLock/choose"), true);
}

// Condition 1 counts an advertisement and 0 pays with stars; other values change nothing saved.
// With isAd raised the button is the remembered useBtn, and the flag is lowered at once so that
// the next call reads the pressed button again.
void Shop::UnlockSkin(int condition) {
  Transform* button = nullptr;
  if (isAd) {
    isAd = false;
    button = useBtn.get();
  } else {
    PlayPoint();
    GameObject* pressed = EventSystem::currentSelectedGameObject();
    button = pressed ? &pressed->transform() : nullptr;
    useBtn = Ref<Transform>(button);
  }
  if (!button) {
    Debug::LogWarning("Shop: an unlock without a button");
    return;
  }
  int n = unlockBtnNum = SkinOf(*button);
  Debug::Log("当前子物体位置" + std::to_string(n));
  ShopGameData* data = Data();
  if (!data || !Entry(n)) return;

  if (condition == 1) {
    // The count and, at the third, the skin and the choice are one write.
    PlayerPrefs::Transaction t;
    adCount = progress::Ad(n).Get() + 1;
    progress::Ad(n).Set(adCount);
    // A saved count of 1 becomes 2, shows "(2/3)" and ends here; a saved 2 becomes 3 and goes on
    // to the unlock.
    if (adCount < 3) {
      if (!t.Commit()) {
        Debug::LogWarning("Shop: the advertisement for skin " + std::to_string(n) + " was not saved");
        return;
      }
      // The label waits for the commit, so it does not show a count that was not saved.
      if (button->childCount() > 0)
        if (Text* label = TextIn(&button->GetChild(0))) label->text = AdLabel(adCount);
      return;
    }
    data->SaveUnlockSkinData(n);
    ShopGameData::SetNewData(n);
    if (!t.Commit()) {
      Debug::LogWarning("Shop: the unlock of skin " + std::to_string(n) + " was not saved");
      // SetNewData has already changed finalPick in memory, so it is read back from the saved
      // progress.
      ShopGameData::GetCurSkin();
      return;
    }
  } else if (condition == 0) {
    int price = 0;
    Text* pt = TextIn(button->Find("priceNum"));
    if (!pt || !ParseInt(pt->text, price) || price < 0) {
      Debug::LogWarning("Shop: unreadable price on " + button->gameObject().Path());
      return;
    }
    // Read the total again now: a star advertisement or card may have paid
    // (or another spend taken) since the buttons were greyed at start.
    if (!StarEnough(price)) return;
    bool done = PlayerPrefs::Atomically([&] {
      progress::AllStar.Set(starNum - price);
      data->SaveUnlockSkinData(n);
      ShopGameData::SetNewData(n);
    });
    if (!done) {
      Debug::LogWarning("Shop: the purchase of skin " + std::to_string(n) + " was not saved");
      ShopGameData::GetCurSkin();
      return;
    }
    // Inside the write starNum was still the old total. It drops only now: with 50 stars and a
    // price of 30, both the saved total and the text become 20.
    starNum -= price;
    if (Menu* menu = Menu::instence.get())
      if (menu->starText) menu->starText->text = std::to_string(starNum);
  } else {
    return;
  }
  GetUnlockBtn();
  ShowCurrentSkin();
}

void Shop::UseOnClick(int childNum) {
  PlayPoint();
  if (GameObject* pressed = EventSystem::currentSelectedGameObject()) {
    if (Transform* parent = pressed->transform().parent()) SetActive(parent->Find("choose"), true);
    pressed->SetActive(false);
  }
  if (!Entry(childNum) || !Data() || Data()->ReadSkinData(childNum) != 1) {
    Debug::LogWarning("Shop: skin " + std::to_string(childNum) + " is not owned");
    // Puts the marks of the owned entries back in line with the saved choice.
    ShowCurrentSkin();
    return;
  }
  ShopGameData::SetNewData(childNum);
  ShowCurrentSkin();
}

// ------------------------------------------------------------------ preview

std::vector<BladePreview::Sample> BladePreview::SamplesAt(double t) const {
  std::vector<Sample> out;
  TrailRenderer* trail = blade ? blade->GetComponent<TrailRenderer>() : nullptr;
  RectTransform* r = GetComponent<RectTransform>();
  // Both times are used as divisors below, so zero must not get through.
  if (!trail || !r || trail->time <= 0 || swipeTime <= 0) return out;
  RectTransform::Rect rc = r->rect();
  double period = double(swipeTime + pauseTime);
  // The clock wraps after one swipe and its pause. The samples follow from this value alone, so
  // nothing has to be kept between draws.
  double inLoop = std::fmod(t, period);
  // A gentle S from lower left to upper right, the way a thumb cuts.
  auto path = [&](float u) {
    // As u goes from 0 to 1, x runs from 12% to 88% of the width and y from 18% to 82% of the
    // height. The sine makes one full wave and is zero at both ends.
    float x = rc.x + rc.width * (0.12f + 0.76f * u);
    float y = rc.y + rc.height * (0.18f + 0.64f * u + 0.16f * std::sin(u * 6.2831853f));
    return Vector2{x, y};
  };
  const int steps = 24;
  for (int i = 0; i <= steps; ++i) {
    float age = trail->time * float(i) / float(steps);
    // Sample 0 is the head, and the later ones show where it was that much earlier: with a trail
    // time of 0.48, sample 12 is 0.24 seconds old. Ages only grow, so the first sample from before
    // the loop began ends the list.
    double when = inLoop - double(age);
    if (when < 0) break;
    float u = float(std::min(when / double(swipeTime), 1.0));
    // Once the head has stopped, only the part still young enough shows.
    if (inLoop > double(swipeTime) && when > double(swipeTime)) continue;
    float k = age / trail->time;
    Color c{trail->startColor.r + (trail->endColor.r - trail->startColor.r) * k,
            trail->startColor.g + (trail->endColor.g - trail->startColor.g) * k,
            trail->startColor.b + (trail->endColor.b - trail->startColor.b) * k,
            trail->startColor.a + (trail->endColor.a - trail->startColor.a) * k};
    float w = (trail->startWidth + (trail->endWidth - trail->startWidth) * k) * unitsPerWorld;
    out.push_back({path(u), w, Tinted(c, color)});
  }
  return out;
}

void BladePreview::DrawUi(const UiDrawContext& ctx) {
  std::vector<Sample> s = SamplesAt(Time::timeAsDouble);
  if (s.size() < 2) return;
  RenderBackend& b = *ctx.view->backend;
  // A backend that wants records gets the points and widths in place of triangles, with the head's
  // colour standing for the whole trail.
  if (b.wantsRecords()) {
    DrawRecord rec;
    rec.kind = DrawRecord::Trail;
    rec.object = gameObject().Path();
    for (const Sample& x : s) {
      rec.points.push_back(ctx.ToScreen(x.p));
      rec.widths.push_back(x.width);
    }
    rec.color = s.front().color;
    rec.greyed = ctx.grey;
    b.Record(std::move(rec));
    return;
  }
  std::vector<Vertex> v;
  std::vector<int> idx;
  for (size_t i = 0; i < s.size(); ++i) {
    // The direction at a sample comes from its two neighbours, or from the sample itself and one
    // neighbour at the ends, which smooths the bends. Points that nearly coincide give no usable
    // direction, so a fixed normal avoids dividing by zero.
    Vector2 a = s[i > 0 ? i - 1 : 0].p, c = s[i + 1 < s.size() ? i + 1 : i].p;
    Vector2 d = c - a;
    float len = std::sqrt(d.x * d.x + d.y * d.y);
    Vector2 nrm = len > 1e-4f ? Vector2{-d.y / len, d.x / len} : Vector2{0, 1};
    float h = s[i].width / 2;
    Color col = ctx.grey ? Tinted(s[i].color, Color{0.6f, 0.6f, 0.6f, 1}) : s[i].color;
    Vector2 p0 = ctx.ToOutput(s[i].p + nrm * h), p1 = ctx.ToOutput(s[i].p - nrm * h);
    v.push_back({p0.x, p0.y, col, 0, 0});
    v.push_back({p1.x, p1.y, col, 0, 1});
    if (i > 0) {
      // Each sample adds two vertices, so sample i begins at index 2i. Two triangles join it to
      // the sample before: for i = 1 they are 0-1-2 and 1-3-2.
      int k = int(i) * 2;
      idx.insert(idx.end(), {k - 2, k - 1, k, k - 1, k + 1, k});
    }
  }
  b.DrawGeometry(nullptr, v, idx);
}

NEST_COMPONENT(ShopGameData, Behaviour) { t.Op("SaveUnlockSkinData", &ShopGameData::SaveUnlockSkinData); }

NEST_COMPONENT(Shop, Behaviour) {
  t.Field("content", &Shop::content);
  t.Field("buyCondition", &Shop::buyCondition);
  t.Field("adCondition", &Shop::adCondition);
  t.Field("levelCondition", &Shop::levelCondition);
  t.Op("UnlockSkin", &Shop::UnlockSkin);
  t.Op("UseOnClick", &Shop::UseOnClick);
}

NEST_COMPONENT(BladePreview, Graphic) {
  t.Field("blade", &BladePreview::blade);
  t.Field("swipeTime", &BladePreview::swipeTime);
  t.Field("pauseTime", &BladePreview::pauseTime);
  t.Field("unitsPerWorld", &BladePreview::unitsPerWorld);
}

}  // namespace nest
