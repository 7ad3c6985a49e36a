// Component type registry: each component class declares, next to its
// definition, its data fields (loaded from scenes and templates) and the
// operations that data may bind (button clicks, animation hooks, delayed
// calls by name).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/coroutine.h"
#include "platform/field_codec.h"
#include "platform/object.h"

namespace nest {

struct FieldInfo {
  std::string name;
  std::function<void(Component&, const nlohmann::json&, LoadContext&)> set;
  std::function<void(Component&, const RemapTable&)> remap;
};

struct TypeInfo {
  std::string name;
  std::type_index type = typeid(void);
  const TypeInfo* base = nullptr;
  std::function<std::unique_ptr<Component>()> create;
  std::function<std::unique_ptr<Component>(const Component&)> clone;
  std::map<std::string, FieldInfo> fields;
  std::map<std::string, std::function<void(Component&, const nlohmann::json&)>> ops;

  const FieldInfo* FindField(const std::string& n) const;
  // An operation of this type or a base; the argument is ignored by
  // operations that take none.
  const std::function<void(Component&, const nlohmann::json&)>* FindOp(const std::string& n) const;
  bool IsA(const TypeInfo& other) const;
};

class TypeRegistry {
 public:
  static TypeRegistry& Get();
  const TypeInfo* Find(const std::string& name) const;
  const TypeInfo* Find(std::type_index t) const;
  TypeInfo& Add(TypeInfo info);
  std::vector<const TypeInfo*> All() const;

 private:
  std::map<std::string, std::unique_ptr<TypeInfo>> byName_;
  std::unordered_map<std::type_index, TypeInfo*> byType_;
};

// An operation's argument as the operation takes it; anything else reads as
// zero, false or empty.
int OpArgInt(const nlohmann::json& a);
bool OpArgBool(const nlohmann::json& a);
float OpArgFloat(const nlohmann::json& a);
std::string OpArgString(const nlohmann::json& a);

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  template <class F>
  TypeBuilder& Field(const std::string& name, F T::*member) {
    FieldInfo f;
    f.name = name;
    f.set = [member, name](Component& c, const nlohmann::json& j, LoadContext& ctx) {
      FieldCodec<F>::Read(static_cast<T&>(c).*member, j, ctx, name);
    };
    f.remap = [member](Component& c, const RemapTable& table) {
      FieldCodec<F>::Remap(static_cast<T&>(c).*member, table);
    };
    info_.fields[name] = std::move(f);
    return *this;
  }
  TypeBuilder& Op(const std::string& name, void (T::*fn)()) {
    info_.ops[name] = [fn](Component& c, const nlohmann::json&) { (static_cast<T&>(c).*fn)(); };
    return *this;
  }
  TypeBuilder& Op(const std::string& name, void (T::*fn)(int)) {
    info_.ops[name] = [fn](Component& c, const nlohmann::json& a) { (static_cast<T&>(c).*fn)(OpArgInt(a)); };
    return *this;
  }
  TypeBuilder& Op(const std::string& name, void (T::*fn)(bool)) {
    info_.ops[name] = [fn](Component& c, const nlohmann::json& a) { (static_cast<T&>(c).*fn)(OpArgBool(a)); };
    return *this;
  }
  TypeBuilder& Op(const std::string& name, void (T::*fn)(float)) {
    info_.ops[name] = [fn](Component& c, const nlohmann::json& a) { (static_cast<T&>(c).*fn)(OpArgFloat(a)); };
    return *this;
  }
  TypeBuilder& Op(const std::string& name, void (T::*fn)(const std::string&)) {
    info_.ops[name] = [fn](Component& c, const nlohmann::json& a) { (static_cast<T&>(c).*fn)(OpArgString(a)); };
    return *this;
  }
  // A timed sequence started by name (StartCoroutine("CountTime")).
  TypeBuilder& Sequence(const std::string& name, Coroutine (T::*fn)()) {
    info_.ops[name] = [fn, name](Component& c, const nlohmann::json&) {
      auto& t = static_cast<T&>(c);
      t.StartCoroutine((t.*fn)(), name);
    };
    return *this;
  }

 private:
  TypeInfo& info_;
};

namespace detail {
template <class T, class Base>
TypeInfo& RegisterType(const char* name) {
  TypeInfo info;
  info.name = name;
  info.type = typeid(T);
  info.base = std::is_same_v<Base, void> ? nullptr : TypeRegistry::Get().Find(typeid(Base));
  if constexpr (std::is_default_constructible_v<T>) info.create = [] { return std::make_unique<T>(); };
  if constexpr (std::is_copy_constructible_v<T>)
    info.clone = [](const Component& c) -> std::unique_ptr<Component> {
      return std::make_unique<T>(static_cast<const T&>(c));
    };
  TypeInfo& stored = TypeRegistry::Get().Add(std::move(info));
  // Inherit the base's fields and operations so data can set them.
  if (stored.base) {
    for (auto& [k, v] : stored.base->fields) stored.fields.emplace(k, v);
  }
  return stored;
}
}  // namespace detail

// Registers a component class with its fields and operations:
//   NEST_COMPONENT(Menu, Behaviour) { t.Field("uiCanva", &Menu::uiCanva); t.Op("StartOnClick", &Menu::StartOnClick); }
// Base classes must be registered first, in the same file or one linked
// earlier; NEST_COMPONENT_ORDER sorts registrations across files.
#define NEST_CAT2(a, b) a##b
#define NEST_CAT(a, b) NEST_CAT2(a, b)
#define NEST_COMPONENT(Type, Base)                                                                           \
  static void NEST_CAT(nest_register_, Type)(::nest::TypeBuilder<Type> & t);                                 \
  static const bool NEST_CAT(nest_registered_, Type) = ::nest::RegistrationQueue::Enqueue(#Type, #Base, [] { \
    ::nest::TypeBuilder<Type> b(::nest::detail::RegisterType<Type, Base>(#Type));                            \
    NEST_CAT(nest_register_, Type)(b);                                                                       \
  });                                                                                                        \
  static void NEST_CAT(nest_register_, Type)([[maybe_unused]] ::nest::TypeBuilder<Type> & t)

// Static registrations run in an unspecified order across files; they are
// queued and run base-first on the first use of the registry.
class RegistrationQueue {
 public:
  static bool Enqueue(const char* type, const char* base, std::function<void()> fn);
  static void Flush();
};

}  // namespace nest
