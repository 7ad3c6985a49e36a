#!/usr/bin/python3
"""Checks level templates through the real game, headless.

    tools/check_level.py [N ...]      (default: every Level/N template)

For each level: it loads without errors or warnings, its objects have unique
names and sit on the stage (x within 2.5, y within 3.8, no star or nest under
the bubble tool button), every reference in it
resolves (the level's copy exists), every object the egg can touch has a
kind (a TypeConst on it or on a parent inside the level), and its replays in
tests/replays still win (with the stars they promise). A level without a
three-star replay is noted in the report (keep those rare and deliberate).
Replays may carry "prefs" the player owned (bubble tools in stock). Exit
status 1 when a level fails, 2 when the game binary is missing.
"""
import json, os, re, subprocess, sys, tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAME = os.environ.get("NEST_GAME", os.path.join(ROOT, "build", "nestling"))
LEVELS = os.path.join(ROOT, "assets", "resources", "Level")
REPLAYS = os.path.join(ROOT, "tests", "replays")
# Parts of the eggs and of the ropes and chains: they carry no kind of their own.
EXEMPT_COMPONENTS = {"EggNew", "Egg", "LevelRope", "UseLineRenderer", "CreateRope"}


def run(level, seconds, replay=None, prefs=None):
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "dump.json")
        cmd = [GAME, "--headless", "--data-dir", os.path.join(tmp, "data"), "--level", str(level),
               "--seconds", str(seconds), "--dump", dump]
        if replay:
            cmd += ["--input", replay]
        for k, v in (prefs or {}).items():
            cmd += ["--pref", "%s=%s" % (k, v)]
        env = dict(os.environ, SDL_AUDIODRIVER="dummy", SDL_VIDEODRIVER="offscreen")
        p = subprocess.run(cmd, capture_output=True, text=True, env=env)
        out = p.stdout + p.stderr
        if p.returncode != 0 or not os.path.exists(dump):
            return None, out
        with open(dump) as f:
            return json.load(f), out


def level_objects(dump, level):
    """The level's objects by path (the dump lists every object flat)."""
    root = "Level%d(Clone)" % level
    return {o["path"]: o for o in dump["objects"] if o["path"] == root or o["path"].startswith(root + "/")}


def unkinded(objects):
    bad = []
    for path, o in sorted(objects.items()):
        if not any(c.endswith("Collider2D") for c in o.get("components", [])):
            continue
        chain, parts = [], path.split("/")
        for i in range(len(parts), 1, -1):
            chain.append(objects.get("/".join(parts[:i]), {}))
        comps = set(c for n in chain for c in n.get("components", []))
        if "TypeConst" in comps or comps & EXEMPT_COMPONENTS or any(n.get("tag") == "rope2D" for n in chain):
            continue
        bad.append(path)
    return bad


def duplicate_names(level):
    """Names used twice in the level file: replays and the solver find things by path."""
    with open(os.path.join(LEVELS, "%d.json" % level)) as f:
        names = [c.get("name") for c in json.load(f).get("children", []) if c.get("name")]
    return sorted(set(n for n in names if names.count(n) > 1))


# The stage at the camera's size: what matters stays clear of the top band
# (level label and buttons) and the bottom band (tools and chicken), and
# nothing the egg must reach sits under the bubble tool button.
STAGE_X, STAGE_Y = 2.5, 3.8
TOOL_CORNER = (-1.6, -2.9)


def off_stage(objects):
    bad = []
    for path, o in sorted(objects.items()):
        parts = path.split("/")
        if len(parts) != 2 or "position" not in o:
            continue
        name = parts[1]
        # Failure zones lie off the stage on purpose; hints follow their target.
        if name.startswith("Failed") or name.startswith("Hint"):
            continue
        x, y = o["position"][0], o["position"][1]
        if abs(x) > STAGE_X + 1e-3 or abs(y) > STAGE_Y + 1e-3:
            bad.append("off the stage: %s at (%.2f, %.2f)" % (name, x, y))
        elif (name.startswith("Star") or name == "Nest") and x < TOOL_CORNER[0] and y < TOOL_CORNER[1]:
            bad.append("under the bubble tool button: %s at (%.2f, %.2f)" % (name, x, y))
    return bad


def check(level):
    problems = ["name used twice: " + n for n in duplicate_names(level)]
    dump, out = run(level, 0.5)
    if dump is None:
        return ["the game did not run:\n" + out]
    for line in out.splitlines():
        if re.match(r"\[(error|warning)\]", line):
            problems.append("log: " + line)
    objects = level_objects(dump, level)
    if not objects:
        return problems + ["the level was not made (a reference or the file is broken)"]
    problems += ["no kind: " + p for p in unkinded(objects)]
    problems += off_stage(objects)
    replays = sorted(f for f in os.listdir(REPLAYS) if re.fullmatch(r"level-%d(-3star)?\.json" % level, f))
    if not any(f == "level-%d.json" % level for f in replays):
        problems.append("no replay tests/replays/level-%d.json" % level)
    for f in replays:
        path = os.path.join(REPLAYS, f)
        with open(path) as fh:
            spec = json.load(fh)
        want = 3 if f.endswith("-3star.json") else spec.get("stars", 0)
        d, out = run(level, spec.get("seconds", 10), path, spec.get("prefs"))
        if d is None:
            problems.append(f + ": the game did not run")
            continue
        won = d["prefs"].get("Level%d" % level) == "win"
        stars = d["prefs"].get("singleLevelStar%d" % level, 0)
        if not won:
            problems.append(f + ": no longer wins")
        elif stars < want:
            problems.append("%s: %d stars, %d expected" % (f, stars, want))
    return problems


def notes(level):
    """What the report says without failing the level."""
    if not os.path.exists(os.path.join(REPLAYS, "level-%d-3star.json" % level)):
        return ["no three-star replay: the solver found no way to collect all three stars"]
    return []


def main(argv):
    if any(not a.isdigit() for a in argv):
        print(__doc__.strip())
        return 0 if argv in (["-h"], ["--help"]) else 2
    if not os.path.exists(GAME):
        print("no game binary at " + GAME + " (build first)")
        return 2
    levels = [int(a) for a in argv] or sorted(int(f[:-5]) for f in os.listdir(LEVELS) if re.fullmatch(r"\d+\.json", f))
    failed = 0
    for n in levels:
        problems = check(n)
        print("Level %d: %s" % (n, "ok" if not problems else "FAILED"))
        for p in problems:
            print("  " + p)
        for p in notes(n):
            print("  note: " + p)
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
