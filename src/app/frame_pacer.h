// Fixed-period frames against a wall clock: waits for each frame's slot even
// when vsync runs faster (or is off); after a long stall it counts afresh
// rather than running a burst of frames to catch up.
#pragma once
#include <functional>

namespace nest {

class FramePacer {
 public:
  using Clock = std::function<double()>;      // seconds, monotonic
  using Sleep = std::function<void(double)>;  // seconds
  FramePacer(double period, Clock now, Sleep sleep);
  // SDL's performance counter and SDL_Delay.
  static FramePacer WithSdlClock(double period);

  double period() const { return period_; }
  // Counts the next slot from now (at start, and after a pause).
  void Restart();
  // Called after each frame: sleeps until the next frame's slot.
  void EndFrame();

  // Late by more than this many periods is a stall.
  static constexpr double kStallPeriods = 5;

 private:
  double period_;
  Clock now_;
  Sleep sleep_;
  double deadline_ = 0;
};

}  // namespace nest
