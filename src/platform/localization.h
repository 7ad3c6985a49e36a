// The interface language and the string tables of assets/localization
// (<Language>.json: {"key": "text"}). The chosen language is kept in the
// preference store under its own key.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/engine.h"

namespace nest {

class Localization {
 public:
  static constexpr const char* kPrefKey = "Localization.language";
  // "English", "Chinese", "Arabic", "ChineseTraditional".
  static const std::vector<std::string>& Languages();
  static std::string CurrentLanguage();
  // An unknown name is a warning and changes nothing.
  static void SetCurrentLanguage(const std::string& name);
  // The text for a key in the current language; English when the language
  // lacks it, the key itself when English does too.
  static std::string Get(const std::string& key);
  static std::string Get(const std::string& key, const std::string& language);

  // Called after every change of language; returns a handle for Unsubscribe.
  static int Subscribe(std::function<void()> fn);
  static void Unsubscribe(int handle);
  // Forgets the tables and the current language (engine boot).
  static void Reset();
};

// Sets the Text on its object to the string for `key`, now and whenever the
// language changes.
class LocalizedText : public Behaviour {
 public:
  std::string key;
  LocalizedText() = default;
  LocalizedText(const LocalizedText& o) : Behaviour(o), key(o.key) {}  // a copy subscribes on its own
  void OnEnable() override;
  void OnDisable() override;
  void Refresh();

 private:
  int handle_ = -1;
};

class LocalizationSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Localization"; }
  void Shutdown() override { Localization::Reset(); }
};

}  // namespace nest
