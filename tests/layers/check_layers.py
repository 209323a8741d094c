#!/usr/bin/env python3
"""The include rules of the source tree, checked from the #include lines.

    check_layers.py SRC_DIR --qt-core DIR [--report]

SRC_DIR is the tree to check (src/ of the project); DIR is the folder of
QtCore's headers (the one that holds QString), so that a Qt header is known
to be QtCore's or not. The rules:

  engine-ui       nothing in engine/ includes the window (ui/), the widgets
                  (widgets/), the command line (cli/) or the program's entry
                  (app/)
  engine-qt       nothing in engine/ includes a Qt header that is not
                  QtCore's: the engine links QtCore at most
  engine-twin     nothing in engine/ includes one system's twin
                  (os/linux/, os/win32/): the engine sees the interfaces
  engine-layers   inside engine/ the layers stand in this order, each
                  including only those before it: the engine's own root
                  files (the seam), link/, device/, control/
  widgets-up      nothing in widgets/ includes the engine, the window or the
                  program's entry
  cli-window      nothing in cli/ (the command line's front end, which runs
                  without a display) includes the window, the widgets or a
                  Qt header that is not QtCore's
  loop            no files include each other in a loop; a header and the
                  source file of the same name in the same folder are one
                  file here (x.cpp including x.h is no loop, x.cpp including
                  y.h while y.cpp includes x.h is one)

Quoted includes are looked up from SRC_DIR, then beside the including file;
one not found there (a system or Qt header) takes no part in the loops.
Every break is printed as "path: rule: what"; the summary line counts them.
Exit status 1 when there is any break, 0 when none (always 0 with
--report, which prints the figures only).
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.cc')
# Inside engine/: the rank of each part; a file may include only lower ranks
# (or its own part).
ENGINE_RANK = {'': 0, 'link': 1, 'device': 2, 'control': 3}
ENGINE_ORDER = 'engine root < link < device < control'


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, '/')


def includes_of(root, rel):
    """(line number, kind '<' or '"', name) of each #include in the file."""
    out = []
    with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                out.append((number, m.group(1), m.group(2)))
    return out


def resolve(root, rel, name):
    """The tree's own file a quoted include names, or None."""
    for candidate in (name, os.path.join(os.path.dirname(rel), name)):
        candidate = os.path.normpath(candidate).replace(os.sep, '/')
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def unit_of(rel):
    return os.path.splitext(rel)[0]


def engine_part(rel):
    """'' for engine/x.h, 'link' for engine/link/..., None outside engine/."""
    parts = rel.split('/')
    if parts[0] != 'engine':
        return None
    return parts[1] if len(parts) > 2 else ''


def is_qt_header(name):
    return re.match(r'^(Qt[A-Za-z]+/)?Q[A-Za-z]', name) is not None


def qt_core_has(qt_core, name):
    if name.startswith('QtCore/'):
        return True
    if '/' in name:  # QtGui/..., QtWidgets/...
        return False
    return os.path.isfile(os.path.join(qt_core, name))


def check(root, qt_core):
    breaks = []  # (path, line, rule, text)
    edges = {}  # unit -> {unit: (path, line, name)}
    files = list(source_files(root))
    for rel in files:
        top = rel.split('/')[0]
        part = engine_part(rel)
        for line, kind, name in includes_of(root, rel):
            target = resolve(root, rel, name) if kind == '"' else None
            if target is not None:
                here, there = unit_of(rel), unit_of(target)
                if here != there:
                    edges.setdefault(here, {}).setdefault(there, (rel, line, name))
            named = target or name
            head = named.split('/')[0]
            if top == 'engine':
                if head in ('ui', 'widgets', 'cli', 'app'):
                    breaks.append((rel, line, 'engine-ui', 'includes "%s"' % name))
                if named.startswith(('os/linux/', 'os/win32/')):
                    breaks.append((rel, line, 'engine-twin', 'includes "%s"' % name))
                if kind == '<' and is_qt_header(name) and not qt_core_has(qt_core, name):
                    breaks.append((rel, line, 'engine-qt', 'includes <%s>, not a QtCore header' % name))
                there = engine_part(named)
                if there is not None and there in ENGINE_RANK and part in ENGINE_RANK:
                    if ENGINE_RANK[there] > ENGINE_RANK[part]:
                        breaks.append((rel, line, 'engine-layers',
                                       'includes "%s" (%s)' % (name, ENGINE_ORDER)))
            if top == 'widgets' and head in ('engine', 'ui', 'app'):
                breaks.append((rel, line, 'widgets-up', 'includes "%s"' % name))
            if top == 'cli':
                if head in ('ui', 'widgets'):
                    breaks.append((rel, line, 'cli-window', 'includes "%s"' % name))
                if kind == '<' and is_qt_header(name) and not qt_core_has(qt_core, name):
                    breaks.append((rel, line, 'cli-window', 'includes <%s>, not a QtCore header' % name))
    loops = find_loops(edges)
    for loop in loops:
        steps = []
        for a, b in zip(loop, loop[1:] + loop[:1]):
            path, line, name = edges[a][b]
            steps.append('%s:%d includes "%s"' % (path, line, name))
        breaks.append((loop[0], 0, 'loop', 'files include each other: ' + '; '.join(steps)))
    return files, breaks, loops


def find_loops(edges):
    """One loop (a list of units) for each group of units that reach each
    other (Tarjan's strongly connected components)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]
    nodes = sorted(set(edges) | {b for targets in edges.values() for b in targets})

    def visit(v):
        work = [(v, iter(sorted(edges.get(v, {}))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, {})))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for v in nodes:
        if v not in index:
            visit(v)
    return [cycle_through(edges, set(g), g[0]) for g in sorted(groups)]


def cycle_through(edges, group, start):
    """A shortest path from start back to start inside the group."""
    previous = {start: None}
    queue = [start]
    while queue:
        v = queue.pop(0)
        for w in sorted(edges.get(v, {})):
            if w not in group:
                continue
            if w == start:
                path = [v]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path))
            if w not in previous:
                previous[w] = v
                queue.append(w)
    return [start]


def main():
    parser = argparse.ArgumentParser(description='Checks the include rules of the source tree.')
    parser.add_argument('src')
    parser.add_argument('--qt-core', required=True, help="the folder of QtCore's headers")
    parser.add_argument('--report', action='store_true', help='print the figures, never fail')
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.qt_core, 'QString')):
        print('check_layers: %s holds no QString: not the folder of QtCore\'s headers' % args.qt_core)
        return 2
    files, breaks, loops = check(args.src, args.qt_core)
    for path, line, rule, text in breaks:
        where = '%s:%d' % (path, line) if line else path
        print('%s: %s: %s' % (where, rule, text))
    counts = {}
    for _, _, rule, _ in breaks:
        counts[rule] = counts.get(rule, 0) + 1
    figures = ', '.join('%s %d' % (rule, counts.get(rule, 0))
                        for rule in ('engine-ui', 'engine-qt', 'engine-twin', 'engine-layers',
                                     'widgets-up', 'cli-window', 'loop'))
    print('%d files; breaks: %s' % (len(files), figures))
    if args.report:
        return 0
    return 1 if breaks else 0


if __name__ == '__main__':
    sys.exit(main())
