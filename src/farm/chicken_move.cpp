/*
 * Deals roaming targets from a pool of points that shrinks with each draw and is refilled in
 * random order once empty. `Awake` collects the unlocked chickens. After that, requests come in
 * through `SetTargetPoint`, for one chicken or for all of them, and `TargetPoint` writes the drawn
 * point both to the path agent and to the chicken's own `target`. `Update` watches for playing
 * chickens whose figure is no longer visible and calls them back.
 */
#include "farm/chicken_move.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "farm/each_chicken.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/time.h"

namespace nest {

Ref<ChickenMove> ChickenMove::instence;
NEST_BOOT_RESET(ChickenMove::instence = {});

namespace {
// Seeded from the wall clock once per run: a fake clock replays the same walks.
struct FarmGenerator {
  std::mt19937 gen;
  bool seeded = false;
};

// Compares x and y only; a difference in z still counts as the same point.
bool SamePoint(const Vector3& destination, const Vector3& point) {
  return std::abs(destination.x - point.x) < 1e-4f && std::abs(destination.y - point.y) < 1e-4f;
}
}  // namespace

int FarmRandom(int lo, int hi) {
  // An empty or reversed range gives `lo` without touching the generator, because the distribution
  // below needs its lower bound not to exceed its upper one.
  if (hi <= lo) return lo;
  FarmGenerator& r = BootState<FarmGenerator>();
  if (!r.seeded) {
    // The seed has a resolution of one second, so two runs whose first draw falls in the same
    // second repeat each other.
    r.gen.seed(uint32_t(uint64_t(DateTime::Now().secs) & 0xffffffffu) ^ 0x5eedfa12u);
    r.seeded = true;
  }
  return std::uniform_int_distribution<int>(lo, hi - 1)(r.gen);
}

void ChickenMove::Awake() {
  if (!instence) instence = Ref<ChickenMove>(this);
  InitChicken();
}

void ChickenMove::Update() {
  for (const Ref<Transform>& c : allChickens) {
    EachChicken* each = c ? c->GetComponent<EachChicken>() : nullptr;
    // `activeInHierarchy` also turns false when a parent of the figure is hidden, which is how a
    // swapped variant shows up here. `ComeBack` clears `animaChicken`, so a chicken is given back
    // once per play.
    if (!each || !each->animaChicken || each->animaChicken->activeInHierarchy()) continue;
    Debug::Log("设施被换下，小鸡回来了");
    each->ComeBack();
  }
}

void ChickenMove::InitChicken() {
  int n = PlayerPrefs::GetInt("ChickenNum", 0);
  int have = transform().childCount();
  if (n < 0 || n > have) {
    Debug::LogWarning("ChickenMove: \"ChickenNum\" is " + std::to_string(n) + " but the farm has " +
                      std::to_string(have) + " chickens");
    // A stored 7 with 5 children becomes 5, and -1 becomes 0, so `GetChild` stays in range.
    // Children past `n` are left as they are, not hidden.
    n = std::clamp(n, 0, have);
  }
  allChickens.clear();
  for (int i = 0; i < n; ++i) {
    Transform& c = transform().GetChild(i);
    c.gameObject().SetActive(true);
    allChickens.emplace_back(&c);
  }
}

std::vector<int> ChickenMove::GetRandom(int total, int count) {
  total = std::max(total, 0);
  count = std::clamp(count, 0, total);
  std::vector<int> pool(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) pool[size_t(i)] = i;
  output.assign(size_t(count), 0);
  for (int i = 0; i < count; ++i) {
    int r = FarmRandom(0, total - i);
    output[size_t(i)] = pool[size_t(r)];
    // The last unused number moves into the gap, so nothing is drawn twice. With total 4, drawing
    // slot 1 yields 1 and leaves 0, 3, 2 for the next draw from three slots.
    pool[size_t(r)] = pool[size_t(total - i - 1)];
  }
  return output;
}

// Appends without clearing; both calls come when `target` is empty, which keeps a point from being
// in the pool twice.
void ChickenMove::Refill() {
  if (!allTarget) return;
  int n = allTarget->childCount();
  for (int i : GetRandom(n, n)) target.emplace_back(&allTarget->GetChild(i));
}

void ChickenMove::SetTargetPoint(bool isInit, Transform* chicken) {
  if (!isInit) {
    TargetPoint(chicken);
    return;
  }
  Debug::Log("小鸡数量：" + std::to_string(allChickens.size()));
  for (const Ref<Transform>& c : allChickens) {
    if (!c) continue;
    TargetPoint(c.get());
    // A chicken whose arrival test had stopped (it stood, rested or played
    // before) must notice this target too.
    if (auto* each = c->GetComponent<EachChicken>(); each && !each->IsInvoking("ReachedEndOfPath"))
      each->WatchArrival(1.f);
  }
}

void ChickenMove::TargetPoint(Transform* chick) {
  if (!chick) {
    Debug::LogWarning("ChickenMove: a target was asked for no chicken");
    return;
  }
  std::erase_if(target, [](const Ref<Transform>& t) { return !t; });
  if (target.empty()) Refill();
  if (target.empty()) {
    Debug::LogWarning("ChickenMove: no target points under \"allTarget\"; the chicken stays where it is");
    return;
  }
  EachChicken* each = chick->GetComponent<EachChicken>();
  // `aiPath` may still be unset before the chicken's `Start`, hence the direct lookup.
  PathAgent* agent = each && each->aiPath ? each->aiPath.get() : chick->GetComponent<PathAgent>();
  int k = FarmRandom(0, int(target.size()));
  if (agent && SamePoint(agent->destination, target[size_t(k)]->position())) {
    Debug::Log("和上一个target重复");
    Transform* repeat = target[size_t(k)].get();
    // The repeat is dropped, not put back, so it is not handed out again in this cycle.
    target.erase(target.begin() + k);
    if (!target.empty()) {
      // The second draw is not compared again.
      k = FarmRandom(0, int(target.size()));
    } else {
      // The repeat was the last of the cycle: a fresh cycle starts before
      // the second draw, which then passes over the repeat (it stays in the
      // new cycle) unless it is the farm's only point.
      Refill();
      auto it = std::find_if(target.begin(), target.end(), [&](const Ref<Transform>& t) { return t.get() == repeat; });
      int skip = it == target.end() || target.size() < 2 ? -1 : int(it - target.begin());
      k = FarmRandom(0, int(target.size()) - (skip >= 0 ? 1 : 0));
      // Steps over the repeat while keeping the draw even. With 4 points and the repeat at 1, `k`
      // is drawn from 0 to 2, and 0, 1, 2 become 0, 2, 3.
      if (skip >= 0 && k >= skip) ++k;
    }
  }
  Transform* point = target[size_t(k)].get();
  target.erase(target.begin() + k);
  // Both must name the same point: the agent walks to `destination`, while the arrival test
  // measures the distance to `target`.
  if (agent) agent->destination = point->position();
  if (each) each->target = Ref<Transform>(point);
}

// Goes over all children, not `allChickens`, so chickens not yet unlocked are set too.
void ChickenMove::ChickenGoHome() {
  for (int i = 0; i < transform().childCount(); ++i)
    if (auto* a = transform().GetChild(i).GetComponent<Animator>()) a->SetInteger("State", 0);
}

// Returns the address of the member itself, so a caller can overwrite the slot as well as read it.
Ref<GameObject>* ChickenMove::SlotOf(const std::string& kind) {
  if (kind == "SwimmingPool") return &SwimmingPool;
  if (kind == "Trampoline") return &Trampoline;
  if (kind == "Seesaw") return &Seesaw;
  if (kind == "Treadmill") return &Treadmill;
  if (kind == "Slide") return &Slide;
  return nullptr;
}

NEST_COMPONENT(BuildType, Behaviour) { t.Field("buildType", &BuildType::buildType); }

NEST_COMPONENT(ChickenMove, Behaviour) {
  t.Field("allTarget", &ChickenMove::allTarget);
  t.Op("ChickenGoHome", &ChickenMove::ChickenGoHome);
}

}  // namespace nest
