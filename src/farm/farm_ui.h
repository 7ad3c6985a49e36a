// Small helpers the farm's interface code shares: the button sound, showing
// and hiding by transform, children by place, the unaffordable price colour.
#pragma once
#include "menu/sound_manager.h"
#include "platform/object.h"

namespace nest::farmui {

inline constexpr Color kRed{1, 0, 0, 1};

inline void Play(const char* sound) {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound(sound);
}

inline void SetActive(Transform* t, bool on) {
  if (t) t->gameObject().SetActive(on);
}

inline Transform* Child(Transform* t, int i) { return t && i >= 0 && i < t->childCount() ? &t->GetChild(i) : nullptr; }

}  // namespace nest::farmui
