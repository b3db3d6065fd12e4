#!/usr/bin/env python3
"""Checks the self-test report a timeline page wrote, against the page's own data.

Usage: check_report.py VIEW PAGE_HTML DOM_HTML CHROMIUM_LOG WALL_MS

VIEW is "all" or "chain": the view the page was opened in. What must be on screen is worked out here
from the data blob in PAGE_HTML, not taken from the page's script, so a fault in the page's own
reading of its data shows up as a difference. Prints one line of figures; exits 1 with every problem
found.
"""
import html
import json
import re
import sys

# The colours every reader of the timeline relies on, independent of the page's own constants.
COLOURS = {"send": "#4e79a7", "receive": "#59a14f", "partner": "#f28e2b", "critical": "#e15759",
           "arrow": "#7b1113"}
RECEIVE = 1
# The keys of the page's probe of a hash whose every value is wrong (#phase=x&view=sideways&...&zoom=2).
BAD_HASH_KEYS = ["phase", "view", "cycles", "tile", "transfer", "zoom"]
# CSS pixels a drawn rectangle may stray from where the data puts it (floating-point rounding only).
SLACK = 0.01


def load_report(dom_path):
    dom = open(dom_path, encoding="utf-8", errors="replace").read()
    found = re.search(r'<pre id="oxu-selftest"[^>]*>(.*?)</pre>', dom, re.S)
    if not found or not found.group(1).strip():
        sys.exit("browser test: FAIL: the page wrote no self-test report (did its script run?)")
    return json.loads(html.unescape(found.group(1)))


def load_phase(page_path, problems):
    source = open(page_path, encoding="utf-8").read()
    blob = re.search(r'<script type="application/json" id="timeline-data">(.*?)</script>', source, re.S)
    if not blob:
        sys.exit("browser test: FAIL: the page has no timeline-data script element")
    try:
        phase = json.loads(blob.group(1))["phases"][0]
        phase["chain"], phase["activities"]
    except (ValueError, KeyError, IndexError, TypeError) as error:
        sys.exit("browser test: FAIL: the page holds no usable timeline data (%s); %s" % (error, "; ".join(problems)))
    return phase


def chain_tiles(phase):
    """The chain view's rows: each link's tile, earliest link first, each tile once, then the tile of the
    activity that sets the horizon."""
    tiles = []
    horizon = phase.get("horizonActivity")
    ends = [horizon] if phase["chain"] and isinstance(horizon, int) else []
    for activity in [link["activity"] for link in phase["chain"]] + ends:
        tile = phase["activities"][activity][0]
        if tile not in tiles:
            tiles.append(tile)
    return tiles


def active_tiles(phase):
    return sorted({a[0] for a in phase["activities"]})


def gap_label(link):
    """What a gap waited for: row timing when it added most of the gap, else the link's cause."""
    cause = "row-timing" if link["rowTiming"] > link["gap"] - link["rowTiming"] else link["cause"]
    return "%s %d" % (cause, link["gap"])


def check_colours(report, expected, problems):
    colours = report.get("colours") or {}
    palette = report.get("palette") or {}
    for name in expected:
        if not palette.get(COLOURS[name], 0) > 0:
            problems.append("no %s pixel of exactly %s on the canvas" % (name, COLOURS[name]))
        elif colours.get(name) != palette[COLOURS[name]]:
            problems.append("the page counts %s %s pixels, its palette %s" % (colours.get(name), name, palette[COLOURS[name]]))


def check_hover(report, problems):
    """Hovering: a tile's name shows its summary, a bar its transfer, and the bar's transfer is outlined."""
    hover = report.get("hover") or {}
    for place, words in (("tile", ("busy send", "busy receive", "idle", "program words")),
                         ("bar", ("transfer", "destinations", "memory end"))):
        missing = [word for word in words if word not in (hover.get(place) or "")]
        if missing:
            problems.append("hovering a %s shows no %s (tooltip: %r)" % (place, ", ".join(missing), hover.get(place)))
    if not hover.get("outlined", 0) > 0:
        problems.append("hovering a bar outlined none of its transfer's bars")


def check_search(report, phase, rows, view, problems):
    """Searching a tile shows and tints its row; a transfer highlights exactly its bars on the view's rows;
    nonsense gets a message; Escape clears; the selection reaches the URL."""
    search = report.get("search") or {}
    tile = search.get("tile") or {}
    wanted = re.fullmatch(r"tile (\d+)", tile.get("query", ""))
    if not wanted:
        problems.append("the page did not search for a tile")
    else:
        if tile.get("focused") != int(wanted.group(1)) or not tile.get("rowVisible"):
            problems.append("searching %r left focus %s, row visible %s" % (tile["query"], tile.get("focused"), tile.get("rowVisible")))
        if tile.get("mode") != view:
            problems.append("searching %r, a tile of this view, switched to the %s view" % (tile["query"], tile.get("mode")))
    transfer = search.get("transfer") or {}
    wanted = re.fullmatch(r"transfer (\d+)", transfer.get("query", ""))
    if not wanted:
        problems.append("the page did not search for a transfer")
    else:
        t = int(wanted.group(1))
        on_rows = set(rows)
        expected = sorted(i for i, a in enumerate(phase["activities"]) if a[2] == t and a[0] in on_rows)
        if transfer.get("selected") != t:
            problems.append("searching %r selected transfer %s" % (transfer["query"], transfer.get("selected")))
        if sorted(transfer.get("highlighted") or []) != expected:
            problems.append("transfer %d highlights activities %s, its bars on this view are %s"
                            % (t, transfer.get("highlighted"), expected))
        if expected and not transfer.get("outlined", 0) > 0:
            problems.append("transfer %d: no bar outlined on screen" % t)
        hash_keys = dict(item.partition("=")[::2] for item in transfer.get("hash", "").lstrip("#").split("&"))
        if hash_keys.get("transfer") != str(t) or hash_keys.get("view") != view or "selftest" not in hash_keys:
            problems.append("the URL after selecting transfer %d reads %r" % (t, transfer.get("hash")))
    invalid = search.get("invalid") or {}
    if not invalid.get("message") or not invalid.get("bad"):
        problems.append("searching %r showed no complaint" % invalid.get("query"))
    escape = search.get("escape") or {}
    if escape.get("selected") != -1 or escape.get("focused") != -1:
        problems.append("Escape left transfer %s, tile %s selected" % (escape.get("selected"), escape.get("focused")))
    bad_hash = report.get("badHash") or {}
    if not bad_hash.get("unchanged"):
        problems.append("a hash of invalid values changed the view: %s -> %s" % (bad_hash.get("before"), bad_hash.get("after")))
    notice = bad_hash.get("notice") or {}
    if not notice.get("shown") or sorted(notice.get("keys") or []) != sorted(BAD_HASH_KEYS):
        problems.append("a hash of invalid values shows the notice %r naming %s, not every one of %s"
                        % (notice.get("text"), notice.get("keys"), BAD_HASH_KEYS))
    opened = (report.get("opened") or {}).get("notice") or {}
    if opened.get("shown"):
        problems.append("a URL with nothing wrong in it shows the notice %r" % opened.get("text"))


def check_overview(report, phase, rows, problems):
    overview = report.get("overview") or {}
    if overview.get("rows") != len(rows):
        problems.append("the overview strip has %s rows, the view %d" % (overview.get("rows"), len(rows)))
    marked = len([t for t in chain_tiles(phase) if t in set(rows)])
    if overview.get("chainMarks") != marked:
        problems.append("the overview strip marks %s chain tiles, %d are on its rows" % (overview.get("chainMarks"), marked))
    if overview.get("lowerBoundMark") != (phase.get("lowerBoundTile") in set(rows)):
        problems.append("the overview strip's lower-bound mark is %s" % overview.get("lowerBoundMark"))


def check_all_view(report, phase, problems):
    """The first view of all tiles: the colours that its rows must show."""
    shown = report.get("rowsShown") or []
    if len(shown) != 2:
        problems.append("the page does not say which tile rows its first view shows")
    # A full-chip phase shows only its first rows at first, so a PartnerBusy or chain colour is only
    # expected when one of those activities is on a row of that first screen.
    on_screen = lambda a: len(shown) == 2 and shown[0] <= a[0] <= shown[1]
    expected = ["send", "receive"]
    if any(on_screen(phase["activities"][link["activity"]]) for link in phase["chain"]):
        expected.append("critical")
    if any(a[1] == 2 and on_screen(a) for a in phase["activities"]):
        expected.append("partner")
    check_colours(report, expected, problems)
    if report.get("rowCount") != len(active_tiles(phase)):
        problems.append("the page has %s rows, the data %d active tiles" % (report.get("rowCount"), len(active_tiles(phase))))


def check_chain_view(report, phase, problems):
    """Every link's bar where its row and cycles put it, inside the plot and the window; arrows; labels."""
    chain, acts = phase["chain"], phase["activities"]
    tiles = chain_tiles(phase)
    got = report.get("chain")
    if not got:
        problems.append("the page reports no chain view")
        return {}
    if got.get("rows") != tiles:
        problems.append("the chain view's rows are %s, the chain's tiles in order %s" % (got.get("rows"), tiles))
    if got.get("links") != len(chain):
        problems.append("the page counts %s links, the data %d" % (got.get("links"), len(chain)))
    lay = got.get("layout") or {}
    need = ("axisH", "rowH", "laneH", "laneTop", "scrollTop", "gutter", "viewStart", "pxPerCycle", "cssW", "cssH",
            "canvasTop", "canvasLeft", "innerWidth", "innerHeight")
    if any(key not in lay for key in need):
        problems.append("the chain report has no layout (%s)" % ", ".join(k for k in need if k not in lay))
        return {}
    bars = got.get("bars") or []
    if len(bars) != len(chain):
        problems.append("the page reports %d link bars for %d links" % (len(bars), len(chain)))
    inside = 0
    for i, (link, bar) in enumerate(zip(chain, bars)):
        act = acts[link["activity"]]
        where = "link %d (transfer %d, tile %d)" % (i + 1, link["transfer"], act[0])
        if bar.get("activity") != link["activity"]:
            problems.append("%s: the page draws activity %s, the data says %d" % (where, bar.get("activity"), link["activity"]))
            continue
        x, y, w, h = bar["rect"]
        side = 1 if act[1] == RECEIVE else 0
        want_x = lay["gutter"] + (act[3] - lay["viewStart"]) * lay["pxPerCycle"]
        want_y = lay["axisH"] + tiles.index(act[0]) * lay["rowH"] + lay["laneTop"][side] - lay["scrollTop"] if act[0] in tiles else None
        if abs(x - want_x) > SLACK or want_y is None or abs(y - want_y) > SLACK:
            problems.append("%s: bar at (%.2f, %.2f), its cycle and row put it at (%.2f, %s)" % (where, x, y, want_x, want_y))
        in_plot = (x >= lay["gutter"] - SLACK and x + w <= lay["cssW"] + SLACK and
                   y >= lay["axisH"] - SLACK and y + h <= lay["cssH"] + SLACK)
        in_window = (lay["canvasLeft"] + x + w <= lay["innerWidth"] + SLACK and
                     lay["canvasTop"] + y + h <= lay["innerHeight"] + SLACK)
        if not in_plot:
            problems.append("%s: bar (%.1f, %.1f, %.1f, %.1f) is outside the plot" % (where, x, y, w, h))
        elif not in_window:
            problems.append("%s: bar at y %.1f is below the window (%d pixels tall)" % (where, lay["canvasTop"] + y, lay["innerHeight"]))
        elif not bar.get("drawn") or not bar.get("pixels", 0) > 0:
            problems.append("%s: bar not drawn (drawn %s, %s pixels of its colour)" % (where, bar.get("drawn"), bar.get("pixels")))
        else:
            inside += 1
    if got.get("drawn") != len(chain):
        problems.append("the page drew %s of %d link bars" % (got.get("drawn"), len(chain)))
    # The activity that sets the horizon is drawn on its row, in the chain's colour, up to its end.
    horizon = phase.get("horizonActivity")
    if chain and isinstance(horizon, int):
        bar = got.get("horizon") or {}
        act = acts[horizon]
        want_y = lay["axisH"] + tiles.index(act[0]) * lay["rowH"] + lay["laneTop"][1 if act[1] == RECEIVE else 0] - lay["scrollTop"]
        rect = bar.get("rect") or [None, None, 0, 0]
        if bar.get("activity") != horizon or rect[1] is None or abs(rect[1] - want_y) > SLACK or bar.get("drawn") is not True:
            problems.append("the bar that sets the horizon (activity %d, tile %d) is not drawn on its row: %s" % (horizon, act[0], bar))

    # An arrow joins two consecutive links unless they sit end to start on the same lane of one row; it
    # runs from the earlier link's end on that link's lane to the later link's start on its lane.
    lane = lambda link: (acts[link["activity"]][0], acts[link["activity"]][1] == RECEIVE)
    x_of = lambda cycle: lay["gutter"] + (cycle - lay["viewStart"]) * lay["pxPerCycle"]
    y_of = lambda link: (lay["axisH"] + tiles.index(lane(link)[0]) * lay["rowH"] - lay["scrollTop"] +
                         lay["laneTop"][int(lane(link)[1])] + lay["laneH"] / 2)
    drawn_arrows = {a.get("from"): a for a in got.get("arrows") or []}
    needed = [i for i in range(1, len(chain)) if lane(chain[i - 1]) != lane(chain[i]) or chain[i]["start"] > chain[i - 1]["end"]]
    if sorted(drawn_arrows) != [i - 1 for i in needed]:
        problems.append("the page drew arrows from links %s, the chain needs them from links %s"
                        % ([i + 1 for i in sorted(drawn_arrows) if isinstance(i, int)], needed))
    for i in needed:
        arrow = drawn_arrows.get(i - 1)
        if not arrow:
            continue
        want = [[x_of(chain[i - 1]["end"]), y_of(chain[i - 1])], [x_of(chain[i]["start"]), y_of(chain[i])]]
        got_points = [arrow.get("start") or [0, 0], arrow.get("end") or [0, 0]]
        if any(abs(g - w) > SLACK for gp, wp in zip(got_points, want) for g, w in zip(gp, wp)):
            problems.append("the arrow into link %d runs %s, the chain puts it at %s" % (i + 1, got_points, want))
        elif not arrow.get("pixels", 0) > 0:
            problems.append("the arrow into link %d has no pixel of its colour on the canvas" % (i + 1))
    arrows = len(needed)
    expected = ["send", "receive", "critical"] + (["arrow"] if arrows else [])
    check_colours(report, expected, problems)
    # A gap label names what the gap waited for and sits in the band above its own link's row.
    for label in got.get("labels") or []:
        i = label.get("link")
        if not isinstance(i, int) or not 0 <= i < len(chain):
            problems.append("a gap label for no link: %s" % label)
            continue
        if label.get("text") != gap_label(chain[i]):
            problems.append("link %d's gap is labelled %r, it waited for %r" % (i + 1, label.get("text"), gap_label(chain[i])))
        x, y, w, h = label.get("rect") or [0, 0, 0, 0]
        row_top = lay["axisH"] + tiles.index(lane(chain[i])[0]) * lay["rowH"] - lay["scrollTop"]
        if not (x >= lay["gutter"] - SLACK and x + w <= lay["cssW"] + SLACK and
                row_top - SLACK <= y and y + h <= row_top + lay["laneTop"][0] + SLACK):
            problems.append("link %d's gap label %s is not above its lanes in row %.1f" % (i + 1, label.get("rect"), row_top))
    gap_hover = (report.get("hover") or {}).get("gap")
    if got.get("labels") and not (gap_hover and "waited for" in gap_hover.get("tooltip", "") and
                                  isinstance(gap_hover.get("link"), int) and 0 <= gap_hover["link"] < len(chain) and
                                  gap_label(chain[gap_hover["link"]]).split()[0] in gap_hover["tooltip"]):
        problems.append("hovering a gap label shows no tooltip naming what it waited for (%r)" % gap_hover)
    return {"links": len(chain), "inside": inside, "arrows": len(drawn_arrows), "labels": len(got.get("labels") or []),
            "rows": len(tiles), "rowH": lay["rowH"]}


def check_console(log_path, problems):
    # The page writes nothing to the console, so any console line from a file:// page is a fault; chromium's
    # own noise (dbus, gpu, sandbox) has no CONSOLE tag and no "Uncaught".
    for line in open(log_path, encoding="utf-8", errors="replace"):
        if ("CONSOLE" in line and "source: file://" in line) or "Uncaught" in line:
            problems.append("console: " + line.strip())


def main():
    view, page_path, dom_path, log_path, wall_ms = sys.argv[1:6]
    problems = []
    report = load_report(dom_path)
    if not report.get("ok"):
        problems.append("the page reports ok=false")
    if report.get("errors"):
        problems.append("page errors: %s" % "; ".join(report["errors"]))
    if report.get("mode") != view:
        problems.append("the page opened in the %s view, not the %s view" % (report.get("mode"), view))
    phase = load_phase(page_path, problems)
    if not report.get("bars", 0) > 0:
        problems.append("no bar drawn")

    if view == "chain":
        figures = check_chain_view(report, phase, problems)
        rows = chain_tiles(phase)
    else:
        check_all_view(report, phase, problems)
        figures = {}
        rows = active_tiles(phase)
    check_hover(report, problems)
    check_search(report, phase, rows, view, problems)
    check_overview(report, phase, rows, problems)
    check_console(log_path, problems)

    colours = report.get("colours") or {}
    if view == "chain":
        print("timeline page, chain view: firstDrawMs %s, links %s, drawn in one screen %s, arrows %s, gap labels %s, "
              "rows %s of %s px, critical pixels %s, dump-dom %.1f s"
              % (report.get("firstDrawMs"), figures.get("links"), figures.get("inside"), figures.get("arrows"),
                 figures.get("labels"), figures.get("rows"), figures.get("rowH"), colours.get("critical"),
                 int(wall_ms) / 1000))
    else:
        print("timeline page: firstDrawMs %s, bars %s, pixels send %s receive %s partner %s critical %s, dump-dom %.1f s"
              % (report.get("firstDrawMs"), report.get("bars"), colours.get("send"), colours.get("receive"),
                 colours.get("partner"), colours.get("critical"), int(wall_ms) / 1000))
    if problems:
        sys.exit("browser test: FAIL: " + "; ".join(problems))


if __name__ == "__main__":
    main()
