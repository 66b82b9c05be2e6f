#!/usr/bin/env python3
"""Holds the src/ folders to the layer order of the top-level CMakeLists.txt.

A layer may include and link only itself and the layers listed before it.
Each folder is one library (a build-time tool may sit beside it), every
folder is in the list, every zorv_ library a folder links is one whose
headers it includes, and every source file a folder's CMakeLists.txt names
exists. A program on top of the layers (the window, the command line) is a
folder of the list like any other, after the layers it uses.

A layer may have faces: folders named exactly qt/ and win32/ inside it, each
its own library zorv_<layer>_<face>, drawing the layer's toolkit-free logic
with one toolkit. A face uses its layer, the layers before it and the faces
of the same toolkit in those layers; nothing toolkit-free uses a face, and
the faces of two toolkits never use each other. Qt's headers are included
only in qt/ folders. Any other folder inside a layer's folder, or inside a
face, is refused: its files would escape every rule here. Exits 1 and names
each offence when any of this fails.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
FACES = ("qt", "win32")
QT_HEADER = re.compile(r"\s*#\s*include\s*<(Q[A-Za-z0-9]*|Qt[A-Za-z0-9]*/[^>]*)>")


def layer_order():
    text = (ROOT / "CMakeLists.txt").read_text()
    m = re.search(r"foreach\(layer\s+([^)]*)\)", text)
    if not m:
        sys.exit("check-layers: no 'foreach(layer ...)' in CMakeLists.txt")
    return m.group(1).split()


def cmake_calls(text, command):
    """Argument lists of every call of command, comments dropped."""
    text = re.sub(r"#[^\n]*", "", text)
    return [m.group(1).split() for m in re.finditer(command + r"\s*\(([^)]*)\)", text)]


class Unit:
    """A layer's folder, or one of its faces."""

    def __init__(self, layer, face=None):
        self.layer = layer
        self.face = face
        self.path = SRC / layer / face if face else SRC / layer
        self.name = f"src/{layer}/{face}/" if face else f"src/{layer}/"
        self.library = f"zorv_{layer}_{face}" if face else f"zorv_{layer}"

    def sources(self):
        return sorted(p for p in self.path.iterdir() if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def may_use(user, owner, rank):
    """Why user may not use owner, or None when it may."""
    if rank[owner.layer] > rank[user.layer]:
        return "a later layer"
    if owner.face is None or owner.face == user.face:
        return None
    if user.face is None:
        return "a face (toolkit-free code uses no face)"
    return "a face of another toolkit"


def main():
    order = layer_order()
    folders = sorted(p.name for p in SRC.iterdir() if p.is_dir())
    present = [f for f in order if f in folders]
    rank = {f: i for i, f in enumerate(present)}
    problems = [f"src/{f}/ is not in the layer list of CMakeLists.txt" for f in folders if f not in rank]

    units = []
    for f in present:
        units.append(Unit(f))
        for sub in sorted(p.name for p in (SRC / f).iterdir() if p.is_dir()):
            if sub not in FACES:
                problems.append(
                    f"src/{f}/{sub}/ is a folder inside a layer; give it a folder of its own in src/ "
                    f"(only the faces {' and '.join(f + '/' for f in FACES)} may sit inside one)")
                continue
            face = Unit(f, sub)
            units.append(face)
            for inner in sorted(p.name for p in face.path.iterdir() if p.is_dir()):
                problems.append(f"{face.name}{inner}/ is a folder inside a face")

    owner_of_header = {}  # file name -> unit
    owner_of_target = {}  # zorv_ library -> unit
    for u in units:
        for path in u.sources():
            if path.name in owner_of_header:
                problems.append(f"{path.name} is in both {owner_of_header[path.name].name} and {u.name}")
            owner_of_header[path.name] = u
        cmake = u.path / "CMakeLists.txt"
        if not cmake.exists():
            problems.append(f"{u.name} has no CMakeLists.txt")
            continue
        libraries = [args[0] for args in cmake_calls(cmake.read_text(), "add_library")]
        if len(libraries) > 1:
            problems.append(f"{u.name} builds {len(libraries)} libraries ({', '.join(libraries)}); one folder is one library")
        for name in libraries:
            owner_of_target[name] = u
            if name != u.library:
                problems.append(f"{u.name} names its library {name}, not {u.library}")

    includes = {}  # unit name -> set of unit names its files include
    for u in units:
        used = set()
        for path in u.sources():
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if u.face != "qt" and QT_HEADER.match(line):
                    problems.append(f"{u.name}{path.name}:{n} includes a Qt header outside a qt/ folder")
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                header = pathlib.PurePosixPath(m.group(1)).name
                other = owner_of_header.get(header)
                if other is None or other is u:
                    continue
                used.add(other.name)
                why = may_use(u, other, rank)
                if why:
                    problems.append(f"{u.name}{path.name}:{n} includes {header} of {other.name}, {why}")
        includes[u.name] = used

    for u in units:
        cmake = u.path / "CMakeLists.txt"
        if not cmake.exists():
            continue
        text = cmake.read_text()
        for args in cmake_calls(text, "target_link_libraries"):
            for name in args[1:]:
                other = owner_of_target.get(name)
                if other is None or other is u:
                    continue
                why = may_use(u, other, rank)
                if why:
                    problems.append(f"{u.name}CMakeLists.txt links {name} of {other.name}, {why}")
                elif other.name not in includes[u.name]:
                    problems.append(f"{u.name}CMakeLists.txt links {name} but includes none of its headers")
        code = re.sub(r"#[^\n]*", "", text)
        for source in sorted(set(re.findall(r"(?<![\w$/{}.-])([\w.-]+\.(?:c|cc|cpp|h))\b", code))):
            if not (u.path / source).exists():
                problems.append(f"{u.name}CMakeLists.txt names {source}, which does not exist")

    for p in problems:
        print("check-layers:", p)
    if problems:
        return 1
    faces = [u.name for u in units if u.face]
    print("check-layers: " + " > ".join(present) + ": no layer uses a later one"
          + (f"; faces {', '.join(faces)} keep to their toolkit" if faces else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
