// The offline advertising SDK. The SDK's thread owns the timers and the fill
// and failure draws; the main thread owns every advertisement object, their
// handlers and the showing state. They meet only under one mutex: commands
// and the frame's time go to the SDK's thread, raised events come back on
// the run-on-main-thread queue.
#include "platform/ad_sdk.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/time.h"

namespace nest {

namespace adsdk {

// What the SDK's thread can report about an advertisement; Deliver turns each one into handler
// calls on the main thread.
enum class Event { Loaded, FailedToLoad, Reward, Closed };

std::atomic<int> liveStates{0};

// One advertisement as the main thread sees it.
struct AdState {
  AdState() { ++liveStates; }
  ~AdState() { --liveStates; }
  AdState(const AdState&) = delete;
  AdState& operator=(const AdState&) = delete;
  uint64_t id = 0;
  AdKind kind = AdKind::Banner;
  std::string unitId;
  // The game's object that holds the handlers, not owned. Its destructor clears the pointer,
  // directly or through Release, so Deliver has no dangling object to call.
  InterstitialAd* interstitial = nullptr;
  RewardedAd* rewarded = nullptr;
  bool loaded = false;
  // Set once by Release and not cleared again: from then on Load, Show and Deliver return at once
  // for this advertisement.
  bool destroyed = false;
  bool hidden = false;  // banners
  // A showing advertisement whose object was dropped still closes (and
  // pays), as on a phone: its handlers are kept here until then.
  std::function<void(const AdReward&)> orphanReward;
  std::function<void()> orphanClosed;
};

// A message from the main thread to the SDK's thread. It carries copies of the mode and settings
// it needs, because those belong to the main thread and may change while the command is in flight.
struct Command {
  enum Type { Init, Load, Show, Close, Cancel } type = Load;
  // Finds the timers of one advertisement. An Init command keeps 0, which no advertisement has
  // since their ids start at 1, so a cancel cannot remove it.
  uint64_t id = 0;
  // Simulated time of the request. Due times count from here and not from when the thread picks
  // the command up, so thread scheduling does not shift them.
  double now = 0;
  // Load
  AdMode mode = AdMode::Normal;
  double delay = 0, fillRate = 1, failureRate = 0;
  bool knownUnit = true;
  // Show
  double duration = 0;
  bool rewarded = false, repeatReward = false;
  // Weak, so a pending load or event does not keep a dropped advertisement alive.
  std::weak_ptr<AdState> ad;
  std::function<void(const InitializationStatus&)> onInit;
};

struct Timer {
  double due = 0;
  uint64_t order = 0;  // ties keep the order the timers were set
  Command what;
};

void Deliver(const std::weak_ptr<AdState>& weak, Event event, const AdError& error);

struct Sdk {
  // Main thread only.
  AdMode mode = AdMode::Normal;
  AdSettings settings;
  bool settingsFromCode = false;
  bool initialized = false;
  std::optional<ShowingAd> showing;
  std::shared_ptr<AdState> showingAd;  // kept alive until it closes
  // Set from a press of the close button until the Closed event is delivered, so that one showing
  // posts only one Close.
  bool closing = false;
  std::function<void(bool)> listener;
  std::vector<std::weak_ptr<AdState>> banners;

  // Shared, under `m`.
  std::mutex m;
  // `wake` calls the SDK's thread to commands, a tick or a stop; `done` tells the waiting frame
  // that its tick was handled.
  std::condition_variable wake, done;
  std::deque<Command> commands;
  std::vector<std::function<void()>> mainQueue;
  // The two differ exactly while a tick waits for the SDK's thread: Frame raises the first, Run
  // copies it into the second.
  uint64_t tickSeq = 0, ackSeq = 0;
  double tickTime = 0;
  size_t timersLeft = 0;
  uint64_t posted = 0, processed = 0;  // commands, so a frame never misses one in flight
  bool stop = false;

  std::thread worker;
  unsigned seed = 1;

  // A std::thread destroyed while still joinable ends the program, so the join must come first.
  ~Sdk() { Stop(); }

  void Start() {
    if (worker.joinable()) return;
    stop = false;
    // The seed is copied while no thread runs. A seed changed later takes effect only when the
    // next thread starts.
    seed = settings.seed;
    worker = std::thread([this] { Run(); });
  }

  void Stop() {
    if (!worker.joinable()) return;
    {
      std::lock_guard lock(m);
      stop = true;
    }
    wake.notify_one();
    worker.join();
    // Cleared only after the join, so whatever the thread queued on its way out goes too. The
    // counters return to equal values, or the next thread would see a tick that nobody sent.
    std::lock_guard lock(m);
    commands.clear();
    mainQueue.clear();
    timersLeft = 0;
    posted = processed = tickSeq = ackSeq = 0;
  }

  void Post(Command c) {
    if (mode == AdMode::Off) return;  // no SDK: no thread, nothing raised
    Start();
    {
      std::lock_guard lock(m);
      commands.push_back(std::move(c));
      ++posted;
    }
    wake.notify_one();
  }

  void PostMain(std::function<void()> action) {
    std::lock_guard lock(m);
    mainQueue.push_back(std::move(action));
  }

  // The frame tick: let the SDK's thread raise what is due by `now`, wait for
  // it, then run the queue. Waiting keeps the thread real and the timing
  // exactly the simulated clock's.
  void Frame(double now) {
    if (worker.joinable()) {
      std::unique_lock lock(m);
      // With no command in flight and no timer pending, nothing can come due, so the frame skips
      // the round trip to the thread.
      if (posted != processed || timersLeft > 0) {
        uint64_t seq = ++tickSeq;
        tickTime = now;
        wake.notify_one();
        // The wait releases the mutex, which the thread needs to take the tick and to queue its
        // events. On return everything due by `now` is in the queue.
        done.wait(lock, [&] { return ackSeq >= seq; });
      }
    }
    std::vector<std::function<void()>> run;
    {
      // The queue is swapped out and run without the lock, since handlers may load, show or queue
      // more and those take the same mutex. An action queued by a handler runs in the next frame.
      std::lock_guard lock(m);
      run.swap(mainQueue);
    }
    for (auto& action : run) Engine::SafeCall("advertising event", action);
  }

  // The SDK's thread.
  void Run() {
    std::mt19937 rng(seed);
    // A draw in [0, 1): 2^32 possible values divided by 2^32. A rate of 0 is therefore never met
    // by `draw() < rate`, and a rate of 1 always is.
    auto draw = [&rng] { return double(rng()) / 4294967296.0; };
    std::vector<Timer> timers;
    uint64_t order = 0;
    // Only the weak reference, the event and the message travel to the main thread; the
    // advertisement itself is not touched here.
    auto raise = [this](const Command& c, Event e, std::string message = {}) {
      PostMain([ad = c.ad, e, message] { Deliver(ad, e, AdError{message}); });
    };
    for (;;) {
      std::deque<Command> cmds;
      std::optional<std::pair<uint64_t, double>> tick;
      {
        std::unique_lock lock(m);
        wake.wait(lock, [&] { return stop || !commands.empty() || tickSeq != ackSeq; });
        if (stop) return;
        // Commands and tick are taken under one lock, so a command posted before a tick is turned
        // into a timer before that tick is judged.
        cmds.swap(commands);
        if (tickSeq != ackSeq) tick = std::pair{tickSeq, tickTime};
      }
      for (Command& c : cmds) {
        switch (c.type) {
          case Command::Init:
            // Due at the time it was posted, so it completes at the next tick. The braces evaluate
            // left to right, so `c.now` is read before `c` is moved from.
            timers.push_back({c.now, order++, std::move(c)});
            break;
          case Command::Load: {
            // A new load replaces the pending one of the same advertisement, so two quick calls
            // give one outcome, timed from the second.
            auto drop = [&](const Timer& t) { return t.what.id == c.id; };
            timers.erase(std::remove_if(timers.begin(), timers.end(), drop), timers.end());
            if (c.mode == AdMode::None) break;  // never completes
            double delay = c.mode == AdMode::Ready ? 0 : c.delay;
            timers.push_back({c.now + delay, order++, std::move(c)});
            break;
          }
          case Command::Show:
            // The natural end of the showing: shown at 10 s for 15 s, it comes due at 25 s unless
            // a Close or Cancel removes it first.
            timers.push_back({c.now + c.duration, order++, std::move(c)});
            break;
          case Command::Close:
          case Command::Cancel: {
            // Removing the Show timer is what makes an early close pay nothing, as the reward is
            // raised only when that timer fires. A Cancel raises no event at all.
            auto drop = [&](const Timer& t) { return t.what.id == c.id; };
            timers.erase(std::remove_if(timers.begin(), timers.end(), drop), timers.end());
            if (c.type == Command::Close) raise(c, Event::Closed);
            break;
          }
        }
      }
      if (tick) {
        std::stable_sort(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
          return a.due < b.due || (a.due == b.due && a.order < b.order);
        });
        size_t n = 0;
        while (n < timers.size() && timers[n].due <= tick->second + 1e-9) ++n;
        std::vector<Timer> due(std::make_move_iterator(timers.begin()),
                               std::make_move_iterator(timers.begin() + long(n)));
        timers.erase(timers.begin(), timers.begin() + long(n));
        for (Timer& t : due) {
          const Command& c = t.what;
          if (c.type == Command::Init) {
            // As on a phone: the completion runs here, on the SDK's thread.
            try {
              // Called without holding the mutex, so the completion can itself call
              // RunOnMainThread, which locks it.
              if (c.onInit) c.onInit(InitializationStatus{});
            } catch (const std::exception& e) {
              // The text is copied out because the exception is gone by the time the main thread
              // logs it.
              PostMain([what = std::string(e.what())] { Debug::LogError("advertising initialisation: " + what); });
            }
          } else if (c.type == Command::Load) {
            // The order of the tests matters: an unknown unit fails even in Ready mode, and
            // neither case uses a draw. A normal load uses one draw if it fails and two otherwise,
            // so reordering the tests would change the results for a given seed.
            if (!c.knownUnit)
              raise(c, Event::FailedToLoad, "unknown ad unit");
            else if (c.mode == AdMode::Ready)
              raise(c, Event::Loaded);
            else if (c.mode == AdMode::Fail || draw() < c.failureRate)
              raise(c, Event::FailedToLoad, "network error");
            else if (draw() >= c.fillRate)
              raise(c, Event::FailedToLoad, "no fill");
            else
              raise(c, Event::Loaded);
          } else if (c.type == Command::Show) {
            // The reward must go before Closed: Deliver ignores a reward once the advertisement
            // has stopped showing.
            if (c.rewarded) {
              raise(c, Event::Reward);
              if (c.repeatReward) raise(c, Event::Reward);
            }
            raise(c, Event::Closed);
          }
        }
      }
      std::lock_guard lock(m);
      // Counted only after the events were queued. When Frame finds `posted` equal to `processed`,
      // the events those commands raised at once are already in the queue.
      processed += cmds.size();
      timersLeft = timers.size();
      if (tick) {
        ackSeq = tick->first;
        done.notify_all();
      }
    }
  }
};

Sdk& S() { return BootState<Sdk>(); }

// Ids are never reused, even across engine runs, so a stale object's cancel
// can never reach a newer advertisement.
std::atomic<uint64_t> nextId{1};

std::shared_ptr<AdState> Make(AdKind kind, const std::string& unitId) {
  auto st = std::make_shared<AdState>();
  st->id = nextId++;
  st->kind = kind;
  st->unitId = unitId;
  return st;
}

// Decided on the main thread when the load is requested, because the SDK's thread must not read
// the settings. An empty name is unknown.
bool KnownUnit(const std::string& unit) {
  const AdSettings& s = S().settings;
  return !unit.empty() && (unit == s.bannerUnitId || unit == s.interstitialUnitId || unit == s.rewardedUnitId);
}

void Load(const std::shared_ptr<AdState>& st) {
  if (st->destroyed) return;
  Sdk& sdk = S();
  // A reload gives up the advertisement already held: it cannot be shown again until a new Loaded
  // event arrives.
  st->loaded = false;
  Command c;
  c.type = Command::Load;
  c.id = st->id;
  c.ad = st;
  c.now = Time::timeAsDouble;
  c.mode = sdk.mode;
  c.delay = sdk.settings.loadDelay;
  c.fillRate = sdk.settings.fillRate;
  c.failureRate = sdk.settings.failureRate;
  c.knownUnit = KnownUnit(st->unitId);
  sdk.Post(std::move(c));
}

void EndShowing(bool notify) {
  Sdk& sdk = S();
  if (!sdk.showing) return;
  // The state is cleared before the listener runs, so the listener already sees nothing showing
  // and another advertisement may start. The listener is called through a copy because it may
  // replace itself.
  sdk.showing.reset();
  sdk.showingAd.reset();
  sdk.closing = false;
  if (notify && sdk.listener) {
    auto listener = sdk.listener;
    listener(false);
  }
}

bool IsShowingAd(const AdState& st) { return S().showingAd.get() == &st; }

void Show(const std::shared_ptr<AdState>& st) {
  Sdk& sdk = S();
  if (st->destroyed || !st->loaded) {
    Debug::LogWarning("advertisement shown before it loaded: " + st->unitId);
    return;
  }
  if (sdk.showing) {
    Debug::LogWarning("an advertisement is already showing: " + st->unitId);
    return;
  }
  // One load pays for one showing; the next Show needs another load.
  st->loaded = false;
  bool rewarded = st->kind == AdKind::Rewarded;
  double duration = rewarded ? sdk.settings.rewardedSeconds : sdk.settings.interstitialSeconds;
  sdk.showing = ShowingAd{st->kind, st->unitId, Time::timeAsDouble, duration};
  // This shared hold lets the game drop its object while the advertisement is on screen.
  sdk.showingAd = st;
  Command c;
  c.type = Command::Show;
  c.id = st->id;
  c.ad = st;
  c.now = Time::timeAsDouble;
  c.duration = duration;
  c.rewarded = rewarded;
  c.repeatReward = sdk.settings.repeatReward;
  sdk.Post(std::move(c));
  if (sdk.listener) {
    auto listener = sdk.listener;
    listener(true);
  }
}

// Destroyed: no more events, and off the screen.
void Release(const std::shared_ptr<AdState>& st) {
  // Makes the call repeatable: an explicit Destroy is followed by another Release from the
  // destructor.
  if (!st || st->destroyed) return;
  st->destroyed = true;
  st->loaded = false;
  st->interstitial = nullptr;
  st->rewarded = nullptr;
  // The showing listener hears the end, but OnAdClosed is not called for an advertisement
  // destroyed on screen.
  if (IsShowingAd(*st)) EndShowing(true);
  Sdk& sdk = S();
  // Without a running thread there is no timer to cancel, and posting would start a thread just
  // for that.
  if (sdk.worker.joinable()) {
    Command c;
    c.type = Command::Cancel;
    c.id = st->id;
    sdk.Post(std::move(c));
  }
}

// On the main thread. Handlers are copied before the call: a handler may
// destroy the very object that holds it.
void Deliver(const std::weak_ptr<AdState>& weak, Event event, const AdError& error) {
  // The local hold keeps the state alive to the end of this call, even if EndShowing or a handler
  // lets go of the others. Events queued before a destroy or a drop end here.
  auto st = weak.lock();
  if (!st || st->destroyed) return;
  switch (event) {
    case Event::Loaded: {
      st->loaded = true;
      std::function<void()> fn;
      if (st->interstitial) fn = st->interstitial->OnAdLoaded;
      if (st->rewarded) fn = st->rewarded->OnAdLoaded;
      if (fn) fn();
      break;
    }
    case Event::FailedToLoad: {
      st->loaded = false;
      std::function<void(const AdError&)> fn;
      if (st->interstitial) fn = st->interstitial->OnAdFailedToLoad;
      if (st->rewarded) fn = st->rewarded->OnAdFailedToLoad;
      if (fn) fn(error);
      break;
    }
    case Event::Reward: {
      if (!IsShowingAd(*st)) break;
      // With the game's object gone, the handler saved by its destructor is used.
      auto fn = st->rewarded ? st->rewarded->OnUserEarnedReward : st->orphanReward;
      if (fn) fn(AdReward{});
      break;
    }
    case Event::Closed: {
      if (!IsShowingAd(*st)) break;
      // The handler is picked before EndShowing and called after it, so it can show another
      // advertisement straight away without being refused as already showing.
      std::function<void()> fn = st->orphanClosed;
      if (st->interstitial) fn = st->interstitial->OnAdClosed;
      if (st->rewarded) fn = st->rewarded->OnAdClosed;
      EndShowing(true);  // releases the last hold on a dropped advertisement
      if (fn) fn();
      break;
    }
  }
}

// A missing key quietly gives the fallback. A value of the wrong type or outside `lo` to `hi`,
// both ends allowed, gives it too but adds the key to `bad`: a fillRate of 1.5 is reported and
// replaced.
double Number(const nlohmann::json& j, const char* key, double fallback, double lo, double hi,
              std::vector<std::string>& bad) {
  if (!j.contains(key)) return fallback;
  const auto& v = j[key];
  if (!v.is_number() || double(v) < lo || double(v) > hi) {
    bad.push_back(key);
    return fallback;
  }
  return double(v);
}

std::string Text(const nlohmann::json& j, const char* key, const std::string& fallback, std::vector<std::string>& bad) {
  if (!j.contains(key)) return fallback;
  if (!j[key].is_string() || j[key].get<std::string>().empty()) {
    bad.push_back(key);
    return fallback;
  }
  return j[key].get<std::string>();
}

AdSettings ReadSettings() {
  const char* file = "config/ads.json";
  AdSettings d;
  auto text = Resources::ReadFile(Resources::AssetRoot() + "/" + file);
  if (!text) {
    Debug::LogWarning(std::string(file) + " is missing: the advertising defaults are used");
    return d;
  }
  // With exceptions switched off, malformed text comes back as a discarded value, which is tested
  // next.
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    Debug::LogWarning(std::string(file) + " is malformed: the advertising defaults are used");
    return d;
  }
  // `d` stays untouched as the source of the defaults, so one bad value costs only its own key and
  // the rest of the file still applies.
  AdSettings s;
  std::vector<std::string> bad;
  s.bannerUnitId = Text(j, "bannerUnitId", d.bannerUnitId, bad);
  s.interstitialUnitId = Text(j, "interstitialUnitId", d.interstitialUnitId, bad);
  s.rewardedUnitId = Text(j, "rewardedUnitId", d.rewardedUnitId, bad);
  s.fillRate = Number(j, "fillRate", d.fillRate, 0, 1, bad);
  s.failureRate = Number(j, "failureRate", d.failureRate, 0, 1, bad);
  s.loadDelay = Number(j, "loadDelaySeconds", d.loadDelay, 0, 3600, bad);
  s.interstitialSeconds = Number(j, "interstitialSeconds", d.interstitialSeconds, 0, 3600, bad);
  s.interstitialCloseAfter = Number(j, "interstitialCloseAfterSeconds", d.interstitialCloseAfter, 0, 3600, bad);
  s.rewardedSeconds = Number(j, "rewardedSeconds", d.rewardedSeconds, 0, 3600, bad);
  s.seed = unsigned(Number(j, "seed", d.seed, 0, 4294967295.0, bad));
  if (j.contains("repeatReward")) {
    if (j["repeatReward"].is_boolean())
      s.repeatReward = j["repeatReward"].get<bool>();
    else
      bad.push_back("repeatReward");
  }
  if (!bad.empty()) {
    std::string keys;
    for (const auto& k : bad) keys += (keys.empty() ? "" : ", ") + k;
    Debug::LogWarning(std::string(file) + " has bad values (" + keys + "): their defaults are used");
  }
  return s;
}

class AdSdkSystem : public EngineSystem {
 public:
  const char* Name() const override { return "AdSdk"; }
  // The order counts: events first, so an advertisement that closes now is already gone when the
  // house screen is updated and physics is released in the same frame.
  void BeginFrame() override {
    S().Frame(Time::timeAsDouble);
    HouseFrame();
    Engine::Get().physicsHeld = AdSdk::IsShowing();
  }
  // The thread is joined here; the next run starts its own at its first
  // initialisation or load.
  void Shutdown() override {
    S().Stop();
    S().showing.reset();
    S().showingAd.reset();
  }
};
NEST_SYSTEM(AdSdkSystem);

}  // namespace adsdk

using adsdk::S;

// On an unknown word `out` keeps its value. Off has no word here and can be set only from code.
bool ParseAdMode(const std::string& text, AdMode& out) {
  if (text == "normal")
    out = AdMode::Normal;
  else if (text == "ready")
    out = AdMode::Ready;
  else if (text == "none")
    out = AdMode::None;
  else if (text == "fail")
    out = AdMode::Fail;
  else
    return false;
  return true;
}

// Started at 10 for 15 seconds, it has 13 left at 12; past the end it stays at 0.
double ShowingAd::Remaining(double now) const { return std::max(0.0, startedAt + duration - now); }

// --- banner ---

BannerView::BannerView(const std::string& adUnitId, AdSize, AdPosition position)
    : state_(adsdk::Make(AdKind::Banner, adUnitId)), position_(position) {
  auto& list = S().banners;
  // Dropped banners are swept out whenever a new one is made, so the list does not grow with every
  // scene.
  std::erase_if(list, [](const std::weak_ptr<adsdk::AdState>& w) { return w.expired(); });
  list.push_back(state_);
}
BannerView::~BannerView() { adsdk::Release(state_); }
void BannerView::LoadAd(const AdRequest&) { adsdk::Load(state_); }
// The flag is kept twice: IsVisible reads the view's own, BannerVisible the one in the state. Both
// must change together.
void BannerView::Show() { hidden_ = state_->hidden = false; }
void BannerView::Hide() { hidden_ = state_->hidden = true; }
void BannerView::Destroy() { adsdk::Release(state_); }
bool BannerView::IsLoaded() const { return state_->loaded; }
bool BannerView::IsVisible() const { return state_->loaded && !hidden_ && !state_->destroyed; }

// --- interstitial ---

InterstitialAd::InterstitialAd(const std::string& adUnitId) : state_(adsdk::Make(AdKind::Interstitial, adUnitId)) {
  state_->interstitial = this;
}
InterstitialAd::~InterstitialAd() {
  // While it shows, the SDK's hold keeps the state alive, so only the close handler is handed over
  // and the object's pointer cleared. Otherwise the advertisement is released at once.
  if (adsdk::IsShowingAd(*state_)) {
    state_->orphanClosed = OnAdClosed;
    state_->interstitial = nullptr;
  } else {
    adsdk::Release(state_);
  }
}
void InterstitialAd::LoadAd(const AdRequest&) { adsdk::Load(state_); }
bool InterstitialAd::IsLoaded() const { return state_->loaded; }
void InterstitialAd::Show() { adsdk::Show(state_); }
void InterstitialAd::Destroy() { adsdk::Release(state_); }

// --- rewarded ---

RewardedAd::RewardedAd(const std::string& adUnitId) : state_(adsdk::Make(AdKind::Rewarded, adUnitId)) {
  state_->rewarded = this;
}
RewardedAd::~RewardedAd() {
  if (adsdk::IsShowingAd(*state_)) {
    state_->orphanReward = OnUserEarnedReward;
    state_->orphanClosed = OnAdClosed;
    state_->rewarded = nullptr;
  } else {
    adsdk::Release(state_);
  }
}
void RewardedAd::LoadAd(const AdRequest&) { adsdk::Load(state_); }
bool RewardedAd::IsLoaded() const { return state_->loaded; }
void RewardedAd::Show() { adsdk::Show(state_); }

// --- the SDK ---

void AdSdk::Initialize(std::function<void(const InitializationStatus&)> onComplete) {
  auto& sdk = S();
  // The file is read at the first initialisation only, and not if SetSettings came before. It must
  // happen before Post, which may start the thread and copy the seed.
  if (!sdk.settingsFromCode && !sdk.initialized) sdk.settings = adsdk::ReadSettings();
  sdk.initialized = true;
  adsdk::Command c;
  c.type = adsdk::Command::Init;
  c.now = Time::timeAsDouble;
  c.onInit = std::move(onComplete);
  sdk.Post(std::move(c));
}

bool AdSdk::Initialized() { return S().initialized; }

void AdSdk::RunOnMainThread(std::function<void()> action) { S().PostMain(std::move(action)); }

void AdSdk::SetMode(AdMode mode) { S().mode = mode; }
AdMode AdSdk::Mode() { return S().mode; }
const AdSettings& AdSdk::Settings() { return S().settings; }
// Loads and showings copy their values when requested, so those under way keep their old delay,
// rates and duration. The wait before an interstitial can be closed is read live.
void AdSdk::SetSettings(const AdSettings& settings) {
  S().settings = settings;
  S().settingsFromCode = true;
}

bool AdSdk::IsShowing() { return S().showing.has_value(); }
// Points into the SDK's own state: it is valid only until the showing ends, so do not keep it
// across frames.
const ShowingAd* AdSdk::Showing() { return S().showing ? &*S().showing : nullptr; }

// Only asks for the end: the advertisement keeps showing until its Closed event is run by a later
// frame. Whether closing is allowed yet is for the caller to test with Closable.
void AdSdk::CloseShowing() {
  auto& sdk = S();
  auto st = sdk.showingAd;
  if (!sdk.showing || sdk.closing || !st) return;
  sdk.closing = true;
  adsdk::Command c;
  c.type = adsdk::Command::Close;
  c.id = st->id;
  c.ad = st;
  sdk.Post(std::move(c));
}

bool AdSdk::Closable() {
  auto& sdk = S();
  if (!sdk.showing || sdk.closing || !sdk.showingAd) return false;
  if (sdk.showing->kind == AdKind::Rewarded) return true;
  // Started at 10 with a wait of 3, it can be closed from 13 on.
  return Time::timeAsDouble - sdk.showing->startedAt >= sdk.settings.interstitialCloseAfter - 1e-9;
}

int AdSdk::LiveAdvertisements() { return adsdk::liveStates.load(); }

bool AdSdk::BannerVisible() {
  for (auto& w : S().banners)
    if (auto st = w.lock())
      if (st->loaded && !st->hidden && !st->destroyed) return true;
  return false;
}

void AdSdk::SetShowingListener(std::function<void(bool)> listener) { S().listener = std::move(listener); }

}  // namespace nest
