// Grid path finding: paths over small drawn grids, rescans, and agents
// walking their objects through a loaded scene.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <queue>
#include <string>
#include <vector>

#include "physics_support.h"
#include "platform/log.h"
#include "platform/pathfinding.h"
#include "platform/physics.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {
// A layer index, not a mask: the graph's mask needs 1 << kObstacle.
constexpr int kObstacle = 9;

// A grid drawn as rows, top row first, one character per cell of size 1 from
// the origin: '#' an obstacle, 'o' a collider on another layer, 'S' the start,
// 'G' the goal, 'X' a start inside an obstacle.
struct Map {
  std::vector<std::string> rows;
  int w() const { return int(rows.front().size()); }
  int h() const { return int(rows.size()); }
  // Turns y over, since rows are listed from the top while y grows upwards: with five rows, y = 0
  // reads rows[4]. There is no range check, so callers must stay inside the map.
  char At(int x, int y) const { return rows[size_t(h() - 1 - y)][size_t(x)]; }
  // An 'o' counts as free, because its collider is on a layer the graph does not look at.
  bool Blocked(int x, int y) const { return At(x, y) == '#' || At(x, y) == 'X'; }
  // Gives the centre of the first matching cell, so column 2 of the second of five rows becomes
  // (2.5, 3.5). A missing character gives (-1, -1), which callers recognise by the negative x.
  Vector2 Find(char c) const {
    for (int y = 0; y < h(); ++y)
      for (int x = 0; x < w(); ++x)
        if (At(x, y) == c) return {float(x) + 0.5f, float(y) + 0.5f};
    return {-1, -1};
  }
};

// Builds the map as real colliders, one box for each marked cell, and a graph of the same size. It
// does not scan: several tests query straight away and rely on the graph to read the colliders by
// itself.
GridGraph& BuildField(const Map& m) {
  GameObject& ai = MakeObject("AI", {0, 0});
  auto& graph = ai.AddComponent<GridGraph>();
  graph.width = m.w();
  graph.height = m.h();
  graph.cellSize = 1;
  graph.obstacleLayerMask = 1 << kObstacle;
  for (int y = 0; y < m.h(); ++y)
    for (int x = 0; x < m.w(); ++x) {
      if (!m.Blocked(x, y) && m.At(x, y) != 'o') continue;
      GameObject& o = MakeObject("Rock", {float(x) + 0.5f, float(y) + 0.5f});
      // Layer 10 for an 'o': its bit is not in the mask 1 << 9, so the box exists in physics but
      // must not block.
      o.layer = m.At(x, y) == 'o' ? kObstacle + 1 : kObstacle;
      AddBox(o, {1, 1});
    }
  return graph;
}

// Every point of the path, grown by a hair, touches free cells only: no
// segment crosses an obstacle or squeezes between two at a corner.
void ExpectClear(const Map& m, const std::vector<Vector2>& path) {
  constexpr float kHair = 1e-3f;
  // Written as i + 1 < size because size() - 1 would wrap round to a huge number on an empty path.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    Vector2 a = path[i], b = path[i + 1];
    // 200 samples per unit of length, so neighbouring samples are at most 0.005 apart; the added 1
    // keeps a zero-length segment from dividing by zero.
    int steps = int(glm::length(b - a) * 200) + 1;
    for (int s = 0; s <= steps; ++s) {
      Vector2 p = a + (b - a) * (float(s) / float(steps));
      for (float dx : {-kHair, kHair})
        for (float dy : {-kHair, kHair}) {
          // Testing four points around each sample makes a path that runs exactly along a cell
          // edge or through a corner count as touching the cells on both sides.
          int x = int(std::floor(p.x + dx)), y = int(std::floor(p.y + dy));
          // Outside the map there is no cell to test, and At would read out of bounds.
          if (x < 0 || y < 0 || x >= m.w() || y >= m.h()) continue;
          // A failing ASSERT leaves only this helper; the calling test goes on.
          ASSERT_FALSE(m.Blocked(x, y)) << "segment " << i << " touches blocked cell (" << x << ", " << y << ")";
        }
    }
  }
}

float Length(const std::vector<Vector2>& path) {
  float l = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i) l += glm::length(path[i + 1] - path[i]);
  return l;
}

// One grid with the answer expected for it. The length bounds are inclusive and tell the right way
// from a wrong one: too short means the path cut through something, too long that it wandered.
struct GridCase {
  const char* name;
  Map map;
  // When false, the search must log one "no path to" line and stop at the nearest cell it can
  // reach.
  bool reachesGoal;
  Vector2 end;  // where the path must end
  int points;   // exact number of path points, or 0 for any
  float minLength, maxLength;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// GridCase. Failures then show the name and not the raw bytes.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
// Becomes part of the test's name, so the names in the table must be unique and hold only letters,
// digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<GridCase>& i) { return i.param.name; }

// The bounds come from geometry. The open field runs from (2.5, 3.5) to (7.5, 1.5), which is
// sqrt(25 + 4) = 5.385. The detour touches the wall's top corners at (4, 4) and (5, 4): 3.54 + 1 +
// 4.30 = 8.84, just above its minimum of 8.8. Slipping through the diagonal gap would take about
// 6.8, well below the 9.0 demanded there.
const GridCase kGrids[] = {
    {"OpenFieldIsOneStraightLine",
     {{"..........", "..S.......", "..........", ".......G..", ".........."}},
     true,
     {7.5f, 1.5f},
     2,
     5.38f,
     5.39f},
    {"OtherLayersDoNotBlock",
     {{"..........", ".S..o...G.", "....o.....", ".........."}},
     true,
     {8.5f, 2.5f},
     2,
     6.99f,
     7.01f},
    {"WallForcesADetourOverItsTop",
     {{"..........", "....#.....", "....#.....", ".S..#...G.", "....#....."}},
     true,
     {8.5f, 1.5f},
     0,
     8.8f,
     10.5f},
    // The wall's only opening is a corner where two obstacles touch; the path
    // must go round the far end instead of slipping through it.
    {"DiagonalGapIsNotCut",
     {{"..........", "...#......", "...#......", "....#.....", ".S..#..G..", "....#.....", "....#....."}},
     true,
     {7.5f, 2.5f},
     0,
     9.0f,
     14.0f},
    {"GoalInClosedBoxEndsAtNearestReachableCell",
     {{"..........", "......###.", "..S...#G#.", "......###.", ".........."}},
     false,
     {5.5f, 2.5f},
     0,
     3.0f,
     3.01f},
    {"StartInsideObstacleStepsOutFirst",
     {{"..........", "..###.....", "..#X#...G.", "..###.....", ".........."}},
     true,
     {8.5f, 2.5f},
     0,
     6.0f,
     9.0f},
};

class GridPaths : public ::testing::TestWithParam<GridCase> {};
}  // namespace

TEST_P(GridPaths, PathIsClearShortAndEndsWhereItShould) {
  const GridCase& c = GetParam();
  Game g;
  g.EmptyScene();
  GridGraph& graph = BuildField(c.map);
  Vector2 from = c.map.Find('S');
  // Maps without an 'S' start inside an obstacle, at the 'X'.
  if (from.x < 0) from = c.map.Find('X');
  Vector2 to = c.map.Find('G');
  // Empties the log, so that the count below belongs to this search.
  Debug::ClearLines();
  std::vector<Vector2> path = graph.FindPath(from, to);

  ASSERT_GE(path.size(), 2u);
  // The path begins at the exact point asked for, even when that lies in an obstacle.
  EXPECT_EQ(path.front(), from);
  EXPECT_NEAR(path.back().x, c.end.x, 1e-4f);
  EXPECT_NEAR(path.back().y, c.end.y, 1e-4f);
  if (c.points) {
    EXPECT_EQ(int(path.size()), c.points);
  }
  EXPECT_GE(Length(path), c.minLength);
  EXPECT_LE(Length(path), c.maxLength);
  // The stepping out of an obstacle is the only part allowed inside one.
  std::vector<Vector2> walked(path.begin() + (c.map.Find('X').x >= 0 ? 1 : 0), path.end());
  ExpectClear(c.map, walked);
  EXPECT_EQ(g.LogCount("no path to"), c.reachesGoal ? 0 : 1);

  // The same question gives the same answer.
  EXPECT_EQ(graph.FindPath(from, to), path);
}

INSTANTIATE_TEST_SUITE_P(Grids, GridPaths, ::testing::ValuesIn(kGrids), CaseName);

TEST(GridPaths, RawCellsNeverStepDiagonallyPastAnObstacle) {
  Game g;
  g.EmptyScene();
  // Obstacles touch corner to corner here. From (2, 1) to (3, 2), for example, both cells are
  // free, yet (3, 1) and (2, 2) beside the step are blocked, so the step is forbidden.
  Map m{{"........", ".#.#.#..", "..#.#.#.", ".#.#.#..", "S......G"}};
  GridGraph& graph = BuildField(m);
  bool reached = false;
  std::vector<GridCell> cells = graph.FindCells({0, 0}, {7, 2}, &reached);
  // An ASSERT, as the loop would prove little on the cells of a failed search.
  ASSERT_TRUE(reached);
  for (size_t i = 0; i + 1 < cells.size(); ++i) {
    GridCell a = cells[i], b = cells[i + 1];
    ASSERT_LE(std::abs(a.x - b.x), 1);
    ASSERT_LE(std::abs(a.y - b.y), 1);
    EXPECT_FALSE(m.Blocked(b.x, b.y));
    if (a.x != b.x && a.y != b.y) {
      // A diagonal step passes between two cells, (b.x, a.y) and (a.x, b.y); one blocked cell is
      // enough to forbid it.
      EXPECT_FALSE(m.Blocked(b.x, a.y) || m.Blocked(a.x, b.y)) << "cut at step " << i;
    }
  }
}

// Shortest costs over a drawn grid by plain Dijkstra with the same steps
// (eight neighbours, no corner cut), to hold the search's answers against.
std::vector<double> Costs(const Map& m, GridCell from) {
  auto free = [&](int x, int y) { return x >= 0 && y >= 0 && x < m.w() && y < m.h() && !m.Blocked(x, y); };
  // 1e9 marks a cell not reached. Cells are numbered y * width + x: on a map 32 wide, (3, 2) is
  // 67, and 67 % 32 and 67 / 32 give 3 and 2 back.
  std::vector<double> d(size_t(m.w() * m.h()), 1e9);
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
  d[size_t(from.y * m.w() + from.x)] = 0;
  q.push({0, from.y * m.w() + from.x});
  while (!q.empty()) {
    auto [c, i] = q.top();
    q.pop();
    // A cell is pushed again whenever its cost drops, so the queue may still hold older, dearer
    // entries; these are skipped.
    if (c > d[size_t(i)]) continue;
    int x = i % m.w(), y = i / m.w();
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        if ((!dx && !dy) || !free(x + dx, y + dy)) continue;
        // Same corner rule as the graph's: a diagonal needs both cells beside it free. Were the
        // rules to differ, the costs could not be compared.
        if (dx && dy && (!free(x + dx, y) || !free(x, y + dy))) continue;
        double nc = c + (dx && dy ? std::sqrt(2.0) : 1.0);
        size_t ni = size_t((y + dy) * m.w() + x + dx);
        if (nc < d[ni]) d[ni] = nc, q.push({nc, int(ni)});
      }
  }
  return d;
}

// Seeded mazes of several densities: every reachable goal comes back by a
// shortest way, and asking again after other searches (which reuse the
// same scratch) gives the very same cells.
TEST(GridPaths, SearchesAreShortestAndRepeatableOnSeededMazes) {
  uint32_t seed = 2024;
  auto rnd = [&seed](int n) {
    // A small generator of its own, since the standard library's distributions may differ between
    // implementations. Unsigned overflow wraps by definition, and the shift drops the low bits,
    // which repeat soonest in such a generator.
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int density : {0, 15, 30, 42}) {
    SCOPED_TRACE("density " + std::to_string(density));
    Game g;
    g.EmptyScene();
    Map m;
    for (int y = 0; y < 24; ++y) {
      std::string row;
      // Density is a percentage: 0 leaves the field open, 42 blocks about 42 cells in 100.
      for (int x = 0; x < 32; ++x) row += rnd(100) < density ? '#' : '.';
      m.rows.push_back(row);
    }
    GridGraph& graph = BuildField(m);
    struct Query {
      GridCell from, to;
      std::vector<GridCell> cells;
    };
    std::vector<Query> queries;
    while (queries.size() < 25) {
      // Braces evaluate from left to right, so the random numbers are drawn in a fixed order;
      // function arguments would not promise that.
      GridCell a{rnd(m.w()), rnd(m.h())}, b{rnd(m.w()), rnd(m.h())};
      if (!m.Blocked(a.x, a.y) && !m.Blocked(b.x, b.y)) queries.push_back({a, b, {}});
    }
    for (Query& q : queries) {
      bool reached = false;
      q.cells = graph.FindCells(q.from, q.to, &reached);
      double best = Costs(m, q.from)[size_t(q.to.y * m.w() + q.to.x)];
      // Any value between real costs and 1e9 would do: a way through all 768 cells costs less than
      // 1100.
      ASSERT_EQ(reached, best < 1e8);
      if (!reached) continue;
      double cost = 0;
      for (size_t i = 0; i + 1 < q.cells.size(); ++i)
        cost += q.cells[i].x != q.cells[i + 1].x && q.cells[i].y != q.cells[i + 1].y ? std::sqrt(2.0) : 1.0;
      EXPECT_NEAR(cost, best, 1e-3) << "from (" << q.from.x << ", " << q.from.y << ") to (" << q.to.x << ", " << q.to.y
                                    << ")";
    }
    // Runs only after all 25 searches, so each repeat follows different ones. Unreachable goals
    // are repeated as well, and must give the same cells again.
    for (const Query& q : queries) EXPECT_EQ(graph.FindCells(q.from, q.to), q.cells);
  }
}

TEST(GridPaths, NoFreeCellOrNoCellsNeverHangs) {
  Game g;
  g.EmptyScene();
  GridGraph& full = BuildField({{"###", "###"}});
  // With each cell blocked there is nowhere to step out to, so the answer is an empty path.
  EXPECT_TRUE(full.FindPath({0.5f, 0.5f}, {2.5f, 1.5f}).empty());
  auto& none = MakeObject("Empty", {0, 0}).AddComponent<GridGraph>();
  none.width = 0;
  std::vector<Vector2> straight = none.FindPath({0, 0}, {1, 1});
  // A graph without cells knows no obstacles and answers with the straight line, besides logging
  // that it has no cells.
  EXPECT_EQ(straight, (std::vector<Vector2>{{0, 0}, {1, 1}}));
  EXPECT_TRUE(g.LogContains("no cells"));
}

TEST(GridPaths, RescanAfterAnObstacleIsAddedChangesThePath) {
  Game g;
  g.EmptyScene();
  Map open{{"..........", "..........", ".S......G.", "..........", ".........."}};
  GridGraph& graph = BuildField(open);
  graph.Scan();
  ASSERT_EQ(graph.FindPath({1.5f, 2.5f}, {8.5f, 2.5f}).size(), 2u);

  GameObject& wall = MakeObject("Wall", {5, 2});
  wall.layer = kObstacle;
  // The box spans x from 4.5 to 5.5, so it covers half of columns 4 and 5; a partly covered cell
  // counts as blocked.
  AddBox(wall, {1, 4});  // cells (4..5, 0..3): the way round is over the top
  EXPECT_EQ(graph.FindPath({1.5f, 2.5f}, {8.5f, 2.5f}).size(), 2u) << "the grid changes on a scan only";
  graph.Scan();
  std::vector<Vector2> around = graph.FindPath({1.5f, 2.5f}, {8.5f, 2.5f});
  EXPECT_GT(around.size(), 2u);
  // The field as it should look after the second scan, drawn by hand to check the new path
  // against.
  Map walled{{"..........", "....##....", ".S..##..G.", "....##....", "....##...."}};
  ExpectClear(walled, around);
}

// ---------------------------------------------------------------- agents

namespace {
GameOptions FieldOptions() {
  GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/pathfinding";
  return o;
}

// The bounds are exclusive, so walking along the wall's face or touching its corner is allowed.
bool InWall(Vector3 p) { return p.x > -0.5f && p.x < 0.5f && p.y > -3.f && p.y < 2.f; }
}  // namespace

TEST(PathAgents, WalksAroundTheWallAtItsSpeedAndReportsTheEnd) {
  Game g(FieldOptions());
  g.LoadScene("Field");
  GameObject* chicken = g.Find("Chicken");
  ASSERT_NE(chicken, nullptr);
  auto* agent = chicken->GetComponent<PathAgent>();
  ASSERT_NE(agent, nullptr);

  Vector3 last = chicken->transform().position();
  float walked = 0;
  int frames = 0;
  bool facedLeft = false;
  // The limit of 1200 frames, 20 seconds at 60 frames a second, turns a stuck agent into a failure
  // instead of an endless loop.
  while (!agent->reachedEndOfPath() && frames < 60 * 20) {
    g.Frames(1);
    ++frames;
    Vector3 p = chicken->transform().position();
    ASSERT_FALSE(InWall(p)) << "frame " << frames << " at (" << p.x << ", " << p.y << ")";
    float step = glm::length(Vector2(p - last));
    // At 2 units a second one frame covers at most 2 / 60 = 0.033 units.
    EXPECT_LE(step, 2.f / 60 + 1e-4f) << "faster than its speed at frame " << frames;
    // Asked again after the frame, because on arrival the velocity drops to zero.
    if (!agent->reachedEndOfPath()) {
      EXPECT_NEAR(glm::length(agent->desiredVelocity()), 2.f, 1e-3f);
    }
    facedLeft |= agent->desiredVelocity().x < -0.01f;
    walked += step;
    last = p;
  }
  ASSERT_TRUE(agent->reachedEndOfPath());
  Vector3 p = chicken->transform().position();
  EXPECT_NEAR(p.x, 3, 1e-4f);
  EXPECT_NEAR(p.y, -0.5f, 1e-4f);
  EXPECT_FALSE(facedLeft);
  // Round the top of the wall: longer than straight across, and walked at
  // full speed all the way (one frame of slack at the end).
  EXPECT_GT(walked, 6.5f);
  // Time taken against distance over speed: 7 units at speed 2, for instance, should take 3.5 s or
  // 210 frames, give or take one.
  EXPECT_NEAR(float(frames) / 60, walked / 2, 1.f / 60 + 1e-3f);
  EXPECT_EQ(agent->desiredVelocity(), Vector3(0, 0, 0));
  g.Frames(30);
  EXPECT_EQ(chicken->transform().position(), p) << "an agent at its end stays there";
}

TEST(PathAgents, NewDestinationMidWalkTurnsBack) {
  Game g(FieldOptions());
  g.LoadScene("Field");
  GameObject* chicken = g.Find("Chicken");
  auto* agent = chicken->GetComponent<PathAgent>();
  g.Step(1);
  ASSERT_FALSE(agent->reachedEndOfPath());
  // Writing the field is enough; the agent picks up the change in the next frame without a further
  // call.
  agent->destination = {-4, -2.5f, 0};
  g.Frames(1);
  EXPECT_LT(agent->desiredVelocity().x, -0.01f) << "heads back at once";
  EXPECT_FALSE(agent->reachedEndOfPath());
  // Five seconds at speed 2 allow 10 units, ample after a single second of walking.
  g.Step(5);
  ASSERT_TRUE(agent->reachedEndOfPath());
  EXPECT_NEAR(chicken->transform().position().x, -4, 1e-4f);
  EXPECT_NEAR(chicken->transform().position().y, -2.5f, 1e-4f);
}

TEST(PathAgents, StoppedOrUnmovableAgentsStandStill) {
  Game g(FieldOptions());
  g.LoadScene("Field");
  GameObject* chicken = g.Find("Chicken");
  auto* agent = chicken->GetComponent<PathAgent>();
  Vector3 start = chicken->transform().position();

  // The two switches differ: without canMove the agent still plans and reports a velocity but
  // leaves its object alone, while isStopped brings the velocity to zero too.
  agent->canMove = false;
  g.Step(1);
  EXPECT_EQ(chicken->transform().position(), start);
  EXPECT_GT(glm::length(agent->desiredVelocity()), 1.f) << "still says where it would walk";

  agent->canMove = true;
  agent->isStopped = true;
  g.Step(1);
  EXPECT_EQ(chicken->transform().position(), start);
  EXPECT_EQ(agent->desiredVelocity(), Vector3(0, 0, 0));

  agent->isStopped = false;
  g.Step(1);
  EXPECT_NE(chicken->transform().position(), start);
}

TEST(PathAgents, RescanReplansAWalkingAgent) {
  Game g(FieldOptions());
  g.LoadScene("Field");
  GameObject* chicken = g.Find("Chicken");
  auto* agent = chicken->GetComponent<PathAgent>();
  g.Step(0.5f);
  // A copy, so that it can be compared with the agent's path after the replanning.
  std::vector<Vector2> before = agent->path();
  // A cap closes the gap above the wall: there is no way round any more, so
  // the chicken ends at the nearest cell on its own side.
  GameObject& cap = MakeObject("Cap", {0, 2.5f});
  cap.layer = kObstacle;
  AddBox(cap, {1, 1});
  g.Frames(1);
  EXPECT_EQ(agent->path(), before) << "nothing replans before the scan";
  g.Find("AI")->GetComponent<GridGraph>()->Scan();
  // The scan alone does not have to change the path; the agent replans in the frame that follows.
  g.Frames(1);
  EXPECT_NE(agent->path(), before);
  EXPECT_EQ(g.LogCount("no path to"), 1);
  g.Step(8);
  EXPECT_TRUE(agent->reachedEndOfPath());
  // -0.5 is the wall's left face.
  EXPECT_LT(chicken->transform().position().x, -0.5f) << "stays on its own side";
  EXPECT_EQ(g.LogCount("no path to"), 1) << "one line per plan, not per frame";
}

TEST(GridScan, CirclesTurnedBoxesAndTriggersBlockWhatTheyCover) {
  Game g;
  g.EmptyScene();
  GridGraph& graph = BuildField({{"........", "........", "........", "........", "........", "........"}});
  GameObject& disc = MakeObject("Disc", {1.5f, 1.5f});
  disc.layer = kObstacle;
  // The sides of the disc's own cell are 0.5 from its centre, within the radius, but the corners
  // are sqrt(0.5) = 0.7071 away, just out of reach.
  disc.AddComponent<CircleCollider2D>().radius =
      0.7f;  // its cell and the four beside it; it misses the diagonals by 0.007
  GameObject& turned = MakeObject("Turned", {5, 4});
  turned.layer = kObstacle;
  turned.transform().SetEulerAngles({0, 0, 45});
  // Turned by 45 degrees, its corners lie 0.6 * sqrt(2) = 0.85 from the centre, so it reaches into
  // columns 4 and 5 and rows 3 and 4 but no further.
  AddBox(turned, {1.2f, 1.2f});  // a diamond over the four cells round (5, 4)
  GameObject& sensor = MakeObject("Sensor", {6.5f, 0.5f});
  sensor.layer = kObstacle;
  AddBox(sensor, {1, 1}, true);
  graph.Scan();

  std::string drawn;
  // From the top row down, so that the text reads like the drawn maps.
  for (int y = graph.height - 1; y >= 0; --y) {
    for (int x = 0; x < graph.width; ++x) drawn += graph.IsWalkable({x, y}) ? '.' : '#';
    drawn += '\n';
  }
  EXPECT_EQ(drawn,
            "........\n"
            "....##..\n"
            "....##..\n"
            ".#......\n"
            "###.....\n"
            ".#......\n");
}
