/*
 * Test components that log lifecycle calls as "label:Event" strings, in call order, to one list
 * shared by every Probe.
 */
#include "support/probe.h"

#include "platform/registry.h"
#include "platform/time.h"

namespace nest::test {

// The list lasts for the whole process, so entries from earlier tests stay until a caller clears
// them.
std::vector<std::string>& Probe::Events() {
  static std::vector<std::string> e;
  return e;
}
std::vector<std::string> Probe::EventsOf(const std::string& l) {
  std::vector<std::string> out;
  // The colon stops label "a" from matching "ab:Start"; "a:Start" comes back as "Start".
  for (auto& e : Events())
    if (e.rfind(l + ":", 0) == 0) out.push_back(e.substr(l.size() + 1));
  return out;
}
void Probe::Awake() { Events().push_back(label + ":Awake"); }
void Probe::OnEnable() { Events().push_back(label + ":OnEnable"); }
void Probe::OnDisable() { Events().push_back(label + ":OnDisable"); }
void Probe::Start() { Events().push_back(label + ":Start"); }
void Probe::Update() {
  // Logs the first update only; later ones just raise the counter.
  if (updates++ == 0) Events().push_back(label + ":Update");
}
void Probe::FixedUpdate() { ++fixedUpdates; }
void Probe::OnDestroy() { Events().push_back(label + ":OnDestroy"); }
void Probe::Ping() { Events().push_back(label + ":Ping"); }

// At speed 90, a 1/60 s frame turns it by 1.5.
void Spinner::Update() { transform().Rotate({0, 0, speed * Time::deltaTime}); }

NEST_COMPONENT(Probe, Behaviour) {
  t.Field("label", &Probe::label);
  t.Field("target", &Probe::target);
  t.Field("count", &Probe::count);
  t.Op("Ping", &Probe::Ping);
  t.Op("Count", &Probe::Count);
}
NEST_COMPONENT(Idle, Component) {}
NEST_COMPONENT(Spinner, Behaviour) { t.Field("speed", &Spinner::speed); }

}  // namespace nest::test
