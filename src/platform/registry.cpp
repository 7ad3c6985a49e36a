/*
 * Component types are queued while static initialisers run, then stored on the first registry
 * access and looked up by name or by C++ type. The accessor and the flush call each other, so a
 * shared flag stops the recursion. Lookups on a stored type climb its base chain, so the nearest
 * definition wins.
 */
#include "platform/registry.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/log.h"

namespace nest {

const FieldInfo* TypeInfo::FindField(const std::string& n) const {
  for (const TypeInfo* t = this; t; t = t->base) {
    auto it = t->fields.find(n);
    if (it != t->fields.end()) return &it->second;
  }
  return nullptr;
}

// Registration copies a base's fields into the derived type but not its operations, so inherited
// operations are found only by this climb.
const std::function<void(Component&, const nlohmann::json&)>* TypeInfo::FindOp(const std::string& n) const {
  for (const TypeInfo* t = this; t; t = t->base) {
    auto it = t->ops.find(n);
    if (it != t->ops.end()) return &it->second;
  }
  return nullptr;
}

int OpArgInt(const nlohmann::json& a) { return a.is_number() ? a.get<int>() : 0; }
bool OpArgBool(const nlohmann::json& a) {
  // A number is cut to an integer first: 2 gives true, 0.5 becomes 0 and gives false.
  return a.is_boolean() ? a.get<bool>() : (a.is_number() && a.get<int>() != 0);
}
float OpArgFloat(const nlohmann::json& a) { return a.is_number() ? a.get<float>() : 0.f; }
std::string OpArgString(const nlohmann::json& a) { return a.is_string() ? a.get<std::string>() : std::string(); }

bool TypeInfo::IsA(const TypeInfo& other) const {
  for (const TypeInfo* t = this; t; t = t->base)
    if (t == &other) return true;
  return false;
}

namespace {
struct Pending {
  std::string type, base;
  std::function<void()> fn;
};
std::vector<Pending>& queue() {
  // Built on first call, because static initialisers in other files may enqueue before this file's
  // own have run.
  static std::vector<Pending> q;
  return q;
}
bool g_flushing = false;
}  // namespace

bool RegistrationQueue::Enqueue(const char* type, const char* base, std::function<void()> fn) {
  queue().push_back({type, base, std::move(fn)});
  return true;
}

void RegistrationQueue::Flush() {
  if (g_flushing || queue().empty()) return;
  g_flushing = true;
  auto pending = std::move(queue());
  queue().clear();
  auto& reg = TypeRegistry::Get();
  // Register bases before the classes derived from them.
  std::set<std::string> done;
  for (auto* t : reg.All()) done.insert(t->name);
  bool progress = true;
  while (!pending.empty() && progress) {
    progress = false;
    for (size_t i = 0; i < pending.size();) {
      auto& p = pending[i];
      std::string base = p.base;
      // Registered names are compared unqualified: "nest::Behaviour" becomes "Behaviour".
      if (auto pos = base.rfind("::"); pos != std::string::npos) base = base.substr(pos + 2);
      // A base neither done nor pending does not hold an entry back, since no later pass could
      // supply it.
      bool known = base == "void" || done.count(base) ||
                   std::none_of(pending.begin(), pending.end(), [&](auto& q) { return q.type == base; });
      if (known) {
        p.fn();
        done.insert(p.type);
        // Erasing shifts the next entry into slot i, so i stays put; p is invalid from here on.
        pending.erase(pending.begin() + long(i));
        progress = true;
      } else {
        ++i;
      }
    }
  }
  for (auto& p : pending) p.fn();  // cycles cannot happen; keep whatever is left
  g_flushing = false;
}

TypeRegistry& TypeRegistry::Get() {
  static TypeRegistry r;
  if (!g_flushing) RegistrationQueue::Flush();
  return r;
}

const TypeInfo* TypeRegistry::Find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}
const TypeInfo* TypeRegistry::Find(std::type_index t) const {
  auto it = byType_.find(t);
  return it == byType_.end() ? nullptr : it->second;
}
TypeInfo& TypeRegistry::Add(TypeInfo info) {
  // Held on the heap so its address stays fixed for byType_ and for derived types' base pointers.
  auto p = std::make_unique<TypeInfo>(std::move(info));
  TypeInfo& ref = *p;
  byType_[ref.type] = &ref;
  byName_[ref.name] = std::move(p);
  return ref;
}
std::vector<const TypeInfo*> TypeRegistry::All() const {
  std::vector<const TypeInfo*> v;
  for (auto& [k, p] : byName_) v.push_back(p.get());
  return v;
}

NEST_COMPONENT(Component, void) {}
NEST_COMPONENT(Transform, Component) {}
NEST_COMPONENT(Behaviour, Component) {}

}  // namespace nest
