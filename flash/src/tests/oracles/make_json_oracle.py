#!/usr/bin/env python3
"""Writes <name>.tree beside every json/<name>.json: Python's json module's
reading of the document, one node per line in document order:
    <depth> <key as UTF-8 hex, or -> <type> <value>
type: null, object, array, string (value: UTF-8 hex, prefixed x), int,
float, bool (0 or 1).

Run from this folder: python3 make_json_oracle.py
"""
import glob
import json


class Obj(list):
    pass


def lines(value, depth, key, out):
    name = "-" if key is None else "x" + key.encode("utf-8").hex()
    if value is None:
        out.append("%d %s null -" % (depth, name))
    elif isinstance(value, Obj):
        out.append("%d %s object -" % (depth, name))
        for k, v in value:
            lines(v, depth + 1, k, out)
    elif isinstance(value, list):
        out.append("%d %s array -" % (depth, name))
        for v in value:
            lines(v, depth + 1, None, out)
    elif isinstance(value, str):
        out.append("%d %s string x%s" % (depth, name, value.encode("utf-8").hex()))
    elif isinstance(value, bool):
        out.append("%d %s bool %d" % (depth, name, int(value)))
    elif isinstance(value, int):
        out.append("%d %s int %d" % (depth, name, value))
    else:
        out.append("%d %s float %r" % (depth, name, value))


for path in sorted(glob.glob("json/*.json")):
    with open(path, encoding="utf-8") as f:
        document = json.load(f, object_pairs_hook=Obj)
    out = []
    lines(document, 0, None, out)
    with open(path[:-5] + ".tree", "w") as f:
        f.write("\n".join(out) + "\n")
