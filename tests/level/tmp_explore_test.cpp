/*
 * Plays a level for up to four seconds, printing the egg's position and stars without checking
 * anything; LV picks the level (2 if unset) and SW an optional swipe.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "level/level_support.h"
using namespace nest; using namespace nest::test;
TEST(TmpExplore, Path) {
  int lv = getenv("LV") ? atoi(getenv("LV")) : 2;
  LevelScene s(lv);
  s.g.Step(0.5f);
  if (getenv("SW")) { float x0,y0,x1,y1; sscanf(getenv("SW"), "%f,%f,%f,%f", &x0,&y0,&x1,&y1); s.g.Swipe({x0,y0},{x1,y1},0.2f);}
  for (int i = 0; i < 80; ++i) {
    s.g.Step(0.05f);
    if (!s.egg()) break;
    Vector3 e = s.egg()->transform().position();
    if (i % 2 == 1) printf("t=%.2f egg %.2f %.2f stars %d\n", Time::time, e.x, e.y, s.egg()->starNum);
  }
}
