// Small builders and a contact recorder for the physics tests.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "platform/physics.h"

namespace nest::test {

// Records contact and pointer reports as "Kind:other" lines (stays counted apart).
class ContactLog : public Behaviour {
 public:
  std::vector<std::string> events;
  int triggerStays = 0, collisionStays = 0;
  // One entry per contact point rather than per collision, taken at enter only, so a box landing
  // flat on two points adds two normals.
  std::vector<Vector2> normals;

  void OnTriggerEnter2D(Collider2D& c) override { events.push_back("TriggerEnter:" + c.name()); }
  void OnTriggerStay2D(Collider2D&) override { ++triggerStays; }
  void OnTriggerExit2D(Collider2D& c) override { events.push_back("TriggerExit:" + c.name()); }
  void OnCollisionEnter2D(Collision2D& c) override {
    events.push_back("CollisionEnter:" + c.collider->name());
    for (auto& p : c.contacts) normals.push_back(p.normal);
  }
  void OnCollisionStay2D(Collision2D&) override { ++collisionStays; }
  void OnCollisionExit2D(Collision2D& c) override { events.push_back("CollisionExit:" + c.collider->name()); }
  void OnMouseDown() override { events.push_back("MouseDown"); }
  void OnMouseUp() override { events.push_back("MouseUp"); }
  void OnMouseUpAsButton() override { events.push_back("MouseUpAsButton"); }
  void OnMouseDrag() override { ++drags; }
  int drags = 0;

  // Matches the whole line, kind and name together, as in "TriggerEnter:Zone". Stays and drags
  // never enter the list, so they have to be read from their own counters.
  int Count(const std::string& e) const { return int(std::count(events.begin(), events.end(), e)); }
};

// The position is a world one even under a parent: a child made at {1, 2} below a parent at {1, 2}
// ends with a local position of zero.
inline GameObject& MakeObject(const std::string& name, Vector2 pos, Transform* parent = nullptr) {
  GameObject& o = GameObject::Create(name, parent);
  o.transform().SetPosition({pos.x, pos.y, 0});
  return o;
}

// Type and mass are plain fields set after the component exists. The reference lets a caller set
// more, such as gravityScale, before the next step takes them over.
inline Rigidbody2D& AddBody(GameObject& o, RigidbodyType2D type = RigidbodyType2D::Dynamic, float mass = 1) {
  auto& rb = o.AddComponent<Rigidbody2D>();
  rb.bodyType = type;
  rb.mass = mass;
  return rb;
}

inline BoxCollider2D& AddBox(GameObject& o, Vector2 size, bool trigger = false) {
  auto& c = o.AddComponent<BoxCollider2D>();
  c.size = size;
  c.isTrigger = trigger;
  return c;
}

}  // namespace nest::test
