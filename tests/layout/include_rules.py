#!/usr/bin/env python3
"""Holds the #include lines under src/ to ARCHITECTURE.md's "Which folder may
use which":

- src/core includes no Qt header and nothing from src/app, src/cli, src/sim or
  src/store;
- src/store includes no Qt header and nothing of ours but src/core; of the
  programs, only src/app and src/cli (and src/agent) include it;
- inside src/core a concern includes only its own folder and those below it,
  in the order of CORE_LAYERS; no file includes what src/core/platform holds;
- src/app, src/cli and src/sim include nothing of each other;
- in src/app only startup.cpp and main.cpp know more than one window: no
  other file reaches, through its includes, the headers of two windows.

A window header is a header of src/app that has a Qt Designer form (.ui) of
the same name, or declares a class derived from QWidget, QDialog or
QMainWindow that no other class of src/app derives from (a shared base of
windows is not a window itself). Prints each broken rule with the file and line, and exits 1 when
there is any.

    include_rules.py [SRC]    (default: the src folder beside tests/)
"""
import re
import sys
from pathlib import Path

PROGRAMS = ("app", "cli", "sim")
# The store: a library above the core that these programs may use.
STORE = "store"
STORE_USERS = {"app", "cli", "agent"}
KNOW_EVERY_WINDOW = {"startup.cpp", "main.cpp"}
# The core's concerns, lowest first: each may include its own and the ones
# before it. platform/ holds implementations of their headers, one folder
# for each system, and may include any of them.
CORE_LAYERS = ("text", "protocol", "net", "stations", "plans")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QT_HEADER = re.compile(r"^(Qt\w*/|Q[A-Z]\w*$|q\w*\.h$|ui_\w+\.h$)")
WINDOW_CLASS = re.compile(r"\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+Q(?:Widget|Dialog|MainWindow)\b")
DERIVED_FROM = re.compile(r"\bclass\s+\w+\s*(?:final\s*)?:\s*public\s+(\w+)")


def folder_of(path, src):
    return path.relative_to(src).parts[0]


def includes_of(path):
    """(line number, '<' or '"', name) of each #include."""
    found = []
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            found.append((number, match.group(1), match.group(2)))
    return found


def resolve(path, name, src):
    """The file of ours a quoted include names: beside the includer, or from src/."""
    for candidate in (path.parent / name, src / name):
        if candidate.is_file():
            return candidate.resolve()
    return None


def core_layer_problem(path, target, where, src):
    """What is wrong with one include between two files of src/core, if anything."""
    concern = path.relative_to(src / "core").parts[0]
    included = target.relative_to(src / "core").parts[0]
    if concern == "platform" or included == "platform":
        return []
    for name in (concern, included):
        if name not in CORE_LAYERS:
            return [f"{where}: src/core/{name} is not one of the core's folders ({', '.join(CORE_LAYERS)})"]
    if CORE_LAYERS.index(included) > CORE_LAYERS.index(concern):
        return [f"{where}: src/core/{concern} includes {target.relative_to(src)}, from a folder above it"]
    return []


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "src").resolve()
    files = sorted(p.resolve() for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    if not files:
        print(f"no sources under {src}", file=sys.stderr)
        return 2
    broken = []
    edges = {}
    for path in files:
        folder = folder_of(path, src)
        edges[path] = []
        for number, kind, name in includes_of(path):
            target = resolve(path, name, src) if kind == '"' else None
            if target:
                edges[path].append(target)
            named = folder_of(target, src) if target else name.split("/")[0]
            where = f"{path.relative_to(src)}:{number}"
            if folder == "core":
                if QT_HEADER.match(name):
                    broken.append(f"{where}: src/core includes the Qt header {name}")
                elif named in PROGRAMS or named == STORE:
                    broken.append(f"{where}: src/core includes {name}, from src/{named}")
                elif target and target.is_relative_to(src / "core"):
                    broken.extend(core_layer_problem(path, target, where, src))
            elif folder == STORE:
                if QT_HEADER.match(name):
                    broken.append(f"{where}: src/store includes the Qt header {name}")
                elif named in PROGRAMS:
                    broken.append(f"{where}: src/store includes {name}, from src/{named}")
            elif named == STORE and folder not in STORE_USERS:
                broken.append(f"{where}: src/{folder} includes {name}, from src/store")
            elif folder in PROGRAMS and named in PROGRAMS and named != folder:
                broken.append(f"{where}: src/{folder} includes {name}, from src/{named}")
            if target and target.is_relative_to(src / "core" / "platform"):
                broken.append(f"{where}: includes {name}, a platform's implementation")

    app = src / "app"
    headers = [path for path in files if path.is_relative_to(app) and path.suffix in {".h", ".hpp"}]
    texts = {path: path.read_text(encoding="utf-8", errors="replace") for path in headers}
    # A base that windows share (the dialogs' common set-up) is not a window.
    shared_bases = {base for text in texts.values() for base in DERIVED_FROM.findall(text)}
    windows = {
        path
        for path in headers
        if path.with_suffix(".ui").is_file()
        or any(match.group(1) not in shared_bases for match in WINDOW_CLASS.finditer(texts[path]))
    }
    for path in files:
        if not path.is_relative_to(app) or path.name in KNOW_EVERY_WINDOW:
            continue
        reached, todo = set(), [path]
        while todo:
            for target in edges.get(todo.pop(), []):
                if target not in reached:
                    reached.add(target)
                    todo.append(target)
        known = sorted(str(w.relative_to(src)) for w in (reached | {path}) & windows)
        if len(known) > 1:
            broken.append(
                f"{path.relative_to(src)}: knows {len(known)} windows ({', '.join(known)}); "
                f"only {' and '.join(sorted(KNOW_EVERY_WINDOW))} may know more than one"
            )

    for line in broken:
        print(line)
    if broken:
        print(f"{len(broken)} include(s) break the rules of ARCHITECTURE.md, \"Which folder may use which\".")
        return 1
    print(f"{len(files)} files under {src} keep the include rules; {len(windows)} window headers.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
