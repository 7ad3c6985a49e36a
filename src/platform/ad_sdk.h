// The advertising SDK: the operations the ad service relies on, and one
// offline implementation that needs no network. Like a mobile SDK it works
// on a thread of its own: loads take time and can fail, and its events are
// raised on that thread. Every advertisement event (loaded, failed to load,
// reward earned, closed) is then handed to the main thread through the
// run-on-main-thread queue, drained once per frame, so handlers may touch
// game state. Only the initialisation's completion runs on the SDK's thread,
// as on a phone: hop to the main thread with RunOnMainThread before touching
// anything.
//
// Time follows the simulated clock (Time::timeAsDouble), not the wall clock:
// each frame the main thread tells the SDK's thread what time it is and waits
// for it to raise what has come due, so headless runs stay deterministic.
#pragma once
#include <functional>
#include <memory>
#include <string>

namespace nest {

// Settings read from config/ads.json at initialisation.
struct AdSettings {
  std::string bannerUnitId = "house-banner";
  std::string interstitialUnitId = "house-interstitial";
  std::string rewardedUnitId = "house-rewarded";
  double fillRate = 1.0;     // share of completed loads that get an advertisement
  double failureRate = 0.0;  // share of loads that fail with an error
  double loadDelay = 1.5;    // seconds from a load to its outcome
  double interstitialSeconds = 5.0;
  double interstitialCloseAfter = 3.0;  // seconds before its close button shows
  double rewardedSeconds = 15.0;
  // Some SDKs report a reward twice; on, to check that a reward pays once.
  bool repeatReward = false;
  unsigned seed = 1;  // the fill and failure draws
};

// Every load fills at once / the SDK's settings / no load ever completes /
// every load fails after the delay / no SDK at all: nothing starts (no
// thread), nothing completes, not even the initialisation; for tools that
// play levels in forked copies of one process.
enum class AdMode { Normal, Ready, None, Fail, Off };
// "ready", "none", "fail" (and "normal"); false for anything else.
bool ParseAdMode(const std::string& text, AdMode& out);

enum class AdSize { SmartBanner };
enum class AdPosition { Bottom };
enum class AdKind { Banner, Interstitial, Rewarded };

// An empty request: the offline SDK takes no targeting.
struct AdRequest {
  class Builder {
   public:
    AdRequest Build() const { return {}; }
  };
};

struct InitializationStatus {
  bool ready = true;
};

struct AdError {
  std::string message;  // "no fill", "network error", "unknown ad unit"
};

struct AdReward {
  std::string type = "reward";
  double amount = 1;
};

namespace adsdk {
struct AdState;
}

class BannerView {
 public:
  BannerView(const std::string& adUnitId, AdSize size, AdPosition position);
  ~BannerView();
  BannerView(const BannerView&) = delete;
  BannerView& operator=(const BannerView&) = delete;

  void LoadAd(const AdRequest& request);
  void Show();
  void Hide();
  void Destroy();
  bool IsLoaded() const;
  // Loaded, not hidden, not destroyed: what a renderer draws.
  bool IsVisible() const;
  AdPosition position() const { return position_; }

 private:
  std::shared_ptr<adsdk::AdState> state_;
  AdPosition position_;
  bool hidden_ = false;
};

class InterstitialAd {
 public:
  explicit InterstitialAd(const std::string& adUnitId);
  ~InterstitialAd();
  InterstitialAd(const InterstitialAd&) = delete;
  InterstitialAd& operator=(const InterstitialAd&) = delete;

  std::function<void()> OnAdLoaded;
  std::function<void(const AdError&)> OnAdFailedToLoad;
  std::function<void()> OnAdClosed;

  void LoadAd(const AdRequest& request);
  bool IsLoaded() const;
  void Show();
  void Destroy();

 private:
  std::shared_ptr<adsdk::AdState> state_;
  friend struct adsdk::AdState;
};

class RewardedAd {
 public:
  explicit RewardedAd(const std::string& adUnitId);
  // Dropping a rewarded advertisement releases it; one that is showing
  // still pays and closes through the handlers it had.
  ~RewardedAd();
  RewardedAd(const RewardedAd&) = delete;
  RewardedAd& operator=(const RewardedAd&) = delete;

  std::function<void()> OnAdLoaded;
  std::function<void(const AdError&)> OnAdFailedToLoad;
  std::function<void(const AdReward&)> OnUserEarnedReward;
  std::function<void()> OnAdClosed;

  void LoadAd(const AdRequest& request);
  bool IsLoaded() const;
  void Show();

 private:
  std::shared_ptr<adsdk::AdState> state_;
  friend struct adsdk::AdState;
};

// What is on screen now, for the house advertisements' renderer and for the
// game (block input, silence sound while one shows).
struct ShowingAd {
  AdKind kind = AdKind::Interstitial;
  std::string unitId;
  double startedAt = 0;  // simulated seconds
  double duration = 0;
  double Remaining(double now) const;
};

class AdSdk {
 public:
  // Reads the settings and starts the SDK's thread. The completion runs once,
  // on the SDK's thread, at the next frame.
  static void Initialize(std::function<void(const InitializationStatus&)> onComplete);
  static bool Initialized();
  // Runs `action` on the main thread at the next frame update. Safe from any
  // thread.
  static void RunOnMainThread(std::function<void()> action);

  // Settable from code at any time, e.g. by a command-line option; reset at
  // every boot.
  static void SetMode(AdMode mode);
  static AdMode Mode();
  static const AdSettings& Settings();
  // Replaces the settings read at initialisation (tests, demos).
  static void SetSettings(const AdSettings& settings);

  static bool IsShowing();
  // The advertisement on screen, or null.
  static const ShowingAd* Showing();
  // The close button: ends the showing advertisement now; a rewarded one
  // pays nothing.
  static void CloseShowing();
  // Whether the close button of the showing advertisement can be pressed:
  // a rewarded one's at once, an interstitial's after its countdown.
  static bool Closable();
  // Advertisement objects made and not yet let go of, by the game or by the
  // SDK (one showing is held until it closes): for leak checks.
  static int LiveAdvertisements();
  // A banner is loaded, shown and not destroyed: the house banner is drawn.
  static bool BannerVisible();
  // Called on the main thread when an advertisement starts (true) or ends
  // (false) showing.
  static void SetShowingListener(std::function<void(bool showing)> listener);
};

namespace adsdk {
// Engine side, once a frame after the events: the house advertisements'
// objects follow what shows, and the input of a frame with a full-screen
// one showing is taken from the game.
void HouseFrame();
}  // namespace adsdk

}  // namespace nest
