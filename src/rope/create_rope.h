// Chains of a fixed number of links made from a link template that carries
// its own hinge anchors: the links are all made at one point and the hinges
// pull the chain into shape in the first physics steps.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class Rigidbody2D;
class LineRenderer;

// On a hook (or a nail) of a classic level: hangs a chain from the hook and
// ties the classic egg to its last link.
class CreateRope : public Behaviour {
 public:
  // The body the first link hangs from; this object's own body when unset.
  Ref<Rigidbody2D> hook;
  Ref<GameObject> linkPrefab;
  int linkLength = 0;
  // On a nail the chain waits until the egg reaches the nail.
  bool isNail = false;

  void Start() override;
  void RopeGenerator();
};

// Hangs a chain from a body and a weight below it, drawn as one polyline
// through the object's first chainLength + 1 children.
class LinkGenerator : public Behaviour {
 public:
  Ref<Rigidbody2D> rb;
  Ref<Rigidbody2D> previousBody;
  Ref<GameObject> linkPrefab;
  Ref<GameObject> weight;
  int chainLength = 0;
  float weightDistance = 0;
  Ref<LineRenderer> lineRend;
  float width = 0.08f;
  Ref<Transform> tr;

  void Start() override;
  void Update() override;
  void linkWeight(Rigidbody2D* previous);
};

// Only sets up its polyline: one point per child, the width.
class Line : public Behaviour {
 public:
  float width = 0.08f;
  Ref<LineRenderer> lineRend;
  Ref<Transform> tr;

  void Start() override;
};

}  // namespace nest
