// Object identity and weak handles. Ownership is a tree (a scene owns its
// roots, an object its children and components); every other reference is a
// Ref<T>, which tests false once its target has been destroyed.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace nest {

struct Liveness {
  bool alive = true;
};

class Object {
 public:
  Object();
  // A copy is a new object with an identity of its own.
  Object(const Object&);
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  int GetInstanceID() const { return id_; }
  const std::shared_ptr<Liveness>& liveness() const { return live_; }
  bool IsAlive() const { return live_->alive; }

 protected:
  void MarkDead() { live_->alive = false; }

 private:
  std::shared_ptr<Liveness> live_;
  int id_;
};

// Thrown when a dead or empty Ref is dereferenced. The engine catches it
// around every call into game code and logs it, so one broken component
// cannot take the frame down.
class NullReferenceError : public std::runtime_error {
 public:
  explicit NullReferenceError(const std::string& what) : std::runtime_error(what) {}
};

[[noreturn]] void ThrowNullReference(const char* type);

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : ptr_(p) {
    if (p) live_ = static_cast<const Object*>(p)->liveness();
  }
  Ref(T& p) : Ref(&p) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& o) : Ref(static_cast<T*>(o.get())) {}

  T* get() const { return (live_ && live_->alive) ? ptr_ : nullptr; }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const {
    T* p = get();
    if (!p) ThrowNullReference(typeid(T).name());
    return p;
  }
  T& operator*() const { return *operator->(); }
  void reset() {
    ptr_ = nullptr;
    live_.reset();
  }

  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(get()));
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<Liveness> live_;
};

}  // namespace nest
