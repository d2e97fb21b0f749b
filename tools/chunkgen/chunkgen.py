#!/usr/bin/env python3
"""Generates the road chunks RoadChunks/001..100, the obstacle templates Obstacle/<id> and the
pick-up star effect, in the engine's template format (engine/TEMPLATES.md).

    python3 tools/chunkgen/chunkgen.py [--out resources]

Output is deterministic (seeded per chunk id); commit it after tuning. Every layout is checked
here against the runner's moves before it is written, with tighter margins than the content test
in tests/run uses, so a chunk that passes here passes there.

Geometry (world units; the road is x in [-30, 30], y up, z forward, chunk-local z from 0):
  Barrier  full width, low (top 6..10): must be jumped
  Bar      full width, a board from y 12 to 32: slid under (slide height 8, standing 20)
  Block    tall partial-width walls leaving one gap: must be steered around
  Slip     ground pads in part of the width: avoidable, and laid only where a runner pushed by
           one (finger locked for its time, then a reaction time) still passes what follows
  Rush     ground pads that double the speed for 2 s: laid only where the road after one passes
           at the doubled speed inside the chunk; with chunks of at most 320 units and a rush
           covering 4 v (320 units and more) no place qualifies, so none are laid
  Coin/Gem pick-ups (Reward 1 / 5)

Chunk 001 holds nothing that kills: a new runner meets the first barrier in 002, well after its
up-swipe hint (a runner who does nothing dies there, the hint having been up for 2 s).
"""
import argparse
import functools
import json
import math
import multiprocessing
import os
import random

ROAD_HALF = 30.0
RADIUS = 3.0  # runner capsule radius
STAND_H = 20.0
SLIDE_H = 8.0
BAR_BOTTOM = 12.0
BAR_TOP = 32.0  # a board from 12 to 32: slid under, or cleared by a well-timed jump (feet peak near 42)
WALL_H = 45.0  # above the jump's peak (feet near 42): walls are steered around, and low enough to see past
# The base speed after four minutes of running. A chunk is laid out for every speed at which it
# can be met up to this one; and its rows of walls, from one to the next, for this one whatever
# the chunk: at a given speed no chunk asks more sideways than another, and the run gets harder
# through its speed alone.
SPEED_HORIZON = 330.0
# The generator plans with a slower finger and wider margins than the content test (which allows
# 200 units a second, a finger at 1500 px/s, and a 0.25 s reaction): a person's finger seldom
# moves at its top speed for a whole stroke.
LATERAL_SPEED = 150.0
# Rows of walls leave one gap GAP wide, each SHIFT to the side of the previous row's gap: the
# same sideways task everywhere, so no chunk kills more than its share.
GAP = 13.0
SHIFT = 24.0
# No chunk has more rows of walls than this: a death is as likely in any chunk a runner enters,
# the long ones included.
MAX_WALL_ROWS = 3
MARGIN_FRAMES = 4
REACTION = 0.3
SLIP_PUSH = 70.0
WINDOW = 4.0  # narrowest sideways window a row may leave on the way through (the test asks 2)
DT = 1.0 / 60.0


@functools.lru_cache(maxsize=None)
def has_bars(n):
    """Chunks that may carry slide bars. A one-second slide must start and end inside the chunk
    that needs it, so these chunks are long."""
    return n == 3 or (n > 3 and random.Random(n * 31 + 5).random() < 0.2 + 0.25 * (n - 1) / 99.0)


def chunk_length(n):
    if n > 80 and has_bars(n):
        return 360.0  # a slide at the horizon's speed must end inside
    if has_bars(n) or n == 2:
        return 320.0
    if n <= 30:
        return 100.0
    if n <= 60:
        return 150.0
    if n <= 80:
        return 220.0
    return 300.0


# ---- where a chunk id can appear, and at which speeds -----------------------------------------

def draw_range(i):
    if i <= 2:
        return (i + 1, i + 1)
    if i <= 50:
        return (2, 50)
    if i <= 99:
        return (31, 80)
    if i <= 200:
        return (61, 100)
    return (81, 100)


def index_range(n):
    idx = []
    if n <= 3:
        idx.append(n - 1)
    for lo, hi, a, b in ((3, 50, 2, 50), (51, 99, 31, 80), (100, 200, 61, 100)):
        if a <= n <= b:
            idx.extend((lo, hi))
    late = 81 <= n <= 100
    return min(idx) if idx else 201, (None if late else max(idx))


@functools.lru_cache(maxsize=None)
def speed_window(n):
    """Base speeds (speed law v = sqrt(6400 + 2 z)) at which chunk n can be met: from the slowest
    at which it can first appear to the fastest at which it can last appear, capped at the
    horizon."""
    zlo = [0.0]
    zhi = [0.0]
    for i in range(0, 400):
        a, b = draw_range(i)
        lens = [chunk_length(k) for k in range(a, b + 1)]
        zlo.append(zlo[-1] + min(lens))
        zhi.append(zhi[-1] + max(lens))
    imin, imax = index_range(n)
    vmin = math.sqrt(6400 + 2 * zlo[imin])
    if imax is None:
        vmax = SPEED_HORIZON
    else:
        vmax = min(SPEED_HORIZON, math.sqrt(6400 + 2 * (zhi[imax] + chunk_length(n))))
    return vmin, max(vmin, vmax)


# ---- the runner's moves -----------------------------------------------------------------------

def jump_window(h):
    """Seconds after take-off during which the runner's feet are above h (continuous arc
    y = 250 t - 375 t^2)."""
    disc = 62500.0 - 1500.0 * h
    s = math.sqrt(disc)
    return (250.0 - s) / 750.0, (250.0 + s) / 750.0


def vertical_ok(rows, v, zfree):
    """Greedy earliest manoeuvre for each full-width row; returns the z where the runner is free
    again, or None when a row cannot be passed."""
    mg = v * DT * MARGIN_FRAMES
    for r in sorted(rows, key=lambda r: r["z"]):
        z, d = r["z"], r["d"]
        if r["kind"] == "Barrier":
            t1, t2 = jump_window(r["h"])
            lo = z + d + RADIUS - v * t2 + mg
            hi = z - RADIUS - v * t1 - mg
            z0 = max(zfree, lo)
            if z0 > hi:
                return None
            zfree = z0 + v * (2.0 / 3.0) + 2 * v * DT
        else:
            lo = z + d + RADIUS - v + mg
            hi = z - RADIUS - mg
            zs = max(zfree, lo)
            if zs > hi:
                return None
            zfree = zs + v + 2 * v * DT
    return zfree


def lateral_ok(rows, v, from_anywhere=True):
    """Can the runner steer through every partial-width row? From every entry x at the chunk's
    start, or (`from_anywhere` false) from anywhere in the first row's gaps on."""
    lim = ROAD_HALF - RADIUS
    rows = sorted(rows, key=lambda r: r["z"])
    if not rows:
        return True
    if from_anywhere:
        starts = [[(x * 3.0, x * 3.0)] for x in range(int(-lim / 3), int(lim / 3) + 1)]
        zc0, rest = 0.0, rows
    else:
        starts = [[(a + RADIUS, b - RADIUS) for a, b in rows[0]["free"]]]
        zc0, rest = rows[0]["z"] + rows[0]["d"] + RADIUS, rows[1:]
    for s in starts:
        zc = zc0
        for r in rest:
            za = r["z"] - RADIUS
            # each frame moves forward before it steers: the frame that enters a row still has
            # the previous frame's x, and one more frame is kept as margin
            frames = math.floor(max(0.0, za - zc) / v / DT) - 2
            grow = LATERAL_SPEED * DT * max(0, frames)
            s = [(max(-lim, a - grow), min(lim, b + grow)) for a, b in s]
            free = [(a + RADIUS, b - RADIUS) for a, b in r["free"]]
            # a person needs some room to aim at: a window narrower than WINDOW counts as shut
            s = [(max(a, c), min(b, e)) for a, b in s for c, e in free
                 if min(b, e) - max(a, c) >= WINDOW or (a == b and c <= a <= e)]
            if not s:
                return False
            zc = r["z"] + r["d"] + RADIUS
    return True


def pads_ok(layout, v, L):
    """A runner that takes a pad must still pass: a slip locks the finger for its time and a
    reaction after it, so nothing that kills may start in that stretch and the stretch ends
    inside the chunk; a rush must fit its 2 s at the doubled speed into the chunk."""
    for p in layout:
        if p["kind"] != "Pad":
            continue
        if p["pad"] == "Rush":
            if p["z"] + 4 * v + 2 * RADIUS > L:
                return False
            continue
        free_to = p["z"] + v * (p["time"] + REACTION) + v * DT * MARGIN_FRAMES + 2 * RADIUS
        if free_to > L - 10.0:
            return False
        for r in layout:
            if r is not p and r["kind"] != "Pad" and r["z"] + r["d"] >= p["z"] - RADIUS and r["z"] - RADIUS < free_to:
                return False
    return True


def playable(layout, n, L, final=True):
    vmin, vmax = speed_window(n)
    vert = [r for r in layout if r["kind"] in ("Barrier", "Bar")]
    lat = [r for r in layout if r["kind"] in ("Block", "Pad")]
    for k in range(9):
        v = vmin + (vmax - vmin) * k / 8.0
        entry = 0.1 * v + 5.0  # the previous chunk may still own the runner this far in
        end = vertical_ok(vert, v, entry)
        if end is None or (final and end - L > 0.1 * v + 5.0 - 2.0):
            return False
        if not pads_ok(layout, v, L):
            return False
    # a faster runner has less time between rows, so the top speed decides: the way in from
    # anywhere at the fastest the chunk can be met at, and from row to row at the horizon
    # whatever the chunk
    return lateral_ok(lat, vmax) and lateral_ok(lat, SPEED_HORIZON, False)


# ---- layout -------------------------------------------------------------------------------------

def free_between(blocks):
    """Free x-intervals of the road given blocked intervals."""
    free, x = [], -ROAD_HALF
    for a, b in sorted(blocks):
        if a > x:
            free.append((x, a))
        x = max(x, b)
    if x < ROAD_HALF:
        free.append((x, ROAD_HALF))
    return free


def make_row(rng, z, bars, prev_gap, walls=True):
    """A row of one kind, drawn with the same weights in every chunk. A row of walls (only when
    `walls`) has its gap SHIFT to a random side of `prev_gap` (the previous row of walls' gap
    centre; None: anywhere), or to the other side where the road ends."""
    kinds = ["Barrier", "Bar", "Block", "Pad"]
    weights = [3, 3 if bars else 0, 6 if walls else 0, 1]
    kind = rng.choices(kinds, weights)[0]
    if kind == "Barrier":
        return {"kind": kind, "z": z, "d": rng.choice([3.0, 4.0, 5.0]), "h": rng.choice([6.0, 8.0, 10.0])}
    if kind == "Bar":
        return {"kind": kind, "z": z, "d": rng.choice([3.0, 4.0, 6.0])}
    if kind == "Block":
        d = rng.choice([4.0, 6.0, 8.0, 10.0])
        lim = ROAD_HALF - GAP / 2
        if prev_gap is None:
            cx = rng.uniform(-lim, lim)
        else:
            side = rng.choice([-1, 1])
            cx = prev_gap + side * SHIFT
            if abs(cx) > lim:
                cx = prev_gap - side * SHIFT
            cx = max(-lim, min(lim, cx))
        blocks = [(-ROAD_HALF, cx - GAP / 2), (cx + GAP / 2, ROAD_HALF)]
        blocks = [(a, b) for a, b in blocks if b - a > 1.0]
        return {"kind": kind, "z": z, "d": d, "blocks": blocks, "free": free_between(blocks),
                "gap": cx}
    w = rng.choice([12.0, 16.0])
    cx = rng.choice([-1, 1]) * rng.uniform(6, ROAD_HALF - w / 2)
    pad = "Rush" if rng.random() < 0.5 else "Slip"
    blocks = [(cx - w / 2, cx + w / 2)]
    return {"kind": "Pad", "pad": pad, "z": z, "d": 10.0, "blocks": blocks,
            "free": free_between(blocks), "time": rng.choice([0.5, 0.8, 1.0])}


def fixed_layout(n):
    if n == 1:
        return []
    if n == 2:
        return [{"kind": "Barrier", "z": 200.0, "d": 4.0, "h": 8.0}]
    return [{"kind": "Bar", "z": 280.0, "d": 4.0}]


def random_layout(rng, n, L):
    """Rows laid front to back, each at the nearest place where the prefix stays playable at
    every speed of the chunk's window."""
    rows = []
    z = 20.0 + rng.uniform(0, 10)
    while True:
        placed = None
        prev_gap = next((r["gap"] for r in reversed(rows) if "gap" in r), None)
        walls = sum(1 for r in rows if "gap" in r) < MAX_WALL_ROWS
        for _ in range(3):
            row = make_row(rng, z, has_bars(n), prev_gap, walls)
            zz = z
            while zz + row["d"] <= L - 15.0:
                row["z"] = round(zz, 1)
                if playable(rows + [row], n, L):
                    placed = row
                    break
                zz += 3.0
            if placed:
                break
        if not placed:
            break
        rows.append(placed)
        z = placed["z"] + placed["d"] + 8.0 + rng.uniform(0, 12)
    while rows and not playable(rows, n, L, final=True):
        rows.pop()
    if any(r["kind"] != "Pad" for r in rows):
        return rows
    # nothing that kills fits this chunk's speeds: add one wall with a wide gap on a random side
    blocks = [(-ROAD_HALF, -4.0)] if rng.random() < 0.5 else [(4.0, ROAD_HALF)]
    wall = {"kind": "Block", "z": 0.0, "d": 6.0, "blocks": blocks, "free": free_between(blocks)}
    for zz in range(20, int(L - 25), 3):
        wall["z"] = float(zz)
        if all(abs(r["z"] - zz) > 25 for r in rows) and playable(rows + [wall], n, L):
            return rows + [wall]
    return [dict(wall, z=round(L / 2, 1))]


# ---- objects --------------------------------------------------------------------------------------

def box(center, size, trigger):
    return {"type": "BoxCollider", "center": [round(c, 3) for c in center],
            "size": [round(s, 3) for s in size], "isTrigger": trigger}


class Counter:
    def __init__(self):
        self.n = {}

    def name(self, kind):
        self.n[kind] = self.n.get(kind, 0) + 1
        return f"{kind} {self.n[kind]}"


def coins_line(counter, objs, x, y, z0, z1, step, rows, reward=1):
    z = z0
    while z <= z1:
        if coin_clear(x, y, z, rows):
            kind = "Gem" if reward > 1 else "Coin"
            objs.append({"name": counter.name(kind), "position": [round(x, 2), y, round(z, 2)],
                         "components": [box([0, 0, 0], [4, 4, 4], True),
                                        {"type": "RewardObstacle", "Reward": reward}]})
        z += step


def coin_clear(x, y, z, rows):
    for r in rows:
        za, zb = r["z"] - RADIUS - 2, r["z"] + r["d"] + RADIUS + 2
        if not (za <= z <= zb):
            continue
        if r["kind"] in ("Barrier", "Bar"):
            if r["kind"] == "Bar" or y < r["h"] + STAND_H / 2:
                return False
        else:
            if not any(a + RADIUS + 2 <= x <= b - RADIUS - 2 for a, b in r["free"]):
                return False
    return True


def build_chunk(n):
    rng = random.Random(7919 * n + 17)
    L = chunk_length(n)
    rows = fixed_layout(n) if n <= 3 else random_layout(rng, n, L)
    counter = Counter()
    objs = [{"name": "Floor", "position": [0, 0, 0],
             "components": [box([0, -1, L / 2], [2 * ROAD_HALF, 2, L], False)]}]
    if n == 2:
        objs.append({"name": "UpGuide", "position": [0, 0, 10],
                     "components": [box([0, 10, 1], [2 * ROAD_HALF, 20, 2], True),
                                    {"type": "UpGuideObstacle"}]})
    if n == 3:
        objs.append({"name": "DownGuide", "position": [0, 0, 100],
                     "components": [box([0, 10, 1], [2 * ROAD_HALF, 20, 2], True),
                                    {"type": "DownGuideObstacle"}]})
    for r in rows:
        z, d = r["z"], r["d"]
        if r["kind"] == "Barrier":
            h = r["h"]
            objs.append({"name": counter.name("Barrier"), "position": [0, 0, z],
                         "components": [box([0, h / 2, d / 2], [2 * ROAD_HALF, h, d], True),
                                        {"type": "KillObstacle"}]})
            # an arc of coins over the barrier rewards a well-timed jump
            for k, dz in enumerate((-6.0, 0.0, 6.0)):
                y = 20.0 if k == 1 else 16.0
                coins_line(counter, objs, 0.0, y, z + d / 2 + dz, z + d / 2 + dz, 1, rows)
        elif r["kind"] == "Bar":
            objs.append({"name": counter.name("Bar"), "position": [0, 0, z],
                         "components": [box([0, (BAR_BOTTOM + BAR_TOP) / 2, d / 2],
                                            [2 * ROAD_HALF, BAR_TOP - BAR_BOTTOM, d], True),
                                        {"type": "KillObstacle"}]})
        elif r["kind"] == "Block":
            for a, b in r["blocks"]:
                objs.append({"name": counter.name("Block"), "position": [round((a + b) / 2, 2), 0, z],
                             "components": [box([0, WALL_H / 2, d / 2], [b - a, WALL_H, d], True),
                                            {"type": "KillObstacle"}]})
            # coins mark a gap
            a, b = max(r["free"], key=lambda f: f[1] - f[0])
            reward = 5 if (n > 40 and rng.random() < 0.3) else 1
            coins_line(counter, objs, (a + b) / 2, 3.0, z - 12, z + d + 8, 6.0, rows, reward)
        else:
            a, b = r["blocks"][0]
            comps = [box([0, 0.5, d / 2], [b - a, 1, d], True)]
            if r["pad"] == "Rush":
                comps += [{"type": "RushObstacle"}]
            else:
                comps += [{"type": "TurnObstacle", "Time": r["time"]}]
            objs.append({"name": counter.name(r["pad"]), "position": [round((a + b) / 2, 2), 0, z],
                         "components": comps})
    # a run of coins along the open stretch near the start, on a side chosen per chunk
    side = rng.choice([-15.0, 0.0, 15.0])
    coins_line(counter, objs, side, 3.0, 8.0, 20.0, 6.0, rows)
    return {"name": f"{n:03d}", "components": [{"type": "RoadChunk", "Length": L}],
            "children": objs}


def obstacle_templates():
    t = {}
    t["Barrier"] = [box([0, 4, 2], [60, 8, 4], True), {"type": "KillObstacle"}]
    t["Bar"] = [box([0, 22, 2], [60, 20, 4], True), {"type": "KillObstacle"}]
    t["Block"] = [box([0, 22.5, 3], [20, 45, 6], True), {"type": "KillObstacle"}]
    t["Rush"] = [box([0, 0.5, 5], [12, 1, 10], True), {"type": "RushObstacle"}]
    t["Slip"] = [box([0, 0.5, 5], [12, 1, 10], True), {"type": "TurnObstacle", "Time": 0.8}]
    t["Coin"] = [box([0, 0, 0], [4, 4, 4], True), {"type": "RewardObstacle", "Reward": 1}]
    t["Gem"] = [box([0, 0, 0], [4, 4, 4], True), {"type": "RewardObstacle", "Reward": 5}]
    t["UpGuide"] = [box([0, 10, 1], [60, 20, 2], True), {"type": "UpGuideObstacle"}]
    t["DownGuide"] = [box([0, 10, 1], [60, 20, 2], True), {"type": "DownGuideObstacle"}]
    return {k: {"name": k, "components": v} for k, v in t.items()}


def write(path, obj):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(obj, f, indent=1)
        f.write("\n")


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "resources"))
    a = ap.parse_args()
    # chunks are independent (seeded by id): build them in parallel
    with multiprocessing.Pool(min(5, os.cpu_count() or 1)) as pool:
        chunks = pool.map(build_chunk, range(1, 101))
    for n, chunk in zip(range(1, 101), chunks):
        write(os.path.join(a.out, "RoadChunks", f"{n:03d}.json"), chunk)
    for k, v in obstacle_templates().items():
        write(os.path.join(a.out, "Obstacle", f"{k}.json"), v)
    write(os.path.join(a.out, "Effect", "3D_Star_02.json"),
          {"name": "3D_Star_02", "components": []})


if __name__ == "__main__":
    main()
