"""The farm's ground, as objects for the "Build" scene: the path-finding
graph "AI", the facilities on the ground ("Facilities", one child per
facility named as it, its children the variants in order), the target
points and the chickens. tools/make_build_scene.py puts these beside the
interface.

SITES gives each facility's place on the ground in world units (camera
orthographic size CAMERA_SIZE, centred on the origin), so the interface can
put a facility's buttons over it.
"""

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
GRAPH_NAME = "AI"


def world(variant_button_path):
    """The ground's objects. variant_button_path(facility, variant) is the
    scene path of the interface button that opens the facility's change
    panel while that variant stands (its grandparent is named as the
    facility)."""
    del variant_button_path  # the roaming chickens will refer to it
    facilities = []
    for name in FACILITIES:
        x, y = SITES[name]
        facilities.append({
            "name": name, "position": [x, y, 0],
            "children": [{"name": "%s%d" % (name, v), "active": False, "components": []}
                         for v in range(2)]})
    return [
        {"name": GRAPH_NAME, "components": [{"type": "GridGraph"}]},
        {"name": "Facilities", "components": [], "children": facilities},
        {"name": "Chickens", "components": [],
         "children": [{"name": "chicken%d" % i, "active": False, "components": []}
                      for i in range(3)]},
    ]
