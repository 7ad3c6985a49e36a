#!/usr/bin/python3
"""Writes assets/scenes/Menu.json: the main menu, its level pages (100 level
buttons), the settings, shop, lottery and quit panels. The scene is long and
repetitive, so edit this script and run it again rather than the JSON:

    /usr/bin/python3 tools/make_menu_scene.py
"""
import json
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "scenes", "Menu.json")

BROWN = "#4A2E1A"
WHITE = "#FFFFFF"


def rt(size=None, pos=None, anchor=None, pivot=None, stretch=False):
    c = {"type": "RectTransform"}
    if stretch:
        c.update({"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]})
    if anchor:
        c["anchorMin"] = anchor
        c["anchorMax"] = anchor
    if pivot:
        c["pivot"] = pivot
    if size:
        c["sizeDelta"] = size
    if pos:
        c["anchoredPosition"] = pos
    return c


def image(sprite=None, color=None, raycast=True):
    c = {"type": "Image"}
    if sprite:
        c["sprite"] = sprite
    if color:
        c["color"] = color
    if not raycast:
        c["raycastTarget"] = False
    return c


def text(value="", size=48, color=BROWN, outline=0, key=None, align=None):
    c = [{"type": "Text", "text": value, "fontSize": size, "color": color}]
    if outline:
        c[0]["outlineWidth"] = outline
    if align:
        c[0]["alignment"] = align
    if key:
        c.append({"type": "LocalizedText", "key": key})
    return c


def node(name, components, children=None, active=None, scale=None):
    n = {"name": name, "components": components}
    if active is not None:
        n["active"] = active
    if scale is not None:
        n["scale"] = scale
    if children:
        n["children"] = children
    return n


def call(target, typ, op, arg=None):
    c = {"target": target, "type": typ, "op": op}
    if arg is not None:
        c["arg"] = arg
    return c


def button(name, size, pos, sprite, calls, children=None, anchor=None, interactable=True, active=None):
    comps = [rt(size, pos, anchor), image(sprite), {"type": "Button", "onClick": calls}]
    if not interactable:
        comps[2]["interactable"] = False
    return node(name, comps, children, active)


def icon(sprite, size=96, pos=(0, 5)):
    return node("Icon", [rt([size, size], list(pos)), image(sprite, raycast=False)])


def label(key, size, pos, width=400, color=WHITE, outline=4, name="Label"):
    return node(name, [rt([width, size * 2], list(pos))] + text(size=size, color=color, outline=outline, key=key))


def menu_call(op, arg=None):
    return call("/Canvas", "Menu", op, arg)


# ------------------------------------------------------------------ main canvas

def chapter_box(i):
    n = i + 1
    content = [
        node("Title", [rt([640, 110], [0, 330])] + text(size=64, color=WHITE, outline=5, key="Chapter%d" % n)),
        node("LevelText", [rt([360, 90], [-60, -186])] + text("%d-1" % n, 60, BROWN), active=(i == 0)),
        button("Play", [128, 136], [205, -186], "Sprites/UI/button_round_orange", [menu_call("StartGame")],
               [icon("Sprites/UI/icon_play", 76, (0, 4))]),
        node("lockBox", [rt(stretch=True), image("Sprites/UI/chapter_box_lock")], active=(i != 0)),
    ]
    return node("Box%d" % n,
                [rt([640, 542]), image("Sprites/UI/chapter_box%d" % n),
                 {"type": "Button", "interactable": i == 0, "onClick": [menu_call("LevelChooseOnClick", True)]}],
                [node("Content", [rt(stretch=True)], content)], active=False, scale=[0, 0, 1])


def main_canvas():
    chapters = node("Chapters", [rt([1080, 800], [0, -40])], [
        node("allChapter", [rt([640, 542])], [chapter_box(i) for i in range(3)]),
        button("left", [160, 170], [-440, 0], "Sprites/UI/button_round_blue", [menu_call("SwitchBoxChapter", 0)],
               [icon("Sprites/UI/icon_arrow_left", 84)]),
        button("right", [160, 170], [440, 0], "Sprites/UI/button_round_blue", [menu_call("SwitchBoxChapter", 1)],
               [icon("Sprites/UI/icon_arrow_right", 84)]),
        node("Hint", [rt([900, 80], [0, -340])] + text(size=40, color=BROWN, key="ChooseLevelHint")),
    ])
    star_bar = node("StarBar", [rt([320, 120], [230, -120], [0, 1]), image("Sprites/UI/button_blue", raycast=False)], [
        node("Star", [rt([80, 80], [-100, 6]), image("Sprites/UI/star_small", raycast=False)]),
        node("Count", [rt([200, 100], [40, 6])] + text("0", 60, WHITE, 4)),
        # The glint after stars are paid: sparksEffect swings to starGet and back.
        node("sparksEffect", [rt([84, 84], [-100, 6]), image("Sprites/UI/sparks", raycast=False)], active=False),
        node("starGet", [rt([10, 10], [-64, 40])]),
    ])
    star_ad = button("AdGetStar", [300, 120], [-390, -120], "Sprites/UI/button_blue", [menu_call("AdBtn", "GetStar")], [
        node("Icon", [rt([64, 64], [-96, 6]), image("Sprites/UI/icon_ad", raycast=False)]),
        node("Plus", [rt([110, 90], [-10, 6])] + text("+3", 52, WHITE, 4)),
        node("Star", [rt([64, 64], [76, 6]), image("Sprites/UI/star_small", raycast=False)]),
        # Star advertisements taken in this window.
        node("Badge", [rt([64, 64], [134, 52]), image("Sprites/UI/button_round_orange", raycast=False)], [
            node("Count", [rt([64, 60], [0, 2])] + text("0", 36, WHITE, 3))]),
        node("AdLoad", [rt([50, 50], [-134, 48]), image("Sprites/UI/icon_spinner", raycast=False), {"type": "AdLoad"}]),
    ], anchor=[1, 1], interactable=False)
    next_day = node("NextDayImage", [rt([300, 120], [-390, -120], [1, 1]), image("Sprites/UI/button_grey", raycast=False)],
                    [label("ComeBackTomorrow", 36, (0, 4), 280)], active=False)
    # The row stands above the bottom banner advertisement (180 units tall).
    bottom = []
    for k, (name, sprite, key, op, arg) in enumerate([
            ("Farm", "Sprites/UI/icon_farm", "Farm", "BuildOnClick", None),
            ("ShopButton", "Sprites/UI/icon_shop", "Shop", "ShopOnClick", True),
            ("DailyButton", "Sprites/UI/icon_gift", "DailyLottery", "LotteryOnClick", True)]):
        bottom.append(button(name, [200, 212], [-300 + 300 * k, 400], "Sprites/UI/button_round_orange",
                             [menu_call(op, arg)],
                             [icon(sprite, 110, (0, 8)), label(key, 44, (0, -150), 320)],
                             anchor=[0.5, 0]))
    settings = button("SettingsButton", [160, 170], [-130, -120], "Sprites/UI/button_round_blue",
                      [menu_call("OpenCloseSetting", True)], [icon("Sprites/UI/icon_settings", 90)], anchor=[1, 1])
    return {"name": "Canvas", "layer": "UI",
            "components": [rt(), {"type": "Canvas"},
                           {"type": "CanvasScaler", "referenceResolution": [1080, 1920], "matchWidthOrHeight": 0.8},
                           {"type": "Menu",
                            "allChapter": "Canvas/Chapters/allChapter",
                            "starText": "Canvas/StarBar/Count",
                            "uiCanva": "UICanva",
                            "leftBtn": "Canvas/Chapters/left",
                            "skins": [LOTTERY + "/DailyLottery/Cards/Card%d/Faces/Skin/Picture" % i for i in range(CARDS)],
                            "adCountText": "Canvas/AdGetStar/Badge/Count",
                            "rightBtn": "Canvas/Chapters/right",
                            "setLanguageText": "UICanva/SettingPanel/SettingBoard/LanguageRow/Label"}],
            "children": [
                node("Background", [rt(stretch=True), image("menu_bg")]),
                node("Logo", [rt([760, 253], [0, -330], [0.5, 1]), image("Sprites/UI/logo", raycast=False)]),
                star_bar, star_ad, next_day, settings, chapters] + bottom}


# ------------------------------------------------------------------ panels

def dim():
    return node("Dim", [rt(stretch=True), image(color=[0.16, 0.1, 0.05, 0.55])])


def board(size, children, pos=(0, 0), name="Board", scale=None):
    return node(name, [rt(size, list(pos)), image("Sprites/UI/panel")], children, scale=scale)


def close_button(op, arg=False, pos=(0, 0), target="/Canvas", typ="Menu"):
    return button("Close", [140, 149], list(pos), "Sprites/UI/button_round_orange", [call(target, typ, op, arg)],
                  [icon("Sprites/UI/icon_back", 80, (0, 4))])


def level_button_template():
    """UI/LevelButton: one level button; the scene places and numbers the copies."""
    w, h = 160, 168
    star = 44
    slots = []
    for s in range(3):
        slots.append(node("Slot%d" % (s + 1),
                          [rt([star, star], [(s - 1) * (star + 2), -h * 0.30]), image("Sprites/UI/star_empty", raycast=False)],
                          [node("Lit", [rt(stretch=True), image("Sprites/UI/star_small", raycast=False)], active=False)]))
    unlock = node("UnLock", [rt(stretch=True), image("Sprites/UI/level_button"), {"type": "Button"}], [
        node("Num", [rt([w, 92], [0, 14])] + text("", 60, WHITE, 4)),
        node("Stars", [rt([w, star])], slots),
    ], active=False)
    t = node("Level", [rt([w, h]), image("Sprites/UI/level_button_locked"),
                        {"type": "LevelSelect", "pass": "Sprites/UI/level_button_pass",
                         "unLock": "UnLock", "levelText": "UnLock/Num",
                         "stars": ["UnLock/Stars/Slot%d/Lit" % (s + 1) for s in range(3)]}],
             [unlock])
    t["layer"] = "UI"
    return t


def level_button(chapter, index, pos, scale):
    n = {"template": "UI/LevelButton", "name": "L%d" % (index + 1),
         "overrides": {".": {"fields": {"RectTransform": {"anchoredPosition": pos},
                                        "LevelSelect": {"chapterNum": chapter}}}}}
    if scale != 1:
        n["scale"] = [scale, scale, 1]
    return n


def level_page(chapter, count):
    cols, dx, dy, scale = (5, 180, 190, 1) if count <= 30 else (6, 150, 142, 0.825)
    buttons = []
    for i in range(count):
        r, c = divmod(i, cols)
        buttons.append(level_button(chapter, i, [(c - (cols - 1) / 2) * dx, 520 - r * dy], scale))
    percent_path = "UICanva/ChooseLevelPanel/Page%d/Board/StarRow/Percent" % chapter
    header = [
        node("Title", [rt([700, 120], [0, 760])] + text(size=72, color=BROWN, key="Chapter%d" % chapter)),
        node("StarRow", [rt([400, 90], [0, 660])], [
            node("Star", [rt([72, 72], [-70, 0]), image("Sprites/UI/star_small", raycast=False)]),
            node("Percent", [rt([200, 90], [40, 0])] + text("0%", 52, BROWN) +
                 [{"type": "StarPercent", "starPercent": percent_path, "chapterTotalLevelNum": count,
                   "chapterNum": chapter}]),
        ]),
        close_button("LevelChooseOnClick", False, (400, 760)),
        node("Levels", [rt([1000, 1400])], buttons),
    ]
    return node("Page%d" % chapter, [rt(stretch=True)], [dim(), board([1000, 1760], header, (0, -20))],
                active=False)


def toggle(name, on_icon, off_icon, op, row_y, key, panel):
    return node(name, [rt([760, 180], [0, row_y])], [
        label(key, 52, (-170, 0), 400, BROWN, 0, "Name"),
        node("Toggle", [rt([160, 170], [220, 0]), image("Sprites/UI/button_round_blue"),
                        {"type": "Button", "onClick": [call(panel, "Setting", op)]}], [
            node("On", [rt([96, 96], [0, 5]), image(on_icon, raycast=False)]),
            node("Off", [rt([96, 96], [0, 5]), image(off_icon, raycast=False)], active=False),
        ]),
    ])


def setting_panel(panel="UICanva/SettingPanel", target="/Canvas", typ="Menu"):
    """The settings panel; `panel` is its own path, `target`/`typ` the controller of its buttons."""
    board_path = panel + "/SettingBoard"
    rows = [
        node("Title", [rt([700, 120], [0, 380])] + text(size=72, color=BROWN, key="Settings")),
        close_button("OpenCloseSetting", False, (330, 400), target, typ),
        toggle("Music", "Sprites/UI/icon_music_on", "Sprites/UI/icon_music_off", "ChangeMusicPicture", 200, "Music", panel),
        toggle("Sound", "Sprites/UI/icon_sound_on", "Sprites/UI/icon_sound_off", "ChangeSoundPicture", 10, "Sound", panel),
        node("LanguageTitle", [rt([600, 90], [0, -160])] + text(size=52, color=BROWN, key="Language")),
        node("LanguageRow", [rt([760, 180], [0, -300])], [
            button("Previous", [140, 149], [-300, 0], "Sprites/UI/button_round_orange", [call(target, typ, "SetLanguage", 0)],
                   [icon("Sprites/UI/icon_arrow_left", 76)]),
            node("Label", [rt([420, 110])] + text("English", 56, BROWN)),
            button("Next", [140, 149], [300, 0], "Sprites/UI/button_round_orange", [call(target, typ, "SetLanguage", 1)],
                   [icon("Sprites/UI/icon_arrow_right", 76)]),
        ]),
    ]
    comps = [rt(stretch=True), {"type": "Setting", "musicButton": board_path + "/Music/Toggle",
                                "soundButton": board_path + "/Sound/Toggle"}]
    if typ == "LevelSettingPanel":
        comps.append({"type": "LevelSettingPanel", "setLanguageText": board_path + "/LanguageRow/Label"})
    return node("SettingPanel", comps, [dim(), board([880, 980], rows, name="SettingBoard", scale=[0, 0, 1])],
                active=False)


def level_setting_panel_template():
    """UI/LevelSettingPanel: the level scene's settings panel, to sit at "Expand/SettingPanel"."""
    t = setting_panel(".", ".", "LevelSettingPanel")
    t["layer"] = "UI"
    return t


def message_panel(name, title_key, body_key, close_op, extra=None):
    kids = [node("Title", [rt([700, 120], [0, 200])] + text(size=72, color=BROWN, key=title_key)),
            node("Body", [rt([700, 200], [0, 20])] + text(size=48, color=BROWN, key=body_key)),
            close_button(close_op, False, (330, 220))]
    if extra:
        kids += extra
    return node(name, [rt(stretch=True)], [dim(), board([880, 640], kids)], active=False)


# ------------------------------------------------------------------ lottery

LOTTERY = "UICanva/DailyLotteryPanel"
CARDS = 3


def card(i):
    """A face-down card: child 0 its back, child 1 the faces star, bubble, skin."""
    faces = [
        node("Star", [rt(stretch=True)], [
            node("Icon", [rt([150, 150], [0, 40]), image("Sprites/UI/star_small", raycast=False)]),
            node("Amount", [rt([200, 90], [0, -100])] + text("+1", 60, BROWN))], active=False),
        node("Bubble", [rt(stretch=True)], [
            node("Icon", [rt([150, 150], [0, 40]), image("Sprites/UI/icon_bubble_tool", raycast=False)]),
            node("Amount", [rt([200, 90], [0, -100])] + text("+1", 60, BROWN))], active=False),
        node("Skin", [rt(stretch=True)], [
            node("Picture", [rt([190, 190], [0, 40]), image("Trail/skin1", raycast=False)]),
            label("TrySkin", 26, (0, -115), 236, BROWN, 0)], active=False),
    ]
    return button("Card%d" % i, [250, 350], [(i - (CARDS - 1) / 2) * 290, 0], "Sprites/UI/card_front",
                  [menu_call("TurnCard")], [
                      node("Back", [rt(stretch=True), image("Sprites/UI/card_back", raycast=False)]),
                      node("Faces", [rt(stretch=True)], faces)])


def lottery():
    cards = node("Cards", [rt([900, 380], [0, 10])], [card(i) for i in range(CARDS)])
    kids = [
        node("Title", [rt([700, 120], [0, 340])] + text(size=72, color=BROWN, key="DailyLottery")),
        node("Hint", [rt([760, 80], [0, 240])] + text(size=44, color=BROWN, key="TurnACard")),
        close_button("CloseLottery", None, (390, 360)),
        cards,
        # Covers the cards while none may be turned.
        node("Mask", [rt([860, 370], [0, 10]), image(color=[1, 0.97, 0.9, 0.35])], active=False),
        # Where the two buttons sit while a card is shown.
        node("Closed", [rt([760, 80], [0, -300])] + text(size=44, color=BROWN, key="ComeBackTomorrow"), active=False),
    ]
    ad_retry = button("AdRetry", [400, 130], [-215, -260], "Sprites/UI/button_blue", [menu_call("AdBtn", "Daily")], [
        node("Icon", [rt([64, 64], [-145, 6]), image("Sprites/UI/icon_ad", raycast=False)]),
        label("OneMoreCard", 36, (35, 6), 310),
        node("AdLoad", [rt([50, 50], [170, 50]), image("Sprites/UI/icon_spinner", raycast=False), {"type": "AdLoad"}]),
    ], interactable=False, active=False)
    receive = button("Receive", [400, 130], [215, -260], "Sprites/UI/button_orange",
                     [menu_call("ReceiveOrAdAgain", False)], [label("Receive", 48, (0, 6), 320)], active=False)
    return node("DailyLotteryPanel", [rt(stretch=True)],
                [dim(), board([960, 860], kids, (0, 40), name="DailyLottery"), ad_retry, receive], active=False)


# ------------------------------------------------------------------ shop

# What each skin costs: ("owned",), ("stars", price), ("ad", tag index) or
# ("level", label, price). Chapter 1 pays at most 60 stars, so its three
# skins cost 10, 25 and 45 (all three reachable from chapter 1 alone only by
# three-starring most of it); the level skins sell once the player gets there.
SKINS = [("owned",), ("stars", 10), ("stars", 25), ("stars", 45), ("ad", 0), ("ad", 1), ("ad", 2),
         ("level", "2-15", 40), ("level", "3-5", 60)]
SHOP = "UICanva/Shop"
ENTRIES = SHOP + "/Plane/Board/Content"


def shop_call(op, arg=None):
    return call("/UICanva/Shop", "Shop", op, arg)


def price_button(price, active=None):
    return button("buyBtn", [240, 110], [0, 0], "Sprites/UI/button_orange", [shop_call("UnlockSkin", 0)], [
        node("Star", [rt([64, 64], [-60, 4]), image("Sprites/UI/star_small", raycast=False)]),
        node("priceNum", [rt([130, 90], [30, 4])] + text(str(price), 52, WHITE, 4)),
    ], active=active)


def chosen_label():
    """Beside the tick; one line in every language (the Arabic words are the longest)."""
    t = label("InUse", 26, (32, 4), 188)
    t["components"][1]["horizontalOverflow"] = "Overflow"
    return t


def skin_entry(n, kind):
    if kind[0] == "stars":
        cond = [price_button(kind[1])]
    elif kind[0] == "ad":
        cond = [button("adBtn", [240, 110], [0, 0], "Sprites/UI/button_blue",
                       [call("/AdManager", "Middleware", "ShowRewardAd", "ShopAd%d" % kind[1])], [
                           node("Count", [rt([140, 90], [34, 4])] + text("(0/3)", 46, WHITE, 4)),
                           node("Icon", [rt([60, 60], [-66, 4]), image("Sprites/UI/icon_ad", raycast=False)]),
                           node("AdLoad", [rt([50, 50], [96, 30]), image("Sprites/UI/icon_spinner", raycast=False),
                                           {"type": "AdLoad"}]),
                       ], interactable=False)]
    elif kind[0] == "level":
        # The label's own text is the requirement the shop reads ("2-15").
        cond = [node("levelLabel", [rt([240, 110]), image("Sprites/UI/badge_level", raycast=False)] +
                     text(kind[1], 52, WHITE, 4), [
                    node("Caption", [rt([280, 60], [0, 82])] + text(size=34, color=BROWN, key="ReachLevel")),
                    node("Icon", [rt([48, 48], [-88, 4]), image("Sprites/UI/icon_lock", raycast=False)]),
                ]),
                price_button(kind[2], active=False)]
    else:
        cond = []
    lock = node("lock", [rt([300, 150], [0, -125])], cond)
    unlock = node("unLock", [rt([300, 150], [0, -125])], [
        button("useBtn", [240, 110], [0, 0], "Sprites/UI/button_blue", [shop_call("UseOnClick", n)],
               [label("Use", 44, (0, 4), 220)]),
        node("choose", [rt([240, 110]), image("Sprites/UI/shop_chosen", raycast=False)],
             [chosen_label()], active=False),
    ], active=False)
    window = node("Window", [rt([260, 230], [0, 80]), image("Sprites/UI/shop_window", raycast=False)], [
        node("Preview", [rt([240, 210]), {"type": "BladePreview", "blade": {"template": "Trail/blade%d" % n}}]),
    ])
    r, c = divmod(n, 3)
    return node("Skin%d" % n, [rt([300, 440], [(c - 1) * 320, 460 - r * 460]),
                               image("Sprites/UI/shop_tile", raycast=False)], [window, lock, unlock])


def shop():
    entries = [skin_entry(n, k) for n, k in enumerate(SKINS)]

    def paths(pred, leaf):
        return [ENTRIES + "/Skin%d/lock/%s" % (n, leaf) for n, k in enumerate(SKINS) if pred(k)]

    buy = paths(lambda k: k[0] in ("stars", "level"), "buyBtn")
    ads = sorted(((k[1], ENTRIES + "/Skin%d/lock/adBtn" % n) for n, k in enumerate(SKINS) if k[0] == "ad"))
    levels = paths(lambda k: k[0] == "level", "levelLabel")
    kids = [
        node("Title", [rt([700, 120], [0, 745])] + text(size=72, color=BROWN, key="Shop")),
        close_button("ShopOnClick", False, (400, 745)),
        node("Content", [rt([960, 1380], [0, -50])], entries),
    ]
    shop_board = node("Board", [rt([1000, 1680]), image("Sprites/UI/shop_board")], kids, scale=[0, 0, 1])
    plane = node("Plane", [rt(stretch=True)], [dim(), shop_board], active=False)
    return node("Shop", [rt(stretch=True),
                         {"type": "Shop", "content": ENTRIES, "buyCondition": buy,
                          "adCondition": [p for _, p in ads], "levelCondition": levels},
                         {"type": "ShopGameData"}], [plane])


def ui_canvas():
    shop_panel = shop()
    quit_buttons = [
        button("Yes", [300, 125], [-170, -200], "Sprites/UI/button_orange", [menu_call("QuitGame")],
               [label("Yes", 48, (0, 6), 280)]),
        button("No", [300, 125], [170, -200], "Sprites/UI/button_blue", [menu_call("QuitOnClick", False)],
               [label("No", 48, (0, 6), 280)]),
    ]
    return {"name": "UICanva", "layer": "UI",
            "components": [rt(), {"type": "Canvas", "sortingOrder": 10},
                           {"type": "CanvasScaler", "referenceResolution": [1080, 1920], "matchWidthOrHeight": 0.8}],
            "children": [
                node("ChooseLevelPanel", [rt(stretch=True)],
                     [level_page(1, 20), level_page(2, 30), level_page(3, 50)], active=False),
                shop_panel,
                setting_panel(),
                lottery(),
                message_panel("QuitPanel", "QuitTitle", "QuitQuestion", "QuitOnClick", quit_buttons),
            ]}


def scene():
    return {"name": "Menu",
            "comment": "Written by tools/make_menu_scene.py; edit the script and run it again.",
            "objects": [
                {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
                 "components": [{"type": "Camera", "orthographicSize": 5}]},
                {"name": "SoundManager", "components": [{"type": "AudioSource", "playOnAwake": False},
                                                        {"type": "SoundManager"}]},
                {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
                # The advertisement front the shop's advertisement buttons call.
                {"name": "AdManager", "components": [{"type": "AdManager"}, {"type": "Middleware"}]},
                main_canvas(),
                ui_canvas(),
                {"template": "UI/Transition"},
            ]}


def dumps(v, indent=0):
    """JSON with anything short on one line, so the file stays small and diffable."""
    flat = json.dumps(v, ensure_ascii=False, separators=(", ", ": "))
    if len(flat) + indent <= 150 or not isinstance(v, (dict, list)):
        return flat
    pad = " " * (indent + 1)
    if isinstance(v, list):
        return "[\n" + ",\n".join(pad + dumps(x, indent + 1) for x in v) + "]"
    items = [pad + json.dumps(k, ensure_ascii=False) + ": " + dumps(x, indent + 1) for k, x in v.items()]
    return "{\n" + ",\n".join(items) + "}"


def write(path, data):
    with open(path, "w", encoding="utf-8") as f:
        f.write(dumps(data) + "\n")
    print("wrote", path)


if __name__ == "__main__":
    write(OUT, scene())
    write(os.path.join(ROOT, "assets", "resources", "UI", "LevelButton.json"), level_button_template())
    write(os.path.join(ROOT, "assets", "resources", "UI", "LevelSettingPanel.json"), level_setting_panel_template())
