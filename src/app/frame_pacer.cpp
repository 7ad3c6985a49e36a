/*
 * Paces frames by sleeping until a deadline that moves on one period per frame, so sleep errors do
 * not add up.
 */
#include "app/frame_pacer.h"

#include <SDL.h>

#include <utility>

namespace nest {

FramePacer::FramePacer(double period, Clock now, Sleep sleep)
    : period_(period), now_(std::move(now)), sleep_(std::move(sleep)) {
  Restart();
}

FramePacer FramePacer::WithSdlClock(double period) {
  double freq = double(SDL_GetPerformanceFrequency());
  return FramePacer(
      period, [freq] { return double(SDL_GetPerformanceCounter()) / freq; },
      [](double s) { SDL_Delay(Uint32(s * 1000.0)); });
}

void FramePacer::Restart() { deadline_ = now_(); }

void FramePacer::EndFrame() {
  deadline_ += period_;
  double now = now_();
  // Lateness of up to five periods keeps the deadline, so later frames go unslept until they catch
  // up.
  if (now < deadline_)
    sleep_(deadline_ - now);
  else if (now - deadline_ > kStallPeriods * period_)
    deadline_ = now;
}

}  // namespace nest
