/*
 * Looks up interface strings by key in per-language tables that are read from JSON on first use,
 * and keeps track of the chosen language. CurrentLanguage reads the preference once and caches it;
 * SetCurrentLanguage updates cache and preference, then calls the subscribed listeners.
 * LocalizedText is such a listener while enabled, and writes the looked-up string to the Text on
 * its object.
 */
#include "platform/localization.h"

#include <algorithm>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui.h"

namespace nest {

namespace {
struct State {
  std::optional<std::string> current;
  std::map<std::string, std::map<std::string, std::string>> tables;
  std::map<int, std::function<void()>> listeners;
  // Handles count up from 1, which leaves -1 free for LocalizedText to mean "not subscribed".
  int next = 1;
};
State& S() { return BootState<State>(); }

const std::map<std::string, std::string>& Table(const std::string& lang) {
  auto& s = S();
  if (auto it = s.tables.find(lang); it != s.tables.end()) return it->second;
  // The entry is created before the file is read, so a missing or malformed file leaves an empty
  // table: it is reported once and not read again until Reset.
  auto& t = s.tables[lang];
  std::string file = Resources::AssetRoot() + "/localization/" + lang + ".json";
  auto text = Resources::ReadFile(file);
  if (!text) {
    Debug::LogWarning("No string table for \"" + lang + "\" (" + file + ")");
    return t;
  }
  try {
    auto j = nlohmann::json::parse(*text);
    // Values that are not strings are left out, so their keys fall back as missing ones do.
    for (auto& [k, v] : j.items())
      if (v.is_string()) t[k] = v.get<std::string>();
  } catch (const std::exception& e) {
    Debug::LogError("String table " + file + " is malformed: " + e.what());
  }
  return t;
}
}  // namespace

const std::vector<std::string>& Localization::Languages() {
  static const std::vector<std::string> v{"English", "Chinese", "Arabic", "ChineseTraditional"};
  return v;
}

std::string Localization::CurrentLanguage() {
  auto& s = S();
  if (!s.current) {
    std::string saved = PlayerPrefs::GetString(kPrefKey, "English");
    auto& L = Languages();
    // A saved name that is not in the list becomes English in the cache only; the stored
    // preference is not rewritten here.
    s.current = std::find(L.begin(), L.end(), saved) != L.end() ? saved : std::string("English");
  }
  return *s.current;
}

void Localization::SetCurrentLanguage(const std::string& name) {
  auto& L = Languages();
  if (std::find(L.begin(), L.end(), name) == L.end()) {
    Debug::LogWarning("Unknown interface language \"" + name + "\"");
    return;
  }
  // Must be compared before current is overwritten, or no change would be seen.
  bool changed = CurrentLanguage() != name;
  S().current = name;
  // Checked apart from changed: if the stored name was unlisted, the cache already says English,
  // and choosing English must still replace the stored name.
  if (PlayerPrefs::GetString(kPrefKey, "") != name) PlayerPrefs::SetString(kPrefKey, name);
  if (!changed) return;
  auto listeners = S().listeners;  // a listener may unsubscribe others
  // The loop walks the copy, and the lookup in the live map skips listeners removed during this
  // round. Those added meanwhile wait for the next change.
  for (auto& [h, fn] : listeners)
    if (S().listeners.count(h)) Engine::SafeCall("language change", fn);
}

std::string Localization::Get(const std::string& key, const std::string& language) {
  auto& t = Table(language);
  if (auto it = t.find(key); it != t.end()) return it->second;
  if (language != "English") {
    auto& e = Table("English");
    if (auto it = e.find(key); it != e.end()) return it->second;
  }
  return key;
}
std::string Localization::Get(const std::string& key) { return Get(key, CurrentLanguage()); }

int Localization::Subscribe(std::function<void()> fn) {
  int h = S().next++;
  S().listeners[h] = std::move(fn);
  return h;
}
void Localization::Unsubscribe(int h) { S().listeners.erase(h); }

void Localization::Reset() {
  auto& s = S();
  s.current.reset();
  s.tables.clear();
  // Listeners belong to components, which unsubscribe themselves.
}

void LocalizedText::OnEnable() {
  // The lambda holds a bare this, so OnDisable has to unsubscribe before the component goes away.
  // The handle test keeps it to one subscription.
  if (handle_ < 0) handle_ = Localization::Subscribe([this] { Refresh(); });
  // The language may have changed while the component was disabled and not listening.
  Refresh();
}
void LocalizedText::OnDisable() {
  if (handle_ >= 0) Localization::Unsubscribe(handle_);
  handle_ = -1;
}
void LocalizedText::Refresh() {
  if (key.empty()) return;
  if (auto* t = GetComponent<Text>()) t->text = Localization::Get(key);
}

NEST_SYSTEM(LocalizationSystem);

NEST_COMPONENT(LocalizedText, Behaviour) {
  t.Field("key", &LocalizedText::key);
  t.Op("Refresh", &LocalizedText::Refresh);
}

}  // namespace nest
