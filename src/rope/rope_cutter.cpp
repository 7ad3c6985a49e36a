#include "rope/rope_cutter.h"

#include "egg/game_manager.h"
#include "menu/sound_manager.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/time.h"
#include "rope/use_line_renderer.h"

namespace nest {

void RopeCutter::Start() {
  tr = Ref<Transform>(&transform());
  cam = Ref<Camera>(Camera::main());
  trailRend = Ref<TrailRenderer>(GetComponent<TrailRenderer>());
  if (auto* t = trailRend.get()) trailRendTime = t->time;
  // Without a limit the count never grows, so the test always passes.
  if (!limitCutCount) maxCutCount = cutCount + 1;
}

void RopeCutter::Update() {
  bool pressed = (useTouch ? Input::touchCount() > 0 : Input::GetMouseButton(0)) && GameManager::PressCuts();
  if (!pressed && held_ && !useTouch) {
    // Released this frame: the swipe ends where the finger left the screen,
    // and the next physics step carries the cutter there still cutting. A
    // flick that lasts one frame is nothing but this last stretch.
    held_ = false;
    releasePending_ = true;
    MoveTo(Input::mousePosition());
    if (auto* t = trailRend.get()) t->time = 0;
    dragEndTime = Time::time;
    return;
  }
  if (!pressed && releasePending_) return;  // no physics step has carried the release yet
  if (!pressed) {
    held_ = false;
    cutting = false;
    if (auto* t = trailRend.get()) t->time = 0;
    dragEndTime = Time::time;
    return;
  }
  MoveTo(useTouch ? Vector3(Input::GetTouch(0).position, 0) : Input::mousePosition());
  releasePending_ = false;
  if (!held_) held_ = jumpPending_ = true;
  cutting = true;
  // The streak starts a little after the press, so none is drawn from the last touch point.
  if (Time::time > dragEndTime + 0.05f)
    if (auto* t = trailRend.get()) t->time = trailRendTime;
}

void RopeCutter::MoveTo(Vector3 screen) {
  if (!cam) cam = Ref<Camera>(Camera::main());
  if (Camera* c = cam.get()) {
    Vector3 w = c->ScreenToWorldPoint(screen);
    transform().SetPosition({w.x, w.y, -1});
  }
}

// Runs just before each physics step: tells whether that step carries the
// press's jump (and lets a pending release end after it).
void RopeCutter::FixedUpdate() {
  inJumpStep_ = jumpPending_;
  jumpPending_ = false;
  releasePending_ = false;
}

void RopeCutter::OnTriggerExit2D(Collider2D& other) {
  if (inJumpStep_) return;
  if (!(Time::time > lastCutTime + 0.2f)) return;
  if (other.isTrigger) return;
  if (cutCount >= maxCutCount) return;
  if (!cutting) return;
  GameObject& link = other.gameObject();
  Transform* holder = link.transform().parent();
  if (!holder) return;
  if (!link.CompareTag("rope2D")) return;
  auto* hinge = link.GetComponent<HingeJoint2D>();
  if (!hinge) return;

  if (limitCutPerObject) {
    int key = holder->gameObject().GetInstanceID();
    auto it = ropeHash.find(key);
    if (it == ropeHash.end()) {
      ropeHash[key] = 0;
      cut = true;
    } else if (it->second < maxCutPerObject - 1) {
      cut = true;
      ++it->second;
    } else {
      cut = false;
    }
    if (!cut) {
      lastCutTime = Time::time;
      return;
    }
  }

  if (SoundManager* s = SoundManager::SoundInhere.get()) s->PlaySound("cut");
  cutObject = Ref<Transform>(holder);
  Debug::Log("切割的是：" + holder->gameObject().name);
  hinge->SetEnabled(false);
  other.isTrigger = true;
  if (auto* r = link.GetComponent<Renderer>()) r->SetEnabled(false);
  if (auto* line = holder->GetComponent<UseLineRenderer>()) line->Split(link.name, newMatPerChunk);
  if (limitCutCount) ++cutCount;
  lastCutTime = Time::time;
  Destroy(holder->gameObject(), 0.1f);
}

NEST_COMPONENT(RopeCutter, Behaviour) {
  t.Field("useTouch", &RopeCutter::useTouch);
  t.Field("limitCutCount", &RopeCutter::limitCutCount);
  t.Field("maxCutCount", &RopeCutter::maxCutCount);
  t.Field("limitCutPerObject", &RopeCutter::limitCutPerObject);
  t.Field("maxCutPerObject", &RopeCutter::maxCutPerObject);
  t.Field("newMatPerChunk", &RopeCutter::newMatPerChunk);
}

}  // namespace nest
