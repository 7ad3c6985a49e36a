#include <gtest/gtest.h>
#include <cstdio>
#include "level/level_support.h"
#include "platform/log.h"
using namespace nest; using namespace nest::test;
TEST(Explore, Gaps) {
  int lv = getenv("LV") ? atoi(getenv("LV")) : 2;
  LevelScene s(lv);
  float worst = 0;
  for (int i = 0; i < 60; ++i) { s.g.Step(1.f/60); worst = std::max(worst, WorstGap(*s.level())); }
  printf("settle worst %.4f\n", worst);
  // cut the left rope
  if (getenv("SW")) { float x0,y0,x1,y1; sscanf(getenv("SW"), "%f,%f,%f,%f", &x0,&y0,&x1,&y1); s.g.Swipe({x0,y0},{x1,y1},0.2f);}
  worst = 0;
  for (int i = 0; i < 40; ++i) {
    s.g.Step(0.1f);
    worst = std::max(worst, WorstGap(*s.level()));
    if (!s.egg()) break;
    Vector3 e = s.egg()->transform().position();
    if (i % 5 == 4) printf("t=%.1f egg %.3f %.3f worst %.4f\n", (i + 1) * 0.1, e.x, e.y, worst);
  }
  for (auto& l : Debug::Lines()) if (l.text.find("Loading") == std::string::npos) printf("log %s\n", l.text.c_str());
}
