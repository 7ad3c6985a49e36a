// A setting the physics world mirrors into Box2D. It reads like the plain
// value it holds; every assignment that changes it bumps one process-wide
// counter, so the world can tell at a glance that no setting anywhere has
// changed since its last step, and skip comparing them one by one.
#pragma once
#include <cstdint>
#include <type_traits>

namespace nest {

namespace synced_detail {
inline uint64_t version = 0;
}
// Changes with every changed setting (and whenever a body, collider or joint
// is enabled or disabled). Only compared for equality, never reset.
inline uint64_t SettingsVersion() { return synced_detail::version; }
inline void SettingsChanged() { ++synced_detail::version; }

template <class T>
class Synced;
template <class T>
inline constexpr bool kIsSynced = false;
template <class T>
inline constexpr bool kIsSynced<Synced<T>> = true;

template <class T>
class Synced {
  T v_{};

 public:
  using value_type = T;
  Synced() = default;
  Synced(const T& v) : v_(v) {}  // NOLINT: reads as the value it holds
  Synced(const Synced&) = default;
  Synced& operator=(const Synced& o) { return *this = o.v_; }
  Synced& operator=(const T& v) {
    if (!(v_ == v)) {
      v_ = v;
      SettingsChanged();
    }
    return *this;
  }
  template <class U>
  requires(std::is_arithmetic_v<T>&& std::is_arithmetic_v<U>) Synced& operator+=(U d) { return *this = T(v_ + d); }
  template <class U>
  requires(std::is_arithmetic_v<T>&& std::is_arithmetic_v<U>) Synced& operator-=(U d) { return *this = T(v_ - d); }
  template <class U>
  requires(std::is_arithmetic_v<T>&& std::is_arithmetic_v<U>) Synced& operator*=(U d) { return *this = T(v_ * d); }

  operator const T&() const { return v_; }  // NOLINT: reads as the value it holds
  const T& get() const { return v_; }
  // Pointer-like settings pass the arrow on; others give their members.
  decltype(auto) operator->() const {
    if constexpr (requires(const T& t) { t.operator->(); })
      return (v_);
    else
      return &v_;
  }
  explicit operator bool() const requires(!std::is_arithmetic_v<T> && std::is_constructible_v<bool, const T&>) {
    return bool(v_);
  }

  // Vector settings in sums and products, as their values.
#define NEST_SYNCED_OP(op)                                                                                        \
  template <class U>                                                                                              \
  requires(!std::is_arithmetic_v<T> && !kIsSynced<U> && requires(const T& x, const U& y) { x op y; }) friend auto \
  operator op(const Synced& a, const U& b) {                                                                      \
    return a.get() op b;                                                                                          \
  }                                                                                                               \
  template <class U>                                                                                              \
  requires(!std::is_arithmetic_v<T> && !kIsSynced<U> && requires(const U& x, const T& y) { x op y; }) friend auto \
  operator op(const U& a, const Synced& b) {                                                                      \
    return a op b.get();                                                                                          \
  }
  NEST_SYNCED_OP(+)
  NEST_SYNCED_OP(-)
  NEST_SYNCED_OP(*)
#undef NEST_SYNCED_OP
  auto operator-() const requires(!std::is_arithmetic_v<T>) { return -v_; }

  friend bool operator==(const Synced& a, const Synced& b) { return a.v_ == b.v_; }
  friend bool operator==(const Synced& a, const T& b) { return a.v_ == b; }
};

}  // namespace nest
