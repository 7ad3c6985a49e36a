/*
 * Prints how a level's physics behaves for a person to read; nothing is asserted. Both tests take
 * the level from LV (2 when unset), step half a second, and swipe along SW if it is set as
 * x0,y0,x1,y1. One then follows the egg, the other lists joint gaps.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "level/level_support.h"
#include "platform/log.h"
using namespace nest; using namespace nest::test;
TEST(Explore, Path) {
  int lv = getenv("LV") ? atoi(getenv("LV")) : 2;
  LevelScene s(lv);
  s.g.Step(0.5f);
  float worst = 0;
  if (getenv("SW")) { float x0,y0,x1,y1; sscanf(getenv("SW"), "%f,%f,%f,%f", &x0,&y0,&x1,&y1); s.g.Swipe({x0,y0},{x1,y1},0.2f);}
  for (int i = 0; i < 80; ++i) {
    s.g.Step(0.05f);
    if (s.level()) worst = std::max(worst, WorstGap(*s.level()));
    if (!s.egg()) break;
    Vector3 e = s.egg()->transform().position();
    // Every second step prints, so lines are 0.1 s apart: i = 1 gives t=0.85. The gap is the
    // largest so far and never falls.
    if (i % 2 == 1) printf("t=%.2f egg %.2f %.2f stars %d worst %.4f\n", 0.75 + (i + 1) * 0.05, e.x, e.y, s.egg()->starNum, worst);
  }
  for (auto& l : Debug::Lines()) if (l.text.find("Loading") == std::string::npos) printf("log %s\n", l.text.c_str());
}
TEST(Explore, Joints) {
  int lv = getenv("LV") ? atoi(getenv("LV")) : 2;
  LevelScene s(lv);
  s.g.Step(0.5f);
  if (getenv("SW")) { float x0,y0,x1,y1; sscanf(getenv("SW"), "%f,%f,%f,%f", &x0,&y0,&x1,&y1); s.g.Swipe({x0,y0},{x1,y1},0.2f);}
  s.g.Step(2.f);
  for (auto* h : s.level()->GetComponentsInChildren<AnchoredJoint2D>(false)) {
    if (!h->enabled() || !h->connectedBody || !h->isHolding()) continue;
    Vector3 a = h->transform().TransformPoint({h->anchor, 0});
    Vector3 b = h->connectedBody->transform().TransformPoint({h->connectedAnchor, 0});
    float gap = glm::length(Vector2(a - b));
    // A distance joint may hold its anchors apart, so its gap is printed beside its set distance;
    // other joints show only above 0.01.
    auto* dj = dynamic_cast<DistanceJoint2D*>(h);
    if (dj) printf("D %s -> %s len %.4f dist %.3f\n", h->gameObject().name.c_str(), h->connectedBody->gameObject().name.c_str(), gap, dj->distance);
    else if (gap > 0.01f) printf("H %s gap %.3f\n", h->gameObject().name.c_str(), gap);
  }
}
