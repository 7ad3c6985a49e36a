// How data fields are read from JSON and how references are redirected
// when a tree is copied. Only the JSON types are declared here: the reading
// is done by the functions below, in field_codec.cpp, so the many files that
// register fields do not each compile all of nlohmann/json.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/resources.h"
#include "platform/synced.h"

namespace nest {

using RemapTable = std::unordered_map<const Object*, Object*>;

class LoadError : public std::runtime_error {
 public:
  explicit LoadError(const std::string& m) : std::runtime_error(m) {}
};

// Reference resolutions that wait until the whole tree is built, each with
// the field slot it writes.
class Fixups {
 public:
  void push_back(std::function<void()> run, const void* slot = nullptr) { list_.push_back({slot, std::move(run)}); }
  // Forgets those writing into [begin, end): that field is being read again
  // (an override), so the old value's resolution is stale and its slot may
  // be about to move.
  void Drop(const void* begin, const void* end) {
    std::less<const void*> lt;
    std::erase_if(list_, [&](const Entry& e) { return e.slot && !lt(e.slot, begin) && lt(e.slot, end); });
  }
  void RunAll() {
    for (size_t i = 0; i < list_.size(); ++i) list_[i].run();
  }
  size_t size() const { return list_.size(); }

 private:
  struct Entry {
    const void* slot;
    std::function<void()> run;
  };
  std::vector<Entry> list_;
};

// State of one file being loaded (a scene or a template).
struct LoadContext {
  std::string file;
  std::string objectPath;                          // object being read, for messages
  GameObject* fileRoot = nullptr;                  // a template's root (relative paths start here)
  std::vector<GameObject*>* sceneRoots = nullptr;  // a scene's roots while it is built
  Fixups fixups;                                   // reference resolution after the tree is built
  int depth = 0;                                   // of the object being read

  [[noreturn]] void Fail(const std::string& msg) const;
  // "A/B" from the template root or the scene's roots; "." is the root itself.
  GameObject* ResolvePath(const std::string& path) const;
};

// Enumerations read from their value names: specialise with
//   template <> struct EnumNames<ObstacleType> { static constexpr std::array names{"Star", ...}; };
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  EnumNames<E>::names;
};

template <class E>
requires NamedEnum<E> std::string EnumName(E e) {
  auto i = static_cast<size_t>(e);
  return i < EnumNames<E>::names.size() ? std::string(EnumNames<E>::names[i]) : std::to_string(i);
}

// Plain values, as JSON converts them; a value of the wrong kind fails the load.
// The list, once: declared here, defined in field_codec.cpp.
#define NEST_PLAIN_VALUE_TYPES(X) \
  X(bool)                         \
  X(int)                          \
  X(unsigned)                     \
  X(long)                         \
  X(unsigned long)                \
  X(long long)                    \
  X(unsigned long long)           \
  X(float)                        \
  X(double)                       \
  X(std::string)
#define NEST_READ_VALUE(T) void ReadValue(T& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field);
NEST_PLAIN_VALUE_TYPES(NEST_READ_VALUE)
#undef NEST_READ_VALUE
// A struct with its own from_json: its errors name the field.
void FailField(LoadContext& ctx, const std::string& field, const std::exception& e);
// An enumeration's index: a number as it is, or one of `names`.
int ReadEnumIndex(const nlohmann::json& j, const char* const* names, size_t count, LoadContext& ctx,
                  const std::string& field);
// A list's length (failing unless it is a list) and its items.
size_t ReadListSize(const nlohmann::json& j, LoadContext& ctx, const std::string& field);
const nlohmann::json& ListItem(const nlohmann::json& j, size_t i);
// A resource path; false for null.
bool ReadResourcePath(const nlohmann::json& j, LoadContext& ctx, const std::string& field, std::string& path);

template <class F, class = void>
struct FieldCodec {
  static void Read(F& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field) {
    if constexpr (requires { ReadValue(out, j, ctx, field); }) {
      ReadValue(out, j, ctx, field);
    } else {
      try {
        from_json(j, out);
      } catch (const std::exception& e) {
        FailField(ctx, field, e);
      }
    }
  }
  static void Remap(F&, const RemapTable&) {}
};

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static void Read(E& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field) {
    if constexpr (NamedEnum<E>) {
      const auto& names = EnumNames<E>::names;
      out = static_cast<E>(ReadEnumIndex(j, names.data(), names.size(), ctx, field));
    } else {
      out = static_cast<E>(ReadEnumIndex(j, nullptr, 0, ctx, field));
    }
  }
  static void Remap(E&, const RemapTable&) {}
};

void ReadVector(float* out, int n, const nlohmann::json& j, LoadContext& ctx, const std::string& field);
Color ReadColor(const nlohmann::json& j, LoadContext& ctx, const std::string& field);

template <>
struct FieldCodec<Vector2> {
  static void Read(Vector2& o, const nlohmann::json& j, LoadContext& c, const std::string& f) {
    ReadVector(&o.x, 2, j, c, f);
  }
  static void Remap(Vector2&, const RemapTable&) {}
};
template <>
struct FieldCodec<Vector3> {
  static void Read(Vector3& o, const nlohmann::json& j, LoadContext& c, const std::string& f) {
    ReadVector(&o.x, 3, j, c, f);
  }
  static void Remap(Vector3&, const RemapTable&) {}
};
template <>
struct FieldCodec<Vector4> {
  static void Read(Vector4& o, const nlohmann::json& j, LoadContext& c, const std::string& f) {
    ReadVector(&o.x, 4, j, c, f);
  }
  static void Remap(Vector4&, const RemapTable&) {}
};
template <>
struct FieldCodec<Quaternion> {
  static void Read(Quaternion& o, const nlohmann::json& j, LoadContext& c, const std::string& f) {
    Vector3 e;
    ReadVector(&e.x, 3, j, c, f);
    o = QuatFromEuler(e);
  }
  static void Remap(Quaternion&, const RemapTable&) {}
};
template <>
struct FieldCodec<Color> {
  static void Read(Color& o, const nlohmann::json& j, LoadContext& c, const std::string& f) { o = ReadColor(j, c, f); }
  static void Remap(Color&, const RemapTable&) {}
};

// References to objects: a path string ("WinPanel/Stars", "/GameCanvas/Back"),
// {"template": "Level/1"} for a template resource, or null.
GameObject* ReadObjectReference(const nlohmann::json& j, LoadContext& ctx, const std::string& field, bool& deferred,
                                std::string& path);

template <class T>
struct FieldCodec<Ref<T>> {
  static T* Pick(GameObject* o) {
    if (!o) return nullptr;
    if constexpr (std::is_same_v<T, GameObject>)
      return o;
    else
      return o->GetComponent<T>();
  }
  static void Read(Ref<T>& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field) {
    ctx.fixups.Drop(&out, &out + 1);
    bool deferred = false;
    std::string path;
    GameObject* o = ReadObjectReference(j, ctx, field, deferred, path);
    if (!deferred) {
      out = Ref<T>(Pick(o));
      if (o && !out) ctx.Fail("field \"" + field + "\": the template has no " + typeid(T).name());
      return;
    }
    Ref<T>* slot = &out;
    LoadContext* c = &ctx;
    std::string where = ctx.objectPath;
    ctx.fixups.push_back(
        [slot, c, path, field, where] {
          GameObject* target = c->ResolvePath(path);
          if (!target) c->Fail("object " + where + ", field \"" + field + "\": no object at \"" + path + "\"");
          T* t = Pick(target);
          if (!t) c->Fail("object " + where + ", field \"" + field + "\": \"" + path + "\" has no such component");
          *slot = Ref<T>(t);
        },
        slot);
  }
  static void Remap(Ref<T>& r, const RemapTable& table) {
    if (T* p = r.get()) {
      auto it = table.find(static_cast<const Object*>(p));
      if (it != table.end()) r = Ref<T>(static_cast<T*>(it->second));
    }
  }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static void Read(std::vector<T>& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field) {
    size_t n = ReadListSize(j, ctx, field);
    Forget(out, ctx);
    out.clear();
    out.resize(n);  // sized first so deferred references keep stable slots
    for (size_t i = 0; i < n; ++i)
      FieldCodec<T>::Read(out[i], ListItem(j, i), ctx, field + "[" + std::to_string(i) + "]");
  }
  static void Remap(std::vector<T>& v, const RemapTable& table) {
    for (auto& e : v) FieldCodec<T>::Remap(e, table);
  }
  // The list is read again: pending resolutions into its old buffer (and
  // into the buffers of lists inside it) would write freed memory.
  static void Forget(std::vector<T>& v, LoadContext& ctx) {
    if (v.empty()) return;
    ctx.fixups.Drop(v.data(), v.data() + v.size());
    if constexpr (requires { FieldCodec<T>::Forget(v[0], ctx); })
      for (auto& e : v) FieldCodec<T>::Forget(e, ctx);
  }
};

// Assets by resource path.
template <class T>
struct FieldCodec<std::shared_ptr<T>> {
  static void Read(std::shared_ptr<T>& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field) {
    std::string path;
    if (!ReadResourcePath(j, ctx, field, path)) {
      out.reset();
      return;
    }
    out = Resources::Load<T>(path);
  }
  static void Remap(std::shared_ptr<T>&, const RemapTable&) {}
};

// A mirrored setting reads as its value, and counts as changed when it is.
template <class T>
struct FieldCodec<Synced<T>> {
  static void Read(Synced<T>& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field) {
    T v = out;
    FieldCodec<T>::Read(v, j, ctx, field);
    out = v;
  }
  static void Remap(Synced<T>&, const RemapTable&) {}
};

}  // namespace nest
