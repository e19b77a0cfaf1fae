# SPDX-License-Identifier: GPL-2.0-or-later
"""The median time of each command over hyperfine's JSON exports of several rounds, in the order
the commands were first given."""
import json
import statistics


def medians(paths):
    runs = {}
    for path in paths:
        with open(path) as f:
            for result in json.load(f)["results"]:
                runs.setdefault(result["command"], []).extend(result["times"])
    return {command: statistics.median(times) for command, times in runs.items()}
