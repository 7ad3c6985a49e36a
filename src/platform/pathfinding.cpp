#include "platform/pathfinding.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <string>

#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/time.h"

namespace nest {

namespace {
constexpr float kSqrt2 = 1.41421356f;

struct Graphs {
  std::vector<Ref<GridGraph>> live;
};

float Octile(GridCell a, GridCell b) {
  float dx = float(std::abs(a.x - b.x)), dy = float(std::abs(a.y - b.y));
  return dx + dy + (kSqrt2 - 2) * std::min(dx, dy);
}

std::string Str(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", double(v));
  return buf;
}

// Fixed neighbour order: orthogonal first, so equal paths come out the same
// on every run.
constexpr int kDx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int kDy[8] = {0, 0, 1, -1, 1, -1, 1, -1};
}  // namespace

// ---------------------------------------------------------------- GridGraph

GridGraph* GridGraph::Active() {
  auto& live = BootState<Graphs>().live;
  std::erase_if(live, [](const Ref<GridGraph>& r) { return !r; });
  return live.empty() ? nullptr : live.front().get();
}

void GridGraph::Awake() { BootState<Graphs>().live.emplace_back(this); }

void GridGraph::OnDestroy() {
  std::erase_if(BootState<Graphs>().live, [this](const Ref<GridGraph>& r) { return !r || r.get() == this; });
}

GridCell GridGraph::CellAt(Vector2 p) const {
  float size = cellSize > 0 ? cellSize : 1;
  auto clampi = [](float v, int n) { return int(std::clamp(std::floor(v), 0.f, float(std::max(n - 1, 0)))); };
  return {clampi((p.x - origin.x) / size, width), clampi((p.y - origin.y) / size, height)};
}

Vector2 GridGraph::CellCentre(GridCell c) const {
  return {origin.x + (float(c.x) + 0.5f) * cellSize, origin.y + (float(c.y) + 0.5f) * cellSize};
}

void GridGraph::Scan() {
  if (width <= 0 || height <= 0 || !(cellSize > 0)) {
    Debug::LogWarning("GridGraph \"" + name() + "\": no cells to scan (width " + std::to_string(width) + ", height " +
                      std::to_string(height) + ", cell size " + Str(cellSize) + ")");
    width = std::max(width, 0);
    height = std::max(height, 0);
  }
  size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  blocked_.assign(n, 0);
  g_.assign(n, 0);
  parent_.assign(n, -1);
  stamp_.assign(n, 0);
  closed_.assign(n, 0);
  search_ = 0;
  scannedW_ = width;
  scannedH_ = height;
  ++scans_;
  if (n == 0 || obstacleLayerMask == 0) return;

  // Triggers are not solid: a chicken walks through a facility's sensor.
  bool hitTriggers = Physics2D::queriesHitTriggers;
  Physics2D::queriesHitTriggers = false;
  Physics2D::SyncTransforms();
  // A cell is blocked when an obstacle overlaps the disc inscribed in it or
  // any of its corners (pulled in a little, so a collider that only touches
  // a cell's edge leaves it free). The physics layer offers point and circle
  // queries, not box ones.
  // Box2D pads polygons by a skin of 1 cm, so the probes keep clear of the
  // cell's edges by more than that.
  float r = cellSize * 0.45f, in = cellSize * 0.45f;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Vector2 c = CellCentre({x, y});
      bool hit = Physics2D::OverlapCircle(c, r, obstacleLayerMask) != nullptr;
      for (int k = 0; k < 4 && !hit; ++k) {
        Vector2 corner{c.x + (k & 1 ? in : -in), c.y + (k & 2 ? in : -in)};
        hit = Physics2D::OverlapPoint(corner, obstacleLayerMask) != nullptr;
      }
      blocked_[size_t(Index({x, y}))] = hit ? 1 : 0;
    }
  Physics2D::queriesHitTriggers = hitTriggers;
}

bool GridGraph::EnsureScanned() {
  if (scannedW_ != width || scannedH_ != height) Scan();
  return width > 0 && height > 0;
}

GridCell GridGraph::NearestFree(GridCell c) const {
  if (IsWalkable(c)) return c;
  // Square rings outwards; a ring can hold a cell farther than the next
  // ring's nearest, so keep going while a nearer one is still possible.
  int best = -1;
  long bestD = 0;
  int reach = std::max(width, height);
  for (int r = 1; r <= reach; ++r) {
    if (best >= 0 && long(r) * r >= bestD) break;
    for (int y = c.y - r; y <= c.y + r; ++y)
      for (int x = c.x - r; x <= c.x + r; ++x) {
        if (std::max(std::abs(x - c.x), std::abs(y - c.y)) != r || !IsWalkable({x, y})) continue;
        long d = long(x - c.x) * (x - c.x) + long(y - c.y) * (y - c.y);
        int idx = Index({x, y});
        if (best < 0 || d < bestD || (d == bestD && idx < best)) best = idx, bestD = d;
      }
  }
  return best < 0 ? GridCell{-1, -1} : GridCell{best % width, best / width};
}

bool GridGraph::LineOfSight(GridCell a, GridCell b) const {
  if (!IsWalkable(a) || !IsWalkable(b)) return false;
  int nx = std::abs(b.x - a.x), ny = std::abs(b.y - a.y);
  int sx = b.x > a.x ? 1 : -1, sy = b.y > a.y ? 1 : -1;
  GridCell p = a;
  for (int ix = 0, iy = 0; ix < nx || iy < ny;) {
    // Which cell border the segment crosses next, compared exactly.
    long decide = long(1 + 2 * ix) * ny - long(1 + 2 * iy) * nx;
    if (decide == 0) {
      // Straight through a corner: both cells beside it must be free.
      if (!IsWalkable({p.x + sx, p.y}) || !IsWalkable({p.x, p.y + sy})) return false;
      p.x += sx, p.y += sy, ++ix, ++iy;
    } else if (decide < 0) {
      p.x += sx, ++ix;
    } else {
      p.y += sy, ++iy;
    }
    if (!IsWalkable(p)) return false;
  }
  return true;
}

std::vector<GridCell> GridGraph::FindCells(GridCell from, GridCell to, bool* reachedGoal) {
  if (reachedGoal) *reachedGoal = false;
  if (!EnsureScanned()) return {};
  from = NearestFree(from);
  if (from.x < 0) return {};
  if (++search_ == 0) {  // the stamp wrapped: forget every old search
    std::fill(stamp_.begin(), stamp_.end(), 0);
    search_ = 1;
  }
  struct Open {
    float f, h;
    int idx;
    bool operator>(const Open& o) const {
      if (f != o.f) return f > o.f;
      if (h != o.h) return h > o.h;
      return idx > o.idx;
    }
  };
  std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
  auto touch = [&](int i) {
    if (stamp_[size_t(i)] != search_) {
      stamp_[size_t(i)] = search_;
      g_[size_t(i)] = std::numeric_limits<float>::infinity();
      parent_[size_t(i)] = -1;
      closed_[size_t(i)] = 0;
    }
  };
  int start = Index(from), goal = InBounds(to) ? Index(to) : -1;
  touch(start);
  g_[size_t(start)] = 0;
  open.push({Octile(from, to), Octile(from, to), start});
  // The nearest cell to the goal seen so far, in case the goal is never met.
  int nearest = start;
  float nearestH = Octile(from, to), nearestG = 0;
  int found = -1;
  while (!open.empty()) {
    Open cur = open.top();
    open.pop();
    size_t ci = size_t(cur.idx);
    if (closed_[ci]) continue;
    closed_[ci] = 1;
    if (cur.idx == goal) {
      found = cur.idx;
      break;
    }
    if (cur.h < nearestH || (cur.h == nearestH && g_[ci] < nearestG)) {
      nearest = cur.idx, nearestH = cur.h, nearestG = g_[ci];
    }
    GridCell c{cur.idx % width, cur.idx / width};
    for (int k = 0; k < 8; ++k) {
      GridCell nb{c.x + kDx[k], c.y + kDy[k]};
      if (!IsWalkable(nb)) continue;
      // No corner cutting: a diagonal step needs both orthogonal cells free.
      if (k >= 4 && (!IsWalkable({c.x + kDx[k], c.y}) || !IsWalkable({c.x, c.y + kDy[k]}))) continue;
      int ni = Index(nb);
      touch(ni);
      if (closed_[size_t(ni)]) continue;
      float ng = g_[ci] + (k >= 4 ? kSqrt2 : 1.f);
      if (ng < g_[size_t(ni)]) {
        g_[size_t(ni)] = ng;
        parent_[size_t(ni)] = cur.idx;
        float h = Octile(nb, to);
        open.push({ng + h, h, ni});
      }
    }
  }
  if (reachedGoal) *reachedGoal = found >= 0;
  std::vector<GridCell> cells;
  for (int i = found >= 0 ? found : nearest; i >= 0; i = parent_[size_t(i)]) cells.push_back({i % width, i / width});
  std::reverse(cells.begin(), cells.end());
  return cells;
}

std::vector<Vector2> GridGraph::FindPath(Vector2 from, Vector2 to) {
  if (!EnsureScanned()) {
    Debug::LogWarning("GridGraph \"" + name() + "\": no cells; walking straight");
    return {from, to};
  }
  GridCell a = CellAt(from), b = CellAt(to);
  bool reached = false;
  std::vector<GridCell> cells = FindCells(a, b, &reached);
  if (cells.empty()) {
    Debug::LogWarning("GridGraph \"" + name() + "\": no free cell; staying put");
    return {};
  }
  GridCell end = cells.back();
  bool inside = CellAt(to) == b && to.x >= origin.x && to.y >= origin.y && to.x < origin.x + float(width) * cellSize &&
                to.y < origin.y + float(height) * cellSize;
  if (!reached || !inside) {
    Vector2 e = CellCentre(end);
    Debug::Log("GridGraph \"" + name() + "\": no path to (" + Str(to.x) + ", " + Str(to.y) +
               "); going to the nearest reachable point (" + Str(e.x) + ", " + Str(e.y) + ")");
  }

  // Line of sight: from each corner, go straight to the farthest cell still
  // in sight before turning.
  std::vector<GridCell> corners{cells.front()};
  for (size_t i = 0; i + 1 < cells.size();) {
    size_t j = i + 1;
    while (j + 1 < cells.size() && LineOfSight(cells[i], cells[j + 1])) ++j;
    corners.push_back(cells[j]);
    i = j;
  }

  std::vector<Vector2> pts{from};
  // A start stepped out of a blocked cell walks to the free cell's centre
  // first; otherwise it leaves from where it stands.
  if (!(cells.front() == a)) pts.push_back(CellCentre(cells.front()));
  for (size_t i = 1; i < corners.size(); ++i) pts.push_back(CellCentre(corners[i]));
  if (reached && inside) {
    if (pts.size() > 1 && corners.size() > 1)
      pts.back() = to;
    else
      pts.push_back(to);
  }
  return pts;
}

NEST_COMPONENT(GridGraph, Behaviour) {
  t.Field("origin", &GridGraph::origin);
  t.Field("cellSize", &GridGraph::cellSize);
  t.Field("width", &GridGraph::width);
  t.Field("height", &GridGraph::height);
  t.Field("obstacleLayerMask", &GridGraph::obstacleLayerMask);
  t.Op("Scan", &GridGraph::Scan);
}

// ---------------------------------------------------------------- PathAgent

void PathAgent::SearchPath() {
  planned_ = true;
  plannedFor_ = destination;
  path_.clear();
  next_ = 0;
  reachedEnd_ = false;
  if (!std::isfinite(destination.x) || !std::isfinite(destination.y)) return;
  Vector3 p = transform().position();
  GridGraph* g = GridGraph::Active();
  if (!g) {
    Debug::LogWarning("PathAgent \"" + name() + "\": no path-finding graph; walking straight");
    path_ = {Vector2(p), Vector2(destination)};
    plannedScan_ = -1;
  } else {
    path_ = g->FindPath(Vector2(p), Vector2(destination));
    plannedScan_ = g->scanCount();
  }
  next_ = path_.empty() ? 0 : 1;
  reachedEnd_ = !path_.empty() && next_ >= path_.size();
}

void PathAgent::Update() {
  GridGraph* g = GridGraph::Active();
  bool stale = !planned_ || destination != plannedFor_ || (g && g->scanCount() != plannedScan_);
  if (stale && std::isfinite(destination.x) && std::isfinite(destination.y)) SearchPath();
  desiredVelocity_ = {0, 0, 0};
  if (path_.empty() || next_ >= path_.size()) {
    if (!path_.empty()) reachedEnd_ = true;
    return;
  }
  if (isStopped) return;
  Vector3 p3 = transform().position();
  Vector2 p(p3);
  Vector2 dir = path_[next_] - p;
  float len = glm::length(dir);
  if (len > 0) desiredVelocity_ = Vector3(dir / len * speed, 0);
  if (!canMove) return;
  float left = std::max(speed, 0.f) * Time::deltaTime;
  while (left > 0 && next_ < path_.size()) {
    Vector2 d = path_[next_] - p;
    float l = glm::length(d);
    if (l <= left) {
      p = path_[next_++];
      left -= l;
    } else {
      p += d / l * left;
      left = 0;
    }
  }
  transform().SetPosition({p.x, p.y, p3.z});
  if (next_ >= path_.size()) {
    reachedEnd_ = true;
    desiredVelocity_ = {0, 0, 0};
  }
}

NEST_COMPONENT(PathAgent, Behaviour) {
  t.Field("destination", &PathAgent::destination);
  t.Field("speed", &PathAgent::speed);
  t.Field("canMove", &PathAgent::canMove);
  t.Field("isStopped", &PathAgent::isStopped);
  t.Op("SearchPath", &PathAgent::SearchPath);
}

}  // namespace nest
