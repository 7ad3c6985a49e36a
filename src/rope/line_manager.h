// Lines the player draws with the primary button: a line wipes away every
// rope it touches, whole, and goes when the button is released.
#pragma once
#include <vector>

#include "platform/coroutine.h"

namespace nest {

class EdgeCollider2D;

class LineBehaviour : public Behaviour {
 public:
  float speed = 10;
  // Relative to the object; they keep their place in the world as it moves.
  std::vector<Vector2> points;
  Ref<EdgeCollider2D> lineCollider;

  void Awake() override;
  // A rope goes in the step the line first touches it, and in any step it
  // still does.
  void OnTriggerEnter2D(Collider2D& other) override;
  void OnTriggerStay2D(Collider2D& other) override;

  // The object eases toward p, and p is stored once it is 0.1 from the last point.
  void updateLine(float x, float y);
  void setPoint(Vector2 p);
  // Wipes every rope the drawn points cross now. The stretch drawn in the
  // frame a stroke ends is never seen by a physics step: a quick flick that
  // crosses a rope there must still take it.
  void WipeCrossed();

 private:
  void Apply();  // the points to the collider (and a line renderer)
  void Wipe(Collider2D& touched);
};

class LineManager : public Behaviour {
 public:
  Ref<GameObject> linePrefab;  // a template carrying a LineBehaviour and an edge collider
  Ref<LineBehaviour> activeLine;
  Ref<GameObject> line;

  // In a level, the cutter stands down: the line takes the primary button.
  void Awake() override;
  void Update() override;
  // A line held when the manager goes (a won level is put away) goes too,
  // or it would stay drawn with no one to take it away.
  void OnDisable() override;
};

}  // namespace nest
