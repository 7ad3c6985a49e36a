#!/usr/bin/python3
"""Writes assets/scenes/Build.json: the farm. The ground (the path-finding
graph, the facilities, the target points, the chickens) comes from
tools/farm_world.py; this script lays the interface over it: the star total,
each site's build button, price pop-up, change panel and variant buttons,
the feeding clock, its pop-ups, the farm's advertisement offers and the
fold. Edit this script and run it again rather than the JSON:

    /usr/bin/python3 tools/make_build_scene.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import farm_world  # noqa: E402
from make_menu_scene import (BROWN, WHITE, button, call, dim, dumps, icon, image, label, node, rt,  # noqa: E402
                             text)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "scenes", "Build.json")

REF_W, REF_H = 1080, 1920
UI = "Sprites/Farm/UI/"
SITES_PATH = "Canvas/All/Hiden/Sites"
VARIANTS = 2
# The picture of each variant in its change panel.
PICTURES = ["Sprites/Farm/%s", "Sprites/Farm/%s_lv2"]


def manager(op, arg=None):
    return call("/Canvas", "BuildManager", op, arg)


def clock(op, arg=None):
    return call("/Canvas", "BuildChicken", op, arg)


def site_anchor(name):
    """The site's point on a portrait screen of the reference shape: the
    camera shows 2 * CAMERA_SIZE world units from bottom to top."""
    x, y = farm_world.SITES[name]
    h = 2.0 * farm_world.CAMERA_SIZE
    w = h * REF_W / REF_H
    return [round(0.5 + x / w, 4), round(0.5 + y / h, 4)]


TAPS_PATH = "Canvas/All/Hiden/Taps"


def variant_button_path(facility, variant):
    return "%s/%s/Open/%d" % (TAPS_PATH, facility, variant)


def star(pos, size=56):
    return node("Star", [rt([size, size], list(pos)), image("Sprites/UI/star_small", raycast=False)])


def ad_button(name, size, pos, tag, caption_key, anchor=None, active=None, caption=36):
    """A rewarded offer: greyed by the ad service until an advertisement is ready."""
    w = size[0]
    return button(name, size, pos, "Sprites/UI/button_blue", [manager("AdBtn", tag)], [
        node("Icon", [rt([60, 60], [-w / 2 + 52, 4]), image("Sprites/UI/icon_ad", raycast=False)]),
        label(caption_key, caption, (30, 6), w - 110),
        node("AdLoad", [rt([44, 44], [w / 2 - 26, size[1] / 2 - 20]), image("Sprites/UI/icon_spinner", raycast=False),
                        {"type": "AdLoad"}]),
    ], anchor=anchor, interactable=False, active=active)


# ------------------------------------------------------------------ the sites

def variant_tile(facility, i, x):
    upgrade = button("Upgrade", [190, 84], [0, -128], "Sprites/UI/button_orange", [manager("UpgradeHighLevel")], [
        star((-48, 4), 52),
        # Written when the panel opens: the build price + 10 x i.
        node("price", [rt([110, 76], [28, 4])] + text("", 46, BROWN)),
    ])
    return button(str(i), [210, 170], [x, 40], UI + "site_slot", [manager("ChangeBuildOnClick")], [
        node("Selected", [rt([64, 64], [84, 68]), image(UI + "selected", raycast=False)], active=False),
        node("Picture", [rt([170, 130], [0, 0]), image(PICTURES[i] % facility, raycast=False)]),
        upgrade,
    ])


def facility_ui(name):
    ax, ay = site_anchor(name)
    # The panel keeps 60 units clear of the screen's sides whatever the site.
    panel_w = 520
    cx = ax * REF_W
    lo, hi = 60 + panel_w / 2, REF_W - 60 - panel_w / 2
    dx = round(min(max(cx, lo), hi) - cx)
    change = node("Change", [rt([panel_w, 330], [dx, 30]), image("Sprites/UI/panel")],
                  [variant_tile(name, i, (i - (VARIANTS - 1) / 2) * 240) for i in range(VARIANTS)] + [
                      node("Title", [rt([400, 60], [0, 190])] + text(size=40, color=WHITE, outline=4, key=name)),
                      button("Close", [96, 102], [panel_w / 2 - 20, 150], "Sprites/UI/button_round_orange",
                             [manager("HideUi", 0)], [icon("Sprites/UI/icon_back", 56, (0, 3))]),
                  ], active=False)
    popup = button("Plus", [240, 130], [0, 150], UI + "price_bubble", [manager("UpgradeOnClick")], [
        star((-50, 14), 60),
        node("price", [rt([120, 84], [30, 14])] + text(str(PRICES[name]), 52, BROWN)),
    ], active=False)
    build = button("BuildBtn", [150, 160], [0, 0], "Sprites/UI/button_round_orange", [manager("ShowPriceOnClick")], [
        popup,
        label(name, 36, (0, -112), 320, WHITE, 4, "Name"),
        icon(UI + "icon_build", 92, (0, 4)),
    ])
    return {"name": name,
            "components": [{"type": "RectTransform", "anchorMin": [ax, ay], "anchorMax": [ax, ay],
                            "sizeDelta": [0, 0]}],
            "children": [change, build]}


def facility_taps(name):
    """Over the standing facility: the button that opens its change panel,
    one per variant, shown with the variant that stands. The picture is the
    ground's; the button shows only a small badge in its corner. They sit
    apart from the sites so that an open change panel covers them."""
    ax, ay = site_anchor(name)
    opens = node("Open", [rt([0, 0])], [
        node(str(v), [rt([300, 220]), image(color=[1, 1, 1, 0]),
                      {"type": "Button", "onClick": [manager("ShowChangeOnClick", False)]}],
             [node("Badge", [rt([84, 90], [125, 85]), image("Sprites/UI/button_round_blue", raycast=False)],
                   [icon(UI + "icon_swap", 56, (0, 3))])], active=False)
        for v in range(VARIANTS)])
    return {"name": name,
            "components": [{"type": "RectTransform", "anchorMin": [ax, ay], "anchorMax": [ax, ay],
                            "sizeDelta": [0, 0]}],
            "children": [opens]}


PRICES = {"SwimmingPool": 60, "Trampoline": 40, "Seesaw": 60, "Treadmill": 50, "Slide": 45}


# ------------------------------------------------------------------ the clock and offers

def time_display():
    feed = node("Feed", [rt([780, 150])], [
        node("Back", [rt([780, 150]), image(UI + "banner", raycast=False)]),
        node("Clock", [rt([76, 76], [-330, 22]), image(UI + "icon_clock", raycast=False)]),
        node("TimeText", [rt([240, 70], [-170, 24])] + text("24:00:00", 48, BROWN)),
        node("Bar", [rt([420, 34], [-140, -34]), image("Sprites/UI/progress_bar_bg", raycast=False)], [
            node("Fill", [rt(stretch=True), {"type": "Image", "sprite": "Sprites/UI/progress_bar_fill",
                                             "imageType": "Filled", "fillAmount": 0, "raycastTarget": False}]),
        ]),
        ad_button("adSpeedUp", [280, 110], [235, 0], "BuildTool", "SpeedUp"),
    ], active=False)
    idle = node("Idle", [rt([780, 110])], [
        node("Back", [rt([780, 110]), image(UI + "banner", raycast=False)]),
        node("Label", [rt([740, 90])] + text(size=44, color=BROWN, key="FeedHungry")),
    ])
    return node("Time", [rt([780, 150], [0, -300], [0.5, 1])], [feed, idle])


def feed_price():
    # Tall enough that the two offers below sit inside its frame, not on it.
    board = node("Board", [rt([760, 620], [0, 30]), image("Sprites/UI/panel")], [
        node("Title", [rt([600, 110], [0, 200])] + text(size=68, color=BROWN, key="Feed")),
        node("Bowl", [rt([170, 130], [0, 70]), image("Sprites/Farm/feed_bowl", raycast=False)]),
        node("Body", [rt([640, 80], [0, -40])] + text(size=42, color=BROWN, key="FeedLasts")),
        button("Close", [120, 128], [330, 260], "Sprites/UI/button_round_orange", [manager("HideUi", 0)],
               [icon("Sprites/UI/icon_back", 70, (0, 3))]),
    ])
    pay = button("Pay", [240, 116], [-180, -160], "Sprites/UI/button_orange", [clock("FeedOnClick", False)], [
        star((-50, 6), 64),
        node("price", [rt([110, 90], [34, 6])] + text("2", 56, BROWN)),
    ])
    ad = ad_button("AD", [340, 116], [145, -160], "BuildFeed", "WatchAd", caption=32)
    return node("FeedPrice", [rt(stretch=True), image(color=[0.16, 0.1, 0.05, 0.45])], [board, pay, ad], active=False)


def get_bubble():
    return node("getBubble", [rt(stretch=True)], [
        node("Board", [rt([680, 300], [0, 80]), image("Sprites/UI/panel", raycast=False)], [
            node("Bowl", [rt([150, 115], [0, 50]), image("Sprites/Farm/feed_bowl", raycast=False)]),
            node("Label", [rt([620, 80], [0, -70])] + text(size=48, color=BROWN, key="FeedDayOver")),
        ]),
    ], active=False)


def hidden_part():
    star_bar = node("StarBar", [rt([300, 120], [390, -130], [0, 1]), image("Sprites/UI/button_blue", raycast=False)], [
        star((-90, 6), 80),
        node("Count", [rt([190, 100], [40, 6])] + text("0", 60, WHITE, 4)),
    ])
    ad_star = button("AdGetStar", [300, 120], [-210, -130], "Sprites/UI/button_blue", [manager("AdBtn", "BuildGetStar")], [
        node("Icon", [rt([64, 64], [-96, 6]), image("Sprites/UI/icon_ad", raycast=False)]),
        node("Plus", [rt([110, 90], [-10, 6])] + text("+3", 52, WHITE, 4)),
        star((76, 6), 64),
        node("Badge", [rt([64, 64], [134, 52]), image("Sprites/UI/button_round_orange", raycast=False)], [
            node("Count", [rt([64, 60], [0, 2])] + text("0", 36, WHITE, 3))]),
        node("AdLoad", [rt([50, 50], [-134, 48]), image("Sprites/UI/icon_spinner", raycast=False), {"type": "AdLoad"}]),
    ], anchor=[1, 1], interactable=False)
    next_day = node("NextDayImage", [rt([300, 120], [-210, -130], [1, 1]), image("Sprites/UI/button_grey", raycast=False)],
                    [label("ComeBackTomorrow", 34, (0, 4), 280)], active=False)
    feed_box = node("FeedBox", [rt([200, 212], [170, 270], [0, 0])], [
        button("FeedBtn", [200, 212], [0, 0], "Sprites/UI/button_round_orange", [clock("FeedShowOnClick")], [
            node("Icon", [rt([130, 100], [0, 8]), image("Sprites/Farm/feed_bowl", raycast=False)]),
            label("Feed", 44, (0, -150), 300),
        ]),
    ])
    fold = button("HideBtn", [140, 149], [-150, 270], "Sprites/UI/button_round_blue", [manager("HideUi", 1)],
                  [icon(UI + "icon_fold", 80)], anchor=[1, 0])
    taps = node("Taps", [rt(stretch=True)], [facility_taps(n) for n in farm_world.FACILITIES])
    sites = node("Sites", [rt(stretch=True)], [facility_ui(n) for n in farm_world.FACILITIES])
    return node("Hiden", [rt(stretch=True)],
                [taps, sites, star_bar, ad_star, next_day, time_display(), feed_box, fold, feed_price()])


def canvas():
    show = button("ShowBtn", [140, 149], [-150, 270], "Sprites/UI/button_round_blue", [manager("HideUi", 2)],
                  [icon(UI + "icon_unfold", 80)], anchor=[1, 0], active=False)
    home = button("Home", [160, 170], [150, -130], "Sprites/UI/button_round_orange", [manager("HomeClick")],
                  [icon("Sprites/UI/icon_home", 96)], anchor=[0, 1])
    hiden = "Canvas/All/Hiden/"
    return {"name": "Canvas", "layer": "UI",
            "components": [rt(), {"type": "Canvas"},
                           {"type": "CanvasScaler", "referenceResolution": [REF_W, REF_H], "matchWidthOrHeight": 0.8},
                           {"type": "BackToScene", "backScene": "Menu"},
                           {"type": "BuildManager",
                            "starText": hiden + "StarBar/Count",
                            "allBuildUi": hiden + "Sites",
                            "openButtons": hiden + "Taps",
                            "allBuild": farm_world.FACILITIES_PATH},
                           {"type": "BuildChicken",
                            "timeUi": hiden + "Time",
                            "progress": hiden + "Time/Feed/Bar/Fill",
                            "feedPrice": hiden + "FeedPrice",
                            "feedBox": hiden + "FeedBox",
                            "getBubble": "Canvas/getBubble",
                            "allChickens": farm_world.CHICKENS_PATH,
                            "adCountText": hiden + "AdGetStar/Badge/Count"}],
            "children": [node("All", [rt(stretch=True)], [show, hidden_part()]), home, get_bubble()]}


def backdrop():
    """The meadow, drawn behind the ground."""
    return {"name": "Backdrop", "layer": "UI",
            "components": [rt(), {"type": "Canvas", "sortingOrder": -10},
                           {"type": "CanvasScaler", "referenceResolution": [REF_W, REF_H], "matchWidthOrHeight": 0.8}],
            "children": [node("Background", [rt(stretch=True), image("farm_bg", raycast=False)])]}


def scene():
    return {"name": "Build",
            "comment": "Written by tools/make_build_scene.py; edit the script and run it again.",
            "objects": [
                {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
                 "components": [{"type": "Camera", "orthographicSize": farm_world.CAMERA_SIZE}]},
                {"name": "SoundManager", "components": [{"type": "AudioSource", "playOnAwake": False},
                                                        {"type": "SoundManager"}]},
                {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
                # The advertisement front the farm's rewarded buttons call.
                {"name": "AdManager", "components": [{"type": "AdManager"}, {"type": "Middleware"}]},
                backdrop(),
            ] + farm_world.world(variant_button_path) + [
                canvas(),
                {"template": "UI/Transition"},
            ]}


if __name__ == "__main__":
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(dumps(scene()) + "\n")
    print("wrote", OUT)
