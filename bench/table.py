#!/usr/bin/env python3
"""Turns zr_bench's JSON output (with repetitions) into one Markdown table.

Benchmarks are named <scenario>/<subject>; subjects starting with "zr" are
the module, the others its peers.  Each module row shows its median and, per
peer of the same scenario, the peer's median with the ratio
peer time / module time: above 1 the module is faster.  Scenarios with no
module row of their own ("save+fsync/...") compare against the module's
rows of the scenario without "+fsync" (the module's save always commits).
A peer measured in a module row's own form ("protocol-wide" beside
"zr-wide") is that row's peer; the atomic protocol's floor commits too, so
it stands in the "save+fsync" rows as well.
"""
import json
import re
import sys

PEERS = ["pugixml", "tinyxml2", "boost", "floor", "protocol"]
# Peers whose runs include the commit to the device.
COMMITTING = {"protocol"}
# Scenario families in the order of the table; sizes and thread counts keep
# the order in which they were registered (runs are interleaved at random).
ORDER = ["get", "set", "readers", "readers+writer", "load", "save", "save+fsync", "enum", "list"]
PEER_TITLES = {"pugixml": "pugixml", "tinyxml2": "tinyxml2", "boost": "Boost.PropertyTree",
               "floor": "floor (map + shared_mutex)", "protocol": "floor (atomic protocol)"}
SUFFIX = re.compile(r"(/(real_time|threads:\d+|min_time:[^/]+|repeats:\d+))+$")
SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def medians(path):
    """{(scenario, subject): run} for every median aggregate, in the order
    of registration."""
    with open(path) as f:
        report = json.load(f)
    registered = lambda run: (run.get("family_index", 0), run.get("per_family_instance_index", 0))
    runs = {}
    for run in sorted(report["benchmarks"], key=registered):
        if run.get("aggregate_name") != "median" or run.get("error_occurred"):
            continue
        name = SUFFIX.sub("", run["run_name"])
        scenario, _, subject = name.rpartition("/")
        run["ns"] = run["real_time"] * SCALE[run["time_unit"]]
        runs[(scenario, subject)] = run
    return report.get("context", {}), runs


def show_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def show_run(run):
    """The median, with the rate the scenario is about."""
    text = show_time(run["ns"])
    if "bytes_per_second" in run:
        text += f" ({run['bytes_per_second'] / 1e6:.0f} MB/s)"
    elif "items_per_second" in run:
        text += f" ({run['items_per_second'] / 1e6:.2f} Mops/s"
        if "writes_per_second" in run:
            text += f", writer {run['writes_per_second'] / 1e3:.0f} kops/s"
        text += ")"
    return text


def table(runs):
    scenarios = list(dict.fromkeys(scenario for scenario, _ in runs))
    family = lambda scenario: scenario.split("/")[0]
    scenarios.sort(key=lambda s: ORDER.index(family(s)) if family(s) in ORDER else len(ORDER))
    lines = ["| scenario | module | " + " | ".join(PEER_TITLES[p] for p in PEERS) + " |",
             "|---|---|" + "---|" * len(PEERS)]
    for scenario in scenarios:
        own = scenario.replace("+fsync", "")
        modules = [s for (sc, s) in runs if sc == scenario and s.startswith("zr")] or \
                  [s for (sc, s) in runs if sc == own and s.startswith("zr")]
        for subject in modules:
            module = runs.get((scenario, subject)) or runs[(own, subject)]
            cell = show_run(module)
            base = runs.get((re.sub(r"/\d+t$", "/1t", scenario), subject))
            if base and base is not module and "items_per_second" in module:
                cell += f", {module['items_per_second'] / base['items_per_second']:.1f}x of 1t"
            row = [f"{scenario} {subject}", cell]
            form = subject[len("zr"):]
            for peer in PEERS:
                places = [scenario, own] if peer in COMMITTING else [scenario]
                other = next((runs[(place, name)] for place in places
                              for name in (peer + form, peer) if (place, name) in runs), None)
                row.append(f"{show_time(other['ns'])} ({other['ns'] / module['ns']:.2f}x)"
                           if other else "")
            lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def main():
    context, runs = medians(sys.argv[1])
    print(table(runs))


if __name__ == "__main__":
    main()
