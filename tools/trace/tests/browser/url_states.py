#!/usr/bin/env python3
"""Opens timeline pages in headless Chromium with a table of URL states and checks the view each opens on.

Usage: url_states.py SMALL_HTML CHAINLESS_HTML

SMALL_HTML is the page of examples/small.json (phases 0 and 1, 16 tiles, 40 transfers each);
CHAINLESS_HTML the page of chainless.json (phase 3 with transfers, phase 8 without any, so without a
critical chain). A link that names no view opens on the critical chain when the phase has one; a key
whose value is malformed or does not fit the page is left out, the rest of the link is still applied,
and a notice that the reader sees names every key left out and why. The tiles a case needs (on the
chain, off it) are read from the page's own data.
"""
import html
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


def page_data(path):
    source = open(path, encoding="utf-8").read()
    blob = re.search(r'<script type="application/json" id="timeline-data">(.*?)</script>', source, re.S)
    if not blob:
        sys.exit("url states: FAIL: %s has no timeline-data script element" % path)
    return {p["phase"]: p for p in json.loads(blob.group(1))["phases"]}


def chain_tiles(phase):
    return {phase["activities"][link["activity"]][0] for link in phase["chain"]}


def active_tiles(phase):
    return sorted({a[0] for a in phase["activities"]})


def open_page(path, state, profile):
    """The self-test report of the page opened at #selftest&STATE."""
    url = pathlib.Path(path).resolve().as_uri() + "#selftest" + ("&" + state if state else "")
    try:
        run = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                              "--no-first-run", "--window-size=1400,900", "--dump-dom", "--virtual-time-budget=5000", url],
                             capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None, "chromium did not finish within 60 s"
    found = re.search(r'<pre id="oxu-selftest"[^>]*>(.*?)</pre>', run.stdout, re.S)
    if run.returncode != 0 or not found or not found.group(1).strip():
        return None, "no self-test report (chromium status %d)" % run.returncode
    return json.loads(html.unescape(found.group(1))), ""


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: url_states.py SMALL_HTML CHAINLESS_HTML")
    if not shutil.which("chromium"):
        sys.exit("url states: FAIL: chromium is not installed (Debian package chromium)")
    small, chainless = sys.argv[1:3]
    phases = page_data(small)
    on_chain = sorted(chain_tiles(phases[0]))[0]
    off_chain = next(t for t in active_tiles(phases[0]) if t not in chain_tiles(phases[0]))
    tile_of_1 = active_tiles(phases[1])[0]

    # (page, state after #selftest, expected: phase, view, tile (-1: none), transfer (-1: none), cycles (None:
    # the whole phase), the keys the notice names and words it must hold).
    cases = [
        (small, "", 0, "chain", -1, -1, None, [], []),
        (small, "view=all", 0, "all", -1, -1, None, [], []),
        (small, "phase=1", 1, "chain", -1, -1, None, [], []),
        (small, "phase=7", 0, "chain", -1, -1, None, ["phase"], ["phase=7 (this page has phases 0, 1)"]),
        (small, "phase=1&transfer=99999", 1, "chain", -1, -1, None, ["transfer"],
         ["transfer=99999 (phase 1 has 40 transfers, 0 to 39)"]),
        (small, "view=all&cycles=abc", 0, "all", -1, -1, None, ["cycles"], ["cycles=abc (not a range of cycles"]),
        (small, "cycles=900000000-900000100&transfer=3", 0, "chain", -1, 3, None, ["cycles"], ["phase 0 ends by cycle"]),
        (small, "view=sideways", 0, "chain", -1, -1, None, ["view"], ["view=sideways (the view is all or chain)"]),
        (small, "zoom=2&view=all", 0, "all", -1, -1, None, ["zoom"], ["zoom=2 (not a key of this page"]),
        (small, "tile=%d" % on_chain, 0, "chain", on_chain, -1, None, [], []),
        (small, "tile=%d" % off_chain, 0, "all", off_chain, -1, None, [], []),
        (small, "view=chain&tile=%d" % off_chain, 0, "chain", -1, -1, None, ["tile"],
         ["tile=%d (it is not on the critical chain; view=all shows it)" % off_chain]),
        (small, "tile=99", 0, "chain", -1, -1, None, ["tile"], ["tile=99 (this chip has 16 tiles)"]),
        (small, "tile=x&transfer=3", 0, "chain", -1, 3, None, ["tile"], ["tile=x (not a tile number)"]),
        (small, "phase=1&view=all&tile=%d&cycles=100-200&transfer=3" % tile_of_1, 1, "all", tile_of_1, 3, [100, 200],
         [], []),
        (small, "phase=7&view=all&transfer=99999&cycles=100-200&tile=abc", 0, "all", -1, -1, [100, 200],
         ["phase", "transfer", "tile"], ["Ignored in the link: phase=7 (this page has phases 0, 1); transfer=99999 "
                                         "(phase 0 has 40 transfers, 0 to 39); tile=abc (not a tile number)."]),
        (chainless, "", 3, "chain", -1, -1, None, [], []),
        (chainless, "phase=8", 8, "all", -1, -1, None, [], []),
        (chainless, "phase=8&transfer=0", 8, "all", -1, -1, None, ["transfer"], ["transfer=0 (phase 8 has no transfer)"]),
    ]

    problems = []
    work = tempfile.mkdtemp()
    try:
        for page, state, phase, mode, tile, transfer, cycles, keys, words in cases:
            name = "%s#%s" % (os.path.basename(page), state)
            report, fault = open_page(page, state, os.path.join(work, "profile"))
            if report is None:
                problems.append("%s: %s" % (name, fault))
                continue
            got = report.get("opened") or {}
            notice = got.get("notice") or {}
            want = {"phase": phase, "mode": mode, "tile": tile, "transfer": transfer, "cycles": cycles}
            seen = {key: got.get(key) for key in want}
            if seen != want:
                problems.append("%s opened on %s, not %s" % (name, seen, want))
            if sorted(notice.get("keys") or []) != sorted(keys) or bool(notice.get("shown")) != bool(keys):
                problems.append("%s: the notice (shown %s) names %s, not %s" % (name, notice.get("shown"),
                                                                                notice.get("keys"), keys))
            missing = [w for w in words if w not in (notice.get("text") or "")]
            if missing:
                problems.append("%s: the notice %r does not say %s" % (name, notice.get("text"), missing))
            errors = report.get("errors") or []
            if errors:
                problems.append("%s: page errors %s" % (name, errors))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("url states: %d cases, %d problems" % (len(cases), len(problems)))
    if problems:
        sys.exit("url states: FAIL: " + "\n  ".join([""] + problems))


if __name__ == "__main__":
    main()
