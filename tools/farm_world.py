"""The farm's ground, as objects for the "Build" scene: the path-finding
graph "AI", the ground and its obstacles ("Ground", "Obstacles"), the
facilities on the ground ("Facilities", one child per facility named as it,
its children the variants in order), the target points ("Targets") and the
chickens ("Chickens", which carries the roaming controller).
tools/make_build_scene.py puts these beside the interface.

SITES gives each facility's place on the ground in world units (camera
orthographic size CAMERA_SIZE, centred on the origin), so the interface can
put a facility's buttons over it.

Run as a script, it writes the chickens' and facilities' animation
controllers (assets/animations/Farm/) from the same layout:
    python3 tools/farm_world.py --write-controllers
"""

import json
import os
import sys

CAMERA_SIZE = 5
FACILITIES = ["SwimmingPool", "Trampoline", "Seesaw", "Treadmill", "Slide"]
SITES = {
    "SwimmingPool": (-1.6, 1.6),
    "Trampoline": (1.6, 1.6),
    "Seesaw": (-1.6, -0.6),
    "Treadmill": (1.6, -0.6),
    "Slide": (0.0, -2.6),
}

# Paths the interface's components refer to.
FACILITIES_PATH = "/Facilities"
CHICKENS_PATH = "/Chickens"
TARGETS_PATH = "/Targets"
GRAPH_NAME = "AI"

# The walkable grid: cells of GRID_CELL world units from GRID_ORIGIN (the
# lower-left corner), blocked by colliders on the "Obstacle" layer.
OBSTACLE_LAYER = "Obstacle"
OBSTACLE_MASK = 1 << 10  # config/layers.json: 10 is "Obstacle"
GRID_ORIGIN = (-2.75, -4.25)
GRID_CELL = 0.25
GRID_SIZE = (22, 32)

# A facility's picture is drawn at this scale (SVG pixels / 100 per unit).
ART_SCALE = 0.55
# Picture sizes in SVG pixels: variant 0, variant 1.
ART_SIZE = {
    "SwimmingPool": [(300, 220), (300, 220)],
    "Trampoline": [(280, 200), (280, 220)],
    "Seesaw": [(300, 160), (300, 160)],
    "Treadmill": [(300, 180), (300, 200)],
    "Slide": [(280, 240), (280, 260)],
}
# The play trigger of each variant.
TRIGGERS = {
    "SwimmingPool": ["SwimmingPool", "SwimmingPool"],
    "Trampoline": ["Trampoline1", "Trampoline2"],
    "Seesaw": ["Seesaw", "Seesaw"],
    "Treadmill": ["Treadmill1", "Treadmill2"],
    "Slide": ["Slide", "Slide"],
}

# Plain walking spots, clear of every facility and obstacle (KEEP_OUT
# included), so a chicken standing there is seen whole.
WALK_SPOTS = [(0.0, 2.3), (-2.2, 0.3), (2.2, 0.3), (0.0, 0.4), (-0.75, -3.85), (0.75, -3.85)]
# Where the chickens stand when the farm opens.
CHICKEN_STARTS = [(-0.8, 0.3), (0.0, -1.6), (0.8, 0.3)]
CHICKEN_SPEED = 0.8
LOOKS = 3

# Obstacles on the ground: name, picture, place, picture scale, collider size.
OBSTACLES = [
    ("House", "Sprites/Farm/house", (-1.95, 3.15), 0.4, (1.0, 0.7)),
    ("FeedBowl", "Sprites/Farm/feed_bowl", (1.9, 3.05), 0.6, (0.75, 0.4)),
    ("Bush", "Sprites/Farm/bush", (0.0, 1.75), 0.5, (0.5, 0.35)),
    ("Rock", "Sprites/Farm/rock", (0.0, -0.5), 0.5, (0.45, 0.3)),
]

# Ground the chickens keep off because the interface lies over it: a chicken
# draws up to 0.51 above its position and 0.31 to either side, so these
# reach that far beyond the countdown banner along the top and the feeding
# and fold buttons in the lower corners. Name, centre, size; no picture.
KEEP_OUT = [
    ("UnderCountdown", (0.0, 3.15), (5.5, 1.2)),
    ("UnderFeedButton", (-1.93, -3.65), (1.65, 1.2)),
    ("UnderFoldButton", (2.05, -3.73), (1.4, 1.05)),
]

# Draw order on the "Default" layer.
ORDER_FACILITY = 10
ORDER_CHICKEN = 20
ORDER_FIGURE = 40


def footprint(name, variant=0):
    """The facility's collider size in world units: the lower, solid part of
    its picture."""
    w, h = ART_SIZE[name][variant]
    return (round(w / 100 * ART_SCALE * 0.85, 3), round(h / 100 * ART_SCALE * 0.7, 3))


def target_point(name):
    """A facility's target point, where a chicken walks to before it plays:
    on the ground beside it, on the side of the middle path (the slide's
    ladder side), low enough that a chicken standing there is clear of the
    site's build button and of its name below it, while the site is not
    built yet."""
    x, y = SITES[name]
    w = max(footprint(name, v)[0] for v in range(2))
    side = 1 if x < 0 else -1
    return (round(x + side * (w / 2 + 0.3), 3), round(y - 0.35, 3))


def _sprite(name, picture, order, position=(0, 0), scale=None, active=True):
    node = {"name": name, "position": [position[0], position[1], 0],
            "components": [{"type": "SpriteRenderer", "sprite": picture, "sortingOrder": order}]}
    if scale is not None:
        node["scale"] = [scale, scale, 1]
    if not active:
        node["active"] = False
    return node


def chicken_figure(name, look, order, scale, position=(0, 0), active=True, lid=False):
    """A chicken built of parts so one animation serves every look: the back
    wing "wing (1)", "body", the front "wing" and "head" (with, on a
    roaming chicken, the closed eye "lid" its sleep shows)."""
    head = _sprite("head", "Sprites/Farm/chicken_head%d" % look, order + 3, (0.4, 0.36))
    if lid:
        head["children"] = [_sprite("lid", "Sprites/Farm/chicken_lid%d" % look, order + 4, active=False)]
    node = {"name": name, "position": [position[0], position[1], 0], "scale": [scale, scale, 1],
            "components": [],
            "children": [
                # Legs hang from the hips; the same for every look.
                _sprite("leg (1)", "Sprites/Farm/chicken_leg", order - 1, (-0.07, -0.24)),
                _sprite("leg", "Sprites/Farm/chicken_leg", order - 1, (0.11, -0.24)),
                _sprite("wing (1)", "Sprites/Farm/chicken_wing%d" % look, order, (-0.06, 0.14)),
                _sprite("body", "Sprites/Farm/chicken_body%d" % look, order + 1),
                _sprite("wing", "Sprites/Farm/chicken_wing%d" % look, order + 2, (0.04, -0.02)),
                head,
            ]}
    if not active:
        node["active"] = False
    return node


def _pictures(part):
    return ["Sprites/Farm/chicken_%s%d" % (part, i) for i in range(LOOKS)]


def art_point(name, variant, px, py):
    """A point of the facility's picture (SVG pixels) in its "Art" object."""
    w, h = ART_SIZE[name][variant]
    return (round((px - w / 2) / 100, 3), round((h / 2 - py) / 100, 3))


# Where the facility's chicken figure stands in its picture (SVG pixels) at rest.
FIGURE_AT = {
    "SwimmingPool": [(120, 96), (120, 96)],
    "Trampoline": [(140, 58), (140, 78)],
    "Seesaw": [(44, 22), (44, 22)],
    "Treadmill": [(150, 80), (150, 80)],
    "Slide": [(62, 20), (62, 34)],
}
FIGURE_SCALE = round(0.4 / ART_SCALE, 3)


def facility(name, variant_button_path):
    x, y = SITES[name]
    variants = []
    for v in range(2):
        suffix = "" if v == 0 else "_lv2"
        fx, fy = art_point(name, v, *FIGURE_AT[name][v])
        variants.append({
            "name": "%s%d" % (name, v), "active": False, "layer": OBSTACLE_LAYER,
            "components": [
                {"type": "BoxCollider2D", "size": list(footprint(name, v))},
                {"type": "Animator", "controller": "Farm/%s%d" % (name, v)},
                {"type": "BuildingChicken", "chicken": "%s/%s/%s%d/Art/Chicken" % (FACILITIES_PATH, name, name, v),
                 "upButton": variant_button_path(name, v)},
            ],
            "children": [{
                "name": "Art", "scale": [ART_SCALE, ART_SCALE, 1],
                "components": [{"type": "SpriteRenderer", "sprite": "Sprites/Farm/%s%s" % (name, suffix),
                                "sortingOrder": ORDER_FACILITY}],
                "children": [chicken_figure("Chicken", 0, ORDER_FIGURE, FIGURE_SCALE, (fx, fy), active=False)],
            }],
        })
    return {"name": name, "position": [x, y, 0],
            "components": [{"type": "Animator", "controller": "Farm/Built", "enabled": False}],
            "children": variants}


def world(variant_button_path):
    """The ground's objects. variant_button_path(facility, variant) is the
    scene path of the interface button that opens the facility's change
    panel while that variant stands (its grandparent is named as the
    facility)."""
    targets = []
    for name in FACILITIES:
        tx, ty = target_point(name)
        targets.append({"name": name, "position": [tx, ty, 0],
                        "components": [{"type": "BuildType", "buildType": name}]})
    for i, (wx, wy) in enumerate(WALK_SPOTS):
        targets.append({"name": "Walk%d" % i, "position": [wx, wy, 0],
                        "components": [{"type": "BuildType", "buildType": "Walk"}]})

    obstacles = []
    for name, picture, (ox, oy), scale, size in OBSTACLES:
        obstacles.append({
            "name": name, "layer": OBSTACLE_LAYER, "position": [ox, oy, 0],
            "components": [{"type": "BoxCollider2D", "size": list(size), "offset": [0, -0.1]}],
            "children": [_sprite("Art", picture, ORDER_FACILITY - 1, scale=scale)]})
    for name, (ox, oy), size in KEEP_OUT:
        obstacles.append({"name": name, "layer": OBSTACLE_LAYER, "position": [ox, oy, 0],
                          "components": [{"type": "BoxCollider2D", "size": list(size)}]})

    chickens = []
    for i in range(LOOKS):
        cx, cy = CHICKEN_STARTS[i]
        chickens.append({
            "name": "chicken%d" % i, "active": False, "layer": "Chicken", "position": [cx, cy, 0],
            "components": [
                {"type": "PathAgent", "speed": CHICKEN_SPEED},
                {"type": "Animator", "controller": "Farm/Chicken"},
                {"type": "EachChicken", "chickenType": "chicken%d" % i,
                 "aiPath": "%s/chicken%d" % (CHICKENS_PATH, i),
                 "body": _pictures("body"), "wing": _pictures("wing"), "head": _pictures("head")},
            ],
            # Feet at the object's origin, so the chicken stands on its point.
            "children": [chicken_figure("Figure", i, ORDER_CHICKEN, 0.4, (0, 0.16), lid=True)]})

    gx, gy = GRID_ORIGIN
    return [
        {"name": GRAPH_NAME, "components": [{"type": "GridGraph", "origin": [gx, gy], "cellSize": GRID_CELL,
                                             "width": GRID_SIZE[0], "height": GRID_SIZE[1],
                                             "obstacleLayerMask": OBSTACLE_MASK}]},
        {"name": "Ground", "components": [{"type": "SpriteRenderer", "sprite": "Sprites/Farm/ground",
                                           "sortingLayerName": "Background"}]},
        {"name": "Obstacles", "components": [], "children": obstacles},
        {"name": "Facilities", "components": [], "children": [facility(n, variant_button_path) for n in FACILITIES]},
        {"name": "Targets", "components": [], "children": targets},
        {"name": "Chickens", "components": [{"type": "ChickenMove", "allTarget": TARGETS_PATH}],
         "children": chickens},
    ]


# ---------------------------------------------------------------- animations

def _curve(path, prop, keys):
    return {"path": path, "property": prop, "keys": [[round(t, 3), v] for t, v in keys]}


def _loop(period, steps, fn):
    """Keys over one period: fn(phase 0..1) at `steps` + 1 even times."""
    return [(period * i / steps, fn(i / steps)) for i in range(steps + 1)]


def chicken_controller():
    import math
    fig = "Figure"

    def pos(dx, dy):
        return [round(dx, 3), round(0.16 + dy, 3), 0]

    walk = {"length": 0.5, "loop": True, "curves": [
        _curve(fig, "localPosition", _loop(0.5, 8, lambda p: pos(0, 0.06 * abs(math.sin(p * 2 * math.pi))))),
        _curve(fig, "localEulerAngles", _loop(0.5, 8, lambda p: [0, 0, round(5 * math.sin(p * 2 * math.pi), 2)])),
        _curve(fig + "/wing", "localEulerAngles", _loop(0.5, 4, lambda p: [0, 0, round(12 * math.sin(p * 2 * math.pi), 2)])),
        _curve(fig + "/head", "localPosition", _loop(0.5, 4, lambda p: [round(0.4 + 0.04 * math.sin(p * 2 * math.pi), 3), 0.36, 0])),
    ]}
    # Standing: looks about, then a peck at the ground.
    stand = {"length": 3, "loop": True, "curves": [
        _curve(fig, "localPosition", [(0, pos(0, 0)), (3, pos(0, 0))]),
        _curve(fig, "localEulerAngles", [(0, [0, 0, 0]), (3, [0, 0, 0])]),
        _curve(fig + "/head", "localEulerAngles",
               [(0, [0, 0, 0]), (0.8, [0, 0, 10]), (1.6, [0, 0, 0]), (2.0, [0, 0, -40]), (2.2, [0, 0, 0]), (3, [0, 0, 0])]),
        _curve(fig + "/head", "localPosition",
               [(0, [0.4, 0.36, 0]), (2.0, [0.4, 0.36, 0]), (2.1, [0.5, 0.05, 0]), (2.2, [0.4, 0.36, 0]), (3, [0.4, 0.36, 0])]),
    ]}
    # Eating: a run of quick pecks with the body tipped forward.
    pecks = []
    for i in range(6):
        t = 0.2 + i * 0.45
        pecks += [(t, [0.4, 0.36, 0]), (t + 0.12, [0.55, -0.05, 0]), (t + 0.24, [0.4, 0.36, 0])]
    eat = {"length": 3, "curves": [
        _curve(fig, "localEulerAngles", [(0, [0, 0, 0]), (0.2, [0, 0, -12]), (2.8, [0, 0, -12]), (3, [0, 0, 0])]),
        _curve(fig, "localPosition", [(0, pos(0, 0)), (3, pos(0, 0))]),
        _curve(fig + "/head", "localPosition", [(0, [0.4, 0.36, 0])] + pecks + [(3, [0.4, 0.36, 0])]),
        _curve(fig + "/head", "localEulerAngles", [(0, [0, 0, 0]), (0.2, [0, 0, -30]), (2.8, [0, 0, -30]), (3, [0, 0, 0])]),
    ]}
    # Resting: sits low and breathes slowly.
    rest = {"length": 2.4, "loop": True, "curves": [
        _curve(fig, "localPosition", [(0, pos(0, -0.1)), (2.4, pos(0, -0.1))]),
        _curve(fig, "localEulerAngles", [(0, [0, 0, 0]), (2.4, [0, 0, 0])]),
        _curve(fig, "localScale", _loop(2.4, 6, lambda p: [round(0.4 * (1 + 0.03 * math.sin(p * 2 * math.pi)), 4),
                                                           round(0.4 * (1 - 0.03 * math.sin(p * 2 * math.pi)), 4), 1])),
        _curve(fig + "/head", "localEulerAngles", [(0, [0, 0, -8]), (2.4, [0, 0, -8])]),
        _curve(fig + "/head", "localPosition", [(0, [0.4, 0.36, 0]), (2.4, [0.4, 0.36, 0])]),
    ]}
    # End of day: settles down, tucks its head and sleeps.
    sleep = {"length": 3, "curves": [
        _curve(fig, "localPosition", [(0, pos(0, 0)), (0.8, pos(0, -0.12)), (3, pos(0, -0.12))]),
        _curve(fig, "localScale", [(0, [0.4, 0.4, 1]), (1.2, [0.42, 0.37, 1]), (2.1, [0.4, 0.4, 1]), (3, [0.42, 0.37, 1])]),
        _curve(fig + "/head", "localEulerAngles", [(0, [0, 0, 0]), (0.8, [0, 0, -35]), (3, [0, 0, -35])]),
        _curve(fig + "/head", "localPosition", [(0, [0.4, 0.36, 0]), (0.8, [0.28, 0.16, 0]), (3, [0.28, 0.16, 0])]),
    ]}
    lid = fig + "/head/lid"
    for clip, closed in ((walk, False), (stand, False), (eat, False), (rest, True)):
        clip["curves"].append(_curve(lid, "active", [(0, closed)]))
    sleep["curves"].append(_curve(lid, "active", [(0, False), (0.7, True)]))
    # Strides while walking; still legs while standing or eating; tucked
    # under a sitting chicken.
    for leg, phase in (("leg", 0.0), ("leg (1)", 0.5)):
        walk["curves"].append(_curve(fig + "/" + leg, "localEulerAngles", _loop(
            0.5, 8, lambda p, ph=phase: [0, 0, round(28 * math.sin((p + ph) * 2 * math.pi), 2)])))
        for clip in (stand, eat, rest, sleep):
            clip["curves"].append(_curve(fig + "/" + leg, "localEulerAngles", [(0, [0, 0, 0])]))
        for clip in (walk, stand, eat):
            clip["curves"].append(_curve(fig + "/" + leg, "active", [(0, True)]))
        rest["curves"].append(_curve(fig + "/" + leg, "active", [(0, False)]))
        sleep["curves"].append(_curve(fig + "/" + leg, "active", [(0, True), (0.6, False)]))
    by_state = [{"param": "State", "mode": "Equals", "value": v} for v in (0, 1, 2, 10)]
    return {
        "comment": "The roaming chicken: \"State\" 0 rests, 1 walks, 2 stands; 10 with \"Feed\" eats "
                   "(WakeUpState on leaving), 10 with \"End\" ends the day (SleepState on leaving).",
        "parameters": [{"name": "State", "type": "Int", "default": 0},
                       {"name": "Feed", "type": "Trigger"}, {"name": "End", "type": "Trigger"}],
        "entry": "Rest",
        "states": [
            {"name": "Rest", "clip": rest},
            {"name": "Walk", "clip": walk},
            {"name": "Stand", "clip": stand},
            {"name": "Eat", "clip": eat, "behaviours": [{"type": "WakeUpState"}],
             "transitions": [{"to": "Walk", "exitTime": 1}]},
            {"name": "Sleep", "clip": sleep, "behaviours": [{"type": "SleepState"}],
             "transitions": [{"to": "Rest", "exitTime": 1}]},
        ],
        "anyState": [
            {"to": "Eat", "conditions": [by_state[3], {"param": "Feed"}]},
            {"to": "Sleep", "conditions": [by_state[3], {"param": "End"}]},
            {"to": "Rest", "conditions": [by_state[0]]},
            {"to": "Walk", "conditions": [by_state[1]]},
            {"to": "Stand", "conditions": [by_state[2]]},
        ],
    }


def _play_clip(name, v):
    """The facility's play: its chicken figure (at "Art/Chicken") slides,
    bounces, rocks, runs or swims."""
    import math
    fig = "Art/Chicken"
    x0, y0 = art_point(name, v, *FIGURE_AT[name][v])
    s = FIGURE_SCALE

    def at(dx, dy):
        return [round(x0 + dx, 3), round(y0 + dy, 3), 0]

    curves = []
    if name == "Trampoline":
        # Bounces: higher on the sprung variant, which adds a flip at the top.
        hop, n, length = (0.9, 4, 4.0) if v == 0 else (1.3, 4, 4.4)
        period = length / n
        pos, rot, squash = [], [], []
        for i in range(n):
            t = i * period
            pos += [(t, at(0, 0)), (t + period * 0.25, at(0, hop * 0.75)), (t + period * 0.5, at(0, hop)),
                    (t + period * 0.75, at(0, hop * 0.75))]
            squash += [(t, [s * 1.15, s * 0.8, 1]), (t + period * 0.15, [s, s, 1]), (t + period * 0.85, [s, s, 1])]
            spin = 360 if v == 1 and i == n - 2 else 0
            rot += [(t, [0, 0, 0]), (t + period * 0.2, [0, 0, 0]), (t + period * 0.8, [0, 0, spin]),
                    (t + period * 0.8 + 0.001, [0, 0, 0])]
        pos.append((length, at(0, 0)))
        squash.append((length, [s, s, 1]))
        rot.append((length, [0, 0, 0]))
        curves += [_curve(fig, "localPosition", pos), _curve(fig, "localEulerAngles", rot),
                   _curve(fig, "localScale", squash),
                   _curve(fig + "/wing", "localEulerAngles",
                          _loop(length, 16, lambda p: [0, 0, round(25 * abs(math.sin(p * n * 2 * math.pi)), 2)]))]
    elif name == "Slide":
        # Climbs to the top, slides down the chute and hops off at its foot.
        if v == 0:
            path = [(0, (62, 20)), (0.6, (62, 20)), (1.0, (110, 40)), (1.6, (170, 130)), (2.1, (220, 180)),
                    (2.5, (262, 186)), (3.0, (262, 186))]
            tilt = [(0, 0), (0.6, 0), (1.0, -40), (1.6, -50), (2.1, -30), (2.5, 0), (3.0, 0)]
        else:
            path = [(0, (62, 34)), (0.6, (62, 34)), (1.0, (120, 62)), (1.5, (160, 130)), (1.9, (180, 176)),
                    (2.3, (170, 200)), (2.8, (262, 206)), (3.3, (262, 206))]
            tilt = [(0, 0), (0.6, 0), (1.0, -30), (1.5, -60), (1.9, -20), (2.3, 20), (2.8, 0), (3.3, 0)]
        curves += [_curve(fig, "localPosition", [(t, list(art_point(name, v, px, py)) + [0]) for t, (px, py) in path]),
                   _curve(fig, "localEulerAngles", [(t, [0, 0, a]) for t, a in tilt]),
                   _curve(fig + "/wing", "localEulerAngles", [(0, [0, 0, 0]), (1.0, [0, 0, 40]), (2.5, [0, 0, 40]),
                                                              (2.6, [0, 0, 0]), (path[-1][0], [0, 0, 0])])]
    elif name == "Seesaw":
        # The board rocks with the chicken on its seat.
        length = 4.0
        curves += [_curve("Art", "localEulerAngles",
                          _loop(length, 8, lambda p: [0, 0, round(-9 * math.sin(p * 2 * 2 * math.pi), 2)])),
                   _curve(fig, "localPosition",
                          _loop(length, 8, lambda p: at(0, round(0.12 * max(0.0, math.sin(p * 2 * 2 * math.pi)), 3)))),
                   _curve(fig + "/wing", "localEulerAngles",
                          _loop(length, 8, lambda p: [0, 0, round(20 * abs(math.sin(p * 2 * 2 * math.pi)), 2)]))]
    elif name == "Treadmill":
        # Runs on the belt: quick strides, faster and leaning on variant 1.
        length, strides, lean = (4.0, 16, -8) if v == 0 else (4.0, 24, -16)
        curves += [_curve(fig, "localPosition",
                          _loop(length, strides * 2, lambda p: at(0, round(0.08 * abs(math.sin(p * strides * math.pi)), 3)))),
                   _curve(fig, "localEulerAngles", [(0, [0, 0, lean]), (length, [0, 0, lean])]),
                   _curve(fig + "/wing", "localEulerAngles",
                          _loop(length, strides * 2, lambda p: [0, 0, round(30 * math.sin(p * strides * math.pi), 2)]))]
        for leg, phase in (("leg", 0.0), ("leg (1)", 1.0)):
            curves.append(_curve(fig + "/" + leg, "localEulerAngles", _loop(
                length, strides * 4,
                lambda p, ph=phase: [0, 0, round(35 * math.sin(p * strides * math.pi + ph * math.pi), 2)])))
    else:  # SwimmingPool
        # Paddles across the water and back, bobbing.
        length = 5.0
        curves += [_curve(fig, "localPosition",
                          _loop(length, 10, lambda p: at(round(0.6 * math.sin(p * 2 * math.pi), 3),
                                                         round(0.04 * math.sin(p * 6 * math.pi), 3)))),
                   _curve(fig, "localEulerAngles",
                          _loop(length, 10, lambda p: [0, 0 if math.cos(p * 2 * math.pi) >= 0 else 180,
                                                       round(6 * math.sin(p * 6 * math.pi), 2)])),
                   _curve(fig + "/wing", "localEulerAngles",
                          _loop(length, 20, lambda p: [0, 0, round(25 * abs(math.sin(p * 10 * math.pi)), 2)]))]
    return {"curves": curves}


def facility_controller(name, v):
    trigger = TRIGGERS[name][v]
    x0, y0 = art_point(name, v, *FIGURE_AT[name][v])
    # Idle puts the figure (and a rocked board) back where it rests.
    idle = {"length": 0.1, "curves": [
        _curve("Art/Chicken", "localPosition", [(0, [x0, y0, 0])]),
        _curve("Art/Chicken", "localEulerAngles", [(0, [0, 0, 0])]),
        _curve("Art", "localEulerAngles", [(0, [0, 0, 0])]),
        _curve("Art/Chicken/leg", "localEulerAngles", [(0, [0, 0, 0])]),
        _curve("Art/Chicken/leg (1)", "localEulerAngles", [(0, [0, 0, 0])]),
    ]}
    return {
        "comment": "%s, variant %d: idle until \"%s\", then the play state; leaving it gives the chicken back "
                   "(EndOfChickenPlay)." % (name, v, trigger),
        "parameters": [{"name": trigger, "type": "Trigger"}],
        "entry": "Idle",
        "states": [
            {"name": "Idle", "clip": idle, "transitions": [{"to": "Play", "conditions": [{"param": trigger}]}]},
            {"name": "Play", "clip": _play_clip(name, v),
             "behaviours": [{"type": "EndOfChickenPlay", "animaState": name}],
             "transitions": [{"to": "Idle", "exitTime": 1}]},
        ],
    }


def built_controller():
    return {
        "comment": "A facility just built pops up on its site.",
        "entry": "Pop",
        "states": [
            {"name": "Pop", "clip": {"length": 0.5, "curves": [
                _curve("", "localScale", [(0, [0.2, 0.2, 1]), (0.3, [1.12, 1.12, 1]), (0.5, [1, 1, 1])])]},
             "transitions": [{"to": "Stand", "exitTime": 1}]},
            {"name": "Stand"},
        ],
    }


def controllers():
    out = {"Farm/Chicken": chicken_controller(), "Farm/Built": built_controller()}
    for name in FACILITIES:
        for v in range(2):
            out["Farm/%s%d" % (name, v)] = facility_controller(name, v)
    return out


def write_controllers(root):
    for path, data in controllers().items():
        file = os.path.join(root, "assets", "animations", path + ".json")
        os.makedirs(os.path.dirname(file), exist_ok=True)
        with open(file, "w", encoding="utf-8") as f:
            f.write(_dump(data) + "\n")


def _dump(value, depth=0):
    """JSON with one line per curve, transition and parameter."""
    pad = " " * depth
    compact = not isinstance(value, (dict, list)) or (
        isinstance(value, dict) and ("keys" in value or "to" in value or "type" in value and "name" in value
                                     or "type" in value and len(value) <= 2)) or (
        isinstance(value, list) and all(not isinstance(v, (dict, list)) for v in value))
    if compact:
        return json.dumps(value, ensure_ascii=False, separators=(", ", ": "))
    if isinstance(value, list):
        return "[\n" + ",\n".join(pad + " " + _dump(v, depth + 1) for v in value) + "\n" + pad + "]"
    return "{\n" + ",\n".join(pad + " " + json.dumps(k) + ": " + _dump(v, depth + 1)
                               for k, v in value.items()) + "\n" + pad + "}"


if __name__ == "__main__":
    if sys.argv[1:] == ["--write-controllers"]:
        write_controllers(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    else:
        sys.exit(__doc__)
