// The real farm scene, headless, with a fake wall clock: loads with saved
// entries written first, presses on its interface by path, and what the
// player sees of it.
#pragma once
#include <functional>
#include <string>

#include "level/progress.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "support/harness.h"

namespace nest::test {

inline const std::string kHiden = "Canvas/All/Hiden/";
inline const std::string kSites = kHiden + "Sites/";

struct Farm {
  Game g;
  DateTime start = DateTime::Now();

  explicit Farm(GameOptions o = {}) : g(std::move(o)) {}

  // A farm load at `start` + offset seconds, with saved entries written first.
  void Load(int64_t offset = 0, const std::function<void()>& before = {}) {
    if (before) before();
    DateTime::SetFake(start.AddSeconds(offset));
    g.LoadScene("Build");
    g.Step(1.1f);  // the opening cover lifts
  }
  GameObject* Find(const std::string& path) { return g.Find(path); }
  bool Shown(const std::string& path) {
    GameObject* o = g.Find(path);
    return o && o->activeInHierarchy();
  }
  Text* TextAt(const std::string& path) {
    GameObject* o = g.Find(path);
    return o ? o->GetComponent<Text>() : nullptr;
  }
  std::string TextOf(const std::string& path) {
    Text* t = TextAt(path);
    return t ? t->text : "<none>";
  }
  bool Live(const std::string& path) {
    GameObject* o = g.Find(path);
    Button* b = o ? o->GetComponent<Button>() : nullptr;
    return b && b->interactable;
  }
  bool Red(const std::string& path) {
    Text* t = TextAt(path);
    return t && t->color == Color(1, 0, 0, 1);
  }
  // A finger on the button, then a frame.
  void Press(const std::string& path) {
    g.Click(path);
    g.Frames(1);
  }
  std::string Stars() { return TextOf(kHiden + "StarBar/Count"); }
  // The facility's variant standing on the ground, or -1.
  int Standing(const std::string& facility) {
    GameObject* f = g.Find("Facilities/" + facility);
    if (!f) return -2;
    for (int i = 0; i < f->transform().childCount(); ++i)
      if (f->transform().GetChild(i).gameObject().activeSelf()) return i;
    return -1;
  }
  int Sounds(const std::string& name) {
    int n = 0;
    for (auto& s : g.Sounds()) n += s == name;
    return n;
  }
};

}  // namespace nest::test
