/*
 * Prints, without asserting anything, which colliders and which interface object lie at the egg's
 * position after half a second, then sets isBubble, taps that same point and prints isFly and the
 * number of recorded sounds.
 */
#include <gtest/gtest.h>
#include "level/level_support.h"
#include "platform/ui.h"
using namespace nest; using namespace nest::test;
TEST(TmpProbe, Under) {
  LevelScene s(1);
  s.g.Step(0.5f);
  Vector3 e = s.egg()->transform().position();
  for (auto* c : Physics2D::OverlapPointAll({e.x, e.y})) printf("col %s z %.2f\n", c->gameObject().name.c_str(), c->transform().position().z);
  printf("nearest %s\n", Physics2D::OverlapPoint({e.x, e.y}) ? Physics2D::OverlapPoint({e.x, e.y})->gameObject().name.c_str() : "-");
  Vector2 sc = Game::WorldToScreen({e.x, e.y});
  GameObject* ui = EventSystem::RaycastAll(sc);
  printf("ui %s\n", ui ? ui->Path().c_str() : "-");
  s.gm()->isBubble = true;
  s.g.Tap({e.x, e.y});
  printf("isFly %d sounds %zu\n", s.egg()->isFly, s.g.Sounds().size());
}
