// Grid path finding over the ground: a graph of square cells blocked by
// colliders on an obstacle layer, A* with eight neighbours that never cuts a
// corner, line-of-sight smoothing, and an agent that walks its object along
// the path. Agents find the graph themselves (the first live one).
#pragma once
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/coroutine.h"
#include "platform/math.h"

namespace nest {

struct GridCell {
  int x = 0, y = 0;
  bool operator==(const GridCell&) const = default;
};

class GridGraph : public Behaviour {
 public:
  Vector2 origin{0, 0};  // the lower-left corner of cell (0, 0)
  float cellSize = 0.25f;
  int width = 0, height = 0;  // in cells
  int obstacleLayerMask = 0;  // layers whose colliders block cells

  // The first live graph, or null.
  static GridGraph* Active();

  // Rebuilds every cell from the colliders now in the world; agents plan
  // again afterwards.
  void Scan();
  // Bumped by every scan, so agents can tell their path is stale.
  int scanCount() const { return scans_; }

  bool InBounds(GridCell c) const { return c.x >= 0 && c.y >= 0 && c.x < width && c.y < height; }
  bool IsWalkable(GridCell c) const { return InBounds(c) && !blocked_[Index(c)]; }
  // The cell under a point, clamped into the grid.
  GridCell CellAt(Vector2 p) const;
  Vector2 CellCentre(GridCell c) const;

  // The smoothed path from one point to another as world points: the start,
  // the corners, then the goal. An unreachable goal ends the path at the
  // nearest reachable cell (logged); a start inside a blocked cell first steps
  // out to the nearest free one. Empty when the grid has no free cell.
  std::vector<Vector2> FindPath(Vector2 from, Vector2 to);
  // The raw A* cells, start and goal included (empty when none is free).
  std::vector<GridCell> FindCells(GridCell from, GridCell to, bool* reachedGoal = nullptr);
  // True when the straight segment between two cell centres crosses free
  // cells only and squeezes through no blocked corner.
  bool LineOfSight(GridCell a, GridCell b) const;
  // The same test for the straight segment between two world points: every
  // cell it crosses is free, and so are both cells beside a corner it passes
  // exactly through.
  bool SegmentClear(Vector2 from, Vector2 to) const;

  void Awake() override;
  void OnDestroy() override;

 private:
  int Index(GridCell c) const { return c.y * width + c.x; }
  // Cells in the walk grid, which has a ring of blocked cells around the
  // real ones so that a search never checks bounds.
  int Padded(int x, int y) const { return (y + 1) * paddedW_ + x + 1; }
  bool Free(int x, int y) const { return walk_[size_t(Padded(x, y))] != 0; }
  bool EnsureScanned();
  // Which of the eight steps each free cell allows, one bit per neighbour.
  void FindMoves();
  GridCell NearestFree(GridCell c) const;

  std::vector<uint8_t> blocked_;
  std::vector<uint8_t> walk_;   // 1 where free, padded
  std::vector<uint8_t> moves_;  // per padded cell, from FindMoves
  int paddedW_ = 0;
  int scans_ = 0;
  int scannedW_ = -1, scannedH_ = -1;
  // Search scratch over the padded grid, reused between searches: a cell's
  // entries count for the current search only when its mark is this
  // search's open or closed mark. Kept together, a neighbour costs one
  // memory fetch.
  struct Node {
    float g = 0;
    int parent = -1;
    uint32_t mark = 0;
    int slot = 0;  // an open cell's place in the heap
  };
  // An open entry: f, h, the cell and its coordinates, from high bits to low.
  using Key = unsigned __int128;
  std::vector<Node> nodes_;
  std::vector<Key> heap_;
  uint32_t search_ = 0;
};

class PathAgent : public Behaviour {
 public:
  static constexpr float kNone = std::numeric_limits<float>::infinity();

  // Where to walk; setting a new one plans a new path. Infinite: nowhere.
  Vector3 destination{kNone, kNone, 0};
  float speed = 1;         // world units per second
  bool canMove = true;     // false: the agent plans but leaves its object alone
  bool isStopped = false;  // true: stands still on its path

  // What the agent is walking at now (zero while standing).
  const Vector3& desiredVelocity() const { return desiredVelocity_; }
  // The end of the current path has been reached (also when that end is the
  // nearest reachable point short of an unreachable destination).
  bool reachedEndOfPath() const { return reachedEnd_; }
  bool hasPath() const { return !path_.empty(); }
  const std::vector<Vector2>& path() const { return path_; }

  // Plans now from where the object stands.
  void SearchPath();

  void Update() override;

 private:
  std::vector<Vector2> path_;
  size_t next_ = 0;  // the waypoint being walked to
  Vector3 plannedFor_{kNone, kNone, 0};
  int plannedScan_ = -1;
  bool planned_ = false;
  Vector3 desiredVelocity_{0, 0, 0};
  bool reachedEnd_ = false;
};

}  // namespace nest
