#include "platform/pathfinding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace nest {

namespace {
constexpr float kSqrt2 = 1.41421356f;
constexpr int kMaxSide = 0x7fff;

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

// A collider's shape in world space: a convex polygon, a circle or a segment.
struct WorldShape {
  enum Kind { Polygon, Circle, Edge } kind = Polygon;
  std::vector<Vector2> pts;
  Vector2 centre{0, 0};
  float radius = 0;
  Vector2 min{0, 0}, max{0, 0};

  static float SegmentDistance(Vector2 p, Vector2 a, Vector2 b) {
    Vector2 ab = b - a;
    float l2 = glm::dot(ab, ab);
    float t = l2 > 0 ? std::clamp(glm::dot(p - a, ab) / l2, 0.f, 1.f) : 0.f;
    return glm::length(p - (a + ab * t));
  }
  bool Contains(Vector2 p) const {
    if (kind == Circle) return glm::length(p - centre) < radius;
    if (kind == Edge || pts.size() < 3) return false;
    // Convex, either winding (a mirrored object flips it).
    int sign = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      Vector2 a = pts[i], b = pts[(i + 1) % pts.size()];
      float cr = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      int s = cr > 0 ? 1 : cr < 0 ? -1 : 0;
      if (s == 0) return false;
      if (sign == 0) sign = s;
      if (s != sign) return false;
    }
    return true;
  }
  float DistanceTo(Vector2 p) const {
    if (kind == Circle) return std::max(glm::length(p - centre) - radius, 0.f);
    if (Contains(p)) return 0;
    float d = std::numeric_limits<float>::infinity();
    size_t n = kind == Edge ? pts.size() - 1 : pts.size();
    for (size_t i = 0; i < n; ++i) d = std::min(d, SegmentDistance(p, pts[i], pts[(i + 1) % pts.size()]));
    return d;
  }
};

void AddWorldShapes(const Collider2D& c, std::vector<WorldShape>& out) {
  std::vector<Collider2D::LocalShape> local;
  c.BuildShapes(local);
  const Transform& t = c.transform();
  Vector3 sc = t.lossyScale();
  float rs = std::max(std::abs(sc.x), std::abs(sc.y));
  auto world = [&](Vector2 p) {
    Vector3 w = t.TransformPoint({p.x + c.offset->x, p.y + c.offset->y, 0});
    return Vector2(w.x, w.y);
  };
  for (const auto& ls : local) {
    WorldShape w;
    if (ls.kind == Collider2D::LocalShape::Circle) {
      w.kind = WorldShape::Circle;
      w.centre = world(ls.center);
      w.radius = ls.radius * rs;
      w.min = w.centre - Vector2(w.radius);
      w.max = w.centre + Vector2(w.radius);
    } else {
      w.kind = ls.kind == Collider2D::LocalShape::Edge ? WorldShape::Edge : WorldShape::Polygon;
      for (Vector2 p : ls.points) w.pts.push_back(world(p));
      if (w.pts.empty()) continue;
      w.min = w.max = w.pts.front();
      for (Vector2 p : w.pts) w.min = glm::min(w.min, p), w.max = glm::max(w.max, p);
    }
    out.push_back(std::move(w));
  }
}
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
  // A search packs a cell's coordinates in sixteen bits each.
  if (width > kMaxSide || height > kMaxSide) {
    Debug::LogWarning("GridGraph \"" + name() + "\": " + std::to_string(width) + " x " + std::to_string(height) +
                      " cells is too many; keeping " + std::to_string(kMaxSide) + " a side");
    width = std::min(width, kMaxSide);
    height = std::min(height, kMaxSide);
  }
  size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
  blocked_.assign(n, 0);
  paddedW_ = std::max(width, 0) + 2;
  size_t padded = size_t(paddedW_) * size_t(std::max(height, 0) + 2);
  walk_.assign(padded, 0);
  for (int y = 0; y < height; ++y) std::fill_n(walk_.begin() + Padded(0, y), width, uint8_t(1));
  nodes_.assign(padded, Node{});
  search_ = 0;
  scannedW_ = width;
  scannedH_ = height;
  ++scans_;
  if (n == 0 || obstacleLayerMask == 0) {
    FindMoves();
    return;
  }

  // The obstacles' shapes are taken once and tested cell by cell here:
  // a physics query per cell brings the whole world up to date each time,
  // which costs a farm-sized rescan a hundred milliseconds.
  Physics2D::SyncTransforms();
  std::vector<WorldShape> shapes;
  std::vector<Scene*> scenes = SceneManager::LoadedScenes();
  Scene* kept = &SceneManager::DontDestroyScene();
  if (std::find(scenes.begin(), scenes.end(), kept) == scenes.end()) scenes.push_back(kept);
  for (Scene* sc : scenes)
    for (GameObject* root : sc->GetRootGameObjects())
      for (Collider2D* c : root->GetComponentsInChildren<Collider2D>()) {
        // Triggers are not solid: a chicken walks through a facility's sensor.
        if (!c->isActiveAndEnabled() || c->isTrigger) continue;
        int layer = c->gameObject().layer;
        if (layer < 0 || layer > 31 || !(obstacleLayerMask & (1 << layer))) continue;
        AddWorldShapes(*c, shapes);
      }

  // A cell is blocked when an obstacle overlaps the disc inscribed in it or
  // any of its corners, both pulled in a little so that a collider which
  // only touches a cell's edge leaves it free.
  float r = cellSize * 0.45f, in = cellSize * 0.45f;
  for (const WorldShape& sh : shapes) {
    GridCell lo = CellAt(sh.min), hi = CellAt(sh.max);
    for (int y = lo.y; y <= hi.y; ++y)
      for (int x = lo.x; x <= hi.x; ++x) {
        uint8_t& b = blocked_[size_t(Index({x, y}))];
        if (b) continue;
        Vector2 c = CellCentre({x, y});
        bool hit = sh.DistanceTo(c) <= r;
        for (int k = 0; k < 4 && !hit; ++k) hit = sh.Contains({c.x + (k & 1 ? in : -in), c.y + (k & 2 ? in : -in)});
        b = hit ? 1 : 0;
        walk_[size_t(Padded(x, y))] = hit ? 0 : 1;
      }
  }
  FindMoves();
}

void GridGraph::FindMoves() {
  moves_.assign(walk_.size(), 0);
  int off[8];
  for (int k = 0; k < 8; ++k) off[k] = kDy[k] * paddedW_ + kDx[k];
  const uint8_t* w = walk_.data();
  for (int y = 0; y < height; ++y)
    for (int i = Padded(0, y), end = i + width; i < end; ++i) {
      if (!w[i]) continue;
      unsigned e = w[i + off[0]], wst = w[i + off[1]], n = w[i + off[2]], s = w[i + off[3]];
      // No corner cutting: a diagonal step needs both orthogonal cells free.
      unsigned m = e | wst << 1 | n << 2 | s << 3 | (e & n & w[i + off[4]]) << 4 | (e & s & w[i + off[5]]) << 5 |
                   (wst & n & w[i + off[6]]) << 6 | (wst & s & w[i + off[7]]) << 7;
      moves_[size_t(i)] = uint8_t(m);
    }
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
      if (!Free(p.x + sx, p.y) || !Free(p.x, p.y + sy)) return false;
      p.x += sx, p.y += sy, ++ix, ++iy;
    } else if (decide < 0) {
      p.x += sx, ++ix;
    } else {
      p.y += sy, ++iy;
    }
    // Every cell stepped to lies between the two ends, so inside the grid.
    if (!Free(p.x, p.y)) return false;
  }
  return true;
}

std::vector<GridCell> GridGraph::FindCells(GridCell from, GridCell to, bool* reachedGoal) {
  if (reachedGoal) *reachedGoal = false;
  if (!EnsureScanned()) return {};
  from = NearestFree(from);
  if (from.x < 0) return {};
  if (++search_ > 0x7fffffffu) {  // the marks would wrap: forget every old search
    std::fill(nodes_.begin(), nodes_.end(), Node{});
    search_ = 1;
  }
  const uint32_t open = search_ * 2, closed = open + 1;
  const int pw = paddedW_;
  // Entries order by f, then h, then cell (row by row, as the padding keeps
  // it), which fixes the order cells are taken in and so the path among
  // equal ones: non-negative floats order as their bits do, so one integer
  // holds all three and a comparison is a single one.
  auto bits = [](float v) { return Key(std::bit_cast<uint32_t>(v)); };
  // A four-way heap: half the depth of a binary one, and the four children
  // of a slot sit side by side. Slots past the last entry hold the greatest
  // key, so every slot has four children to compare without a bounds check.
  // Each open cell has one entry, whose slot it remembers, so a cheaper way
  // to a cell lowers its entry in place instead of adding a stale one.
  constexpr Key kEmpty = ~Key(0);
  size_t count = 0;
  heap_.assign(5, kEmpty);
  Node* node = nodes_.data();
  auto cellOf = [](Key k) { return int(uint32_t(k >> 32)); };
  auto rise = [&](size_t i, Key k) {
    Key* hp = heap_.data();
    while (i > 0) {
      size_t up = (i - 1) / 4;
      if (hp[up] <= k) break;
      hp[i] = hp[up];
      node[cellOf(hp[i])].slot = int(i);
      i = up;
    }
    hp[i] = k;
    node[cellOf(k)].slot = int(i);
  };
  // The lowest bits carry the cell's coordinates, which follow from the cell
  // and so never decide an order.
  auto key = [&](float f, float h, int idx, int x, int y) {
    return bits(f) << 96 | bits(h) << 64 | Key(uint32_t(idx)) << 32 | Key(uint32_t(x) << 16 | uint32_t(y));
  };
  auto push = [&](Key k) {
    size_t i = count++;
    if (heap_.size() < count + 4) heap_.resize(count + 4, kEmpty);
    rise(i, k);
  };
  // Takes the least entry: the hole it leaves sinks to a leaf along the
  // least children, chosen without a jump, and the last entry rises back
  // from there.
  auto pop = [&]() {
    Key* hp = heap_.data();
    size_t n = --count, i = 0;
    Key top = hp[0], last = hp[n];
    hp[n] = kEmpty;
    if (n == 0) return top;
    for (size_t c = 1; c < n; c = 4 * i + 1) {
      size_t a = hp[c + 1] < hp[c] ? c + 1 : c;
      size_t b = hp[c + 3] < hp[c + 2] ? c + 3 : c + 2;
      size_t m = hp[b] < hp[a] ? b : a;
      hp[i] = hp[m];
      node[cellOf(hp[i])].slot = int(i);
      i = m;
    }
    rise(i, last);
    return top;
  };
  // Neighbour offsets in the padded grid, in the fixed neighbour order.
  int off[8];
  for (int k = 0; k < 8; ++k) off[k] = kDy[k] * pw + kDx[k];
  const uint8_t* moves = moves_.data();

  int start = Padded(from.x, from.y), goal = InBounds(to) ? Padded(to.x, to.y) : -1;
  node[start].mark = open;
  node[start].g = 0;
  node[start].parent = -1;
  float startH = Octile(from, to);
  push(key(startH, startH, start, from.x, from.y));
  // The nearest cell to the goal seen so far, in case the goal is never met.
  int nearest = start;
  float nearestH = startH, nearestG = 0;
  int found = -1;
  while (count > 0) {
    Key cur = pop();
    int ci = cellOf(cur);
    Node& cn = node[ci];
    cn.mark = closed;
    if (ci == goal) {
      found = ci;
      break;
    }
    float curH = std::bit_cast<float>(uint32_t(cur >> 64));
    float cg = cn.g;
    if (curH < nearestH || (curH == nearestH && cg < nearestG)) nearest = ci, nearestH = curH, nearestG = cg;
    int cx = int(uint32_t(cur) >> 16), cy = int(uint32_t(cur) & 0xffff);
    // The steps open from this cell, lowest bit first: the fixed order.
    for (unsigned m = moves[ci]; m; m &= m - 1) {
      int k = std::countr_zero(m);
      int ni = ci + off[k];
      Node& nn = node[ni];
      if (nn.mark == closed) continue;
      float ng = cg + (k >= 4 ? kSqrt2 : 1.f);
      bool seen = nn.mark == open;
      if (!seen || ng < nn.g) {
        nn.mark = open;
        nn.g = ng;
        nn.parent = ci;
        int nx = cx + kDx[k], ny = cy + kDy[k];
        float h = Octile({nx, ny}, to);
        if (seen)
          rise(size_t(nn.slot), key(ng + h, h, ni, nx, ny));
        else
          push(key(ng + h, h, ni, nx, ny));
      }
    }
  }
  if (reachedGoal) *reachedGoal = found >= 0;
  std::vector<GridCell> cells;
  for (int i = found >= 0 ? found : nearest; i >= 0; i = node[i].parent) cells.push_back({i % pw - 1, i / pw - 1});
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
    if (pts.size() > 1 && corners.size() > 1) {
      // Sight was taken between cell centres; the real goal lies up to half
      // a cell off its centre, and the leg there may clip a blocked corner.
      // Then the walk ends through the goal cell's centre.
      if (SegmentClear(pts[pts.size() - 2], to))
        pts.back() = to;
      else
        pts.push_back(to);
    } else {
      pts.push_back(to);
    }
  }
  // The same for the first leg, which leaves from where the walker stands.
  if (cells.front() == a && pts.size() > 2 && !SegmentClear(pts[0], pts[1])) pts.insert(pts.begin() + 1, CellCentre(a));
  return pts;
}

bool GridGraph::SegmentClear(Vector2 from, Vector2 to) const {
  if (!(cellSize > 0)) return false;
  float x0 = (from.x - origin.x) / cellSize, y0 = (from.y - origin.y) / cellSize;
  float x1 = (to.x - origin.x) / cellSize, y1 = (to.y - origin.y) / cellSize;
  GridCell c{int(std::floor(x0)), int(std::floor(y0))};
  if (!IsWalkable(c)) return false;
  float dx = x1 - x0, dy = y1 - y0;
  int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float stepX = dx != 0 ? 1 / std::abs(dx) : kInf, stepY = dy != 0 ? 1 / std::abs(dy) : kInf;
  // The segment's parameter (0..1) at its next vertical and horizontal border.
  float tx = dx > 0 ? (float(c.x) + 1 - x0) * stepX : dx < 0 ? (x0 - float(c.x)) * stepX : kInf;
  float ty = dy > 0 ? (float(c.y) + 1 - y0) * stepY : dy < 0 ? (y0 - float(c.y)) * stepY : kInf;
  // Borders at the very end are not crossed: a goal on a cell's edge
  // belongs to the cell the segment arrives from.
  constexpr float kEps = 1e-5f;
  while (std::min(tx, ty) < 1 - kEps) {
    if (std::abs(tx - ty) < kEps) {
      // Straight through a corner: both cells beside it must be free.
      if (!IsWalkable({c.x + sx, c.y}) || !IsWalkable({c.x, c.y + sy})) return false;
      c.x += sx, c.y += sy, tx += stepX, ty += stepY;
    } else if (tx < ty) {
      c.x += sx, tx += stepX;
    } else {
      c.y += sy, ty += stepY;
    }
    if (!IsWalkable(c)) return false;
  }
  return true;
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
