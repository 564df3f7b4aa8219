#!/usr/bin/env python3
"""Counts the shape of the Python code's imports: the modules of the drivers' package
(driver/pibench_driver, the upper floor) and of the report tool (report/pibench_report, the
lower floor), every import between them (at the top of a module or inside a function), the
circles, the imports that run back up, and how many levels the modules stand on.

    tools/import_graph.py [--root CHECKOUT] [--edges] [--functions LINES] [--modules N]

- A circle is a set of two or more modules that reach each other through imports.
- An import by importlib.import_module("." + name) counts as one of every module of the
  package it may name.
- An import runs back up when the report tool imports the drivers' package (by name or by
  putting the driver's folder on sys.path), or when it closes a circle: a depth-first walk
  from the modules nothing imports (in name order) meets a module it is still inside of.
- The levels are the longest chain of imports once those are left out, a module that imports
  none of the others standing on level 1.
--functions LINES also lists every function longer than LINES lines, --modules N the N
largest modules. Tests are not counted. Exits 0; the figures are for reading, not a verdict.
"""

import argparse
import ast
import os
import sys

PACKAGES = (("driver", "pibench_driver"), ("report", "pibench_report"))
FLOOR = {"pibench_driver": 2, "pibench_report": 1}


def modules_under(root):
    """{dotted name: path} of every module of the packages (not their tests)."""
    found = {}
    for folder, package in PACKAGES:
        base = os.path.join(root, folder)
        for here, dirs, files in os.walk(os.path.join(base, package)):
            dirs[:] = sorted(d for d in dirs if d not in ("tests", "__pycache__"))
            for name in sorted(files):
                if not name.endswith(".py"):
                    continue
                rel = os.path.relpath(os.path.join(here, name), base)[:-3].split(os.sep)
                if rel[-1] == "__init__":
                    rel = rel[:-1]
                found[".".join(rel)] = os.path.join(here, name)
    return found


def is_package(name, modules):
    return modules.get(name, "").endswith("__init__.py")


def resolve(importer, node, modules):
    """The modules of this project an import statement names."""
    if isinstance(node, ast.Import):
        names = [a.name for a in node.names]
    else:
        if node.level:
            parts = importer.split(".")
            if not is_package(importer, modules):
                parts = parts[:-1]
            parts = parts[:len(parts) - (node.level - 1)]
            base = ".".join(parts + ([node.module] if node.module else []))
        else:
            base = node.module or ""
        names = []
        for alias in node.names:
            child = base + "." + alias.name
            names.append(child if child in modules else base)
    targets = []
    for name in names:
        while name and name not in modules:
            name = name.rpartition(".")[0]
        if name and name != importer:
            targets.append(name)
    return targets


def reaches_driver(tree):
    """Whether a module puts the driver's folder on sys.path (an import by the back door)."""
    for node in ast.walk(tree):
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and \
                node.func.attr in ("append", "insert") and \
                isinstance(node.func.value, ast.Attribute) and node.func.value.attr == "path":
            return True
    return False


def graph(root):
    modules = modules_under(root)
    edges = {m: {} for m in modules}        # importer -> {imported: "top" or "lazy"}
    trees = {}
    for name, path in modules.items():
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read(), path)
        trees[name] = tree
        inside = {id(n) for f in ast.walk(tree)
                  if isinstance(f, (ast.FunctionDef, ast.AsyncFunctionDef))
                  for n in ast.walk(f)}
        for node in ast.walk(tree):
            if isinstance(node, (ast.Import, ast.ImportFrom)):
                lazy = id(node) in inside
                for target in resolve(name, node, modules):
                    if edges[name].get(target) != "top":
                        edges[name][target] = "lazy" if lazy else "top"
            if isinstance(node, ast.Call) and dynamic_prefix(node) is not None:
                # importlib.import_module("." + name, __name__): any module of the package
                for target in children(name, dynamic_prefix(node), modules):
                    edges[name].setdefault(target, "importlib")
        if name.startswith("pibench_report") and reaches_driver(tree):
            for target in edges[name]:
                if target.startswith("pibench_driver"):
                    edges[name][target] = "sys.path"
    return modules, edges, trees


def dynamic_prefix(call):
    """The constant start of the name an importlib.import_module call builds, or None."""
    func = call.func
    if not (isinstance(func, ast.Attribute) and func.attr == "import_module" and call.args):
        return None
    arg = call.args[0]
    if isinstance(arg, ast.BinOp) and isinstance(arg.left, ast.Constant) and \
            isinstance(arg.left.value, str):
        return arg.left.value
    return None


def children(importer, prefix, modules):
    """The modules directly in the package that a name beginning with prefix may be."""
    package = importer if prefix.startswith(".") else prefix.rstrip(".")
    if prefix.startswith(".") and not is_package(importer, modules):
        package = importer.rpartition(".")[0]
    return [m for m in modules if m.rpartition(".")[0] == package and m != importer]


def circles(edges):
    """Tarjan's strongly connected components of two or more modules."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def upward(edges):
    """The imports that run back up: the report tool's into the driver, and the back edges of
    a depth-first walk in name order."""
    up = set()
    for v, targets in edges.items():
        for w in targets:
            if FLOOR[v.split(".")[0]] < FLOOR[w.split(".")[0]]:
                up.add((v, w))
    state = {}

    def walk(v):
        state[v] = "open"
        for w in sorted(edges[v]):
            if (v, w) in up:
                continue
            if state.get(w) == "open":
                up.add((v, w))
            elif w not in state:
                walk(w)
        state[v] = "done"

    imported = {w for targets in edges.values() for w in targets}
    # from the entry points (modules nothing imports) down, then whatever is left
    for v in sorted(edges, key=lambda m: (m in imported, m)):
        if v not in state:
            walk(v)
    return up


def levels(edges, up):
    memo = {}

    def level(v):
        if v not in memo:
            memo[v] = 1 + max((level(w) for w in edges[v] if (v, w) not in up), default=0)
        return memo[v]

    return {v: level(v) for v in edges}


def long_functions(trees, modules, most):
    found = []
    for name, tree in trees.items():
        for node in ast.walk(tree):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
                lines = node.end_lineno - node.lineno + 1
                if lines > most:
                    found.append((lines, "%s:%s" % (os.path.relpath(modules[name]), node.name)))
    return sorted(found, reverse=True)


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=here, help="the checkout (default: this one)")
    parser.add_argument("--edges", action="store_true", help="list the upward imports and circles")
    parser.add_argument("--functions", type=int, metavar="LINES",
                        help="list the functions longer than LINES lines")
    parser.add_argument("--modules", type=int, metavar="N", help="list the N largest modules")
    args = parser.parse_args(argv)
    os.chdir(args.root)
    modules, edges, trees = graph(args.root)
    found = circles(edges)
    up = upward(edges)
    stand = levels(edges, up)
    count = sum(len(t) for t in edges.values())
    lazy = sum(kind == "lazy" for t in edges.values() for kind in t.values())
    print("%d modules, %d imports between them (%d inside a function)" % (len(modules), count, lazy))
    print("circles: %d; imports running back up: %d; levels: %d"
          % (len(found), len(up), max(stand.values(), default=0)))
    for package in ("pibench_driver", "pibench_report"):
        mine = [m for m in modules if m.split(".")[0] == package]
        print("  %s: %d modules on %d levels" % (package, len(mine),
                                                 max((stand[m] for m in mine), default=0)))
    if args.edges:
        for component in found:
            print("circle: " + " ".join(component))
        for v, w in sorted(up):
            print("back up: %s -> %s (%s)" % (v, w, edges[v][w]))
    if args.functions is not None:
        for lines, where in long_functions(trees, modules, args.functions):
            print("function of %d lines: %s" % (lines, where))
    if args.modules:
        sizes = sorted(((sum(1 for _ in open(p, encoding="utf-8")), p) for p in modules.values()),
                       reverse=True)
        for lines, path in sizes[:args.modules]:
            print("module of %d lines: %s" % (lines, os.path.relpath(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
