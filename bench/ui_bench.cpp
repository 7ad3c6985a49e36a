// The interface layout of an idle menu: the "Menu" scene loaded headless
// and laid out again and again with nothing changing, as every idle frame
// does; and the same with one element moved each time (a tween), which
// must still be laid out.
#include <benchmark/benchmark.h>

#include "platform/object.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "support/harness.h"

using namespace nest;

static void UiLayout_IdleMenu(benchmark::State& state) {
  test::Game g;
  g.LoadScene("Menu");
  g.Frames(5);
  for (auto _ : state) ui::Layout();
}
BENCHMARK(UiLayout_IdleMenu)->Unit(benchmark::kMicrosecond);

static void UiLayout_MenuOneMoving(benchmark::State& state) {
  test::Game g;
  g.LoadScene("Menu");
  g.Frames(5);
  RectTransform* moving = nullptr;
  for (auto& root : SceneManager::GetActiveScene().roots())
    if (auto v = root->GetComponentsInChildren<RectTransform>(true); v.size() > 2) moving = v[v.size() / 2];
  float x = 0;
  for (auto _ : state) {
    if (moving) moving->anchoredPosition.x = (x += 0.5f);
    ui::Layout();
  }
}
BENCHMARK(UiLayout_MenuOneMoving)->Unit(benchmark::kMicrosecond);
