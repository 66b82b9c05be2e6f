#!/usr/bin/env python3
"""Holds the src/ folders to the layer order of the top-level CMakeLists.txt.

A layer may include and link only itself and the layers listed before it.
Each folder is one library (a build-time tool may sit beside it), every
folder is in the list, every zorv_ library a folder links is one whose
headers it includes, and every source file a folder's CMakeLists.txt names
exists. A program on top of the layers (the window, the command line) is a
folder of the list like any other, after the layers it uses. A folder inside
a layer's folder is refused: its files would escape every rule here. Exits 1
and names each offence when any of this fails.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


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


def main():
    order = layer_order()
    folders = sorted(p.name for p in SRC.iterdir() if p.is_dir())
    present = [f for f in order if f in folders]
    rank = {f: i for i, f in enumerate(present)}
    problems = [f"src/{f}/ is not in the layer list of CMakeLists.txt" for f in folders if f not in rank]

    owner_of_header = {}  # file name -> folder
    owner_of_target = {}  # zorv_ library -> folder
    for f in present:
        for path in (SRC / f).iterdir():
            if path.suffix in SOURCE_SUFFIXES:
                if path.name in owner_of_header:
                    problems.append(f"{path.name} is in both src/{owner_of_header[path.name]}/ and src/{f}/")
                owner_of_header[path.name] = f
        cmake = SRC / f / "CMakeLists.txt"
        if not cmake.exists():
            problems.append(f"src/{f}/ has no CMakeLists.txt")
            continue
        libraries = [args[0] for args in cmake_calls(cmake.read_text(), "add_library")]
        if len(libraries) > 1:
            problems.append(f"src/{f}/ builds {len(libraries)} libraries ({', '.join(libraries)}); one folder is one library")
        for name in libraries:
            owner_of_target[name] = f
            if name != "zorv_" + f:
                problems.append(f"src/{f}/ names its library {name}, not zorv_{f}")

    for f in present:
        for sub in sorted(p.name for p in (SRC / f).iterdir() if p.is_dir()):
            problems.append(f"src/{f}/{sub}/ is a folder inside a layer; give it a folder of its own in src/")

    includes = {}  # folder -> set of folders its files include
    for f in present:
        used = set()
        for path in sorted((SRC / f).iterdir()):
            if path.suffix not in SOURCE_SUFFIXES:
                continue
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                header = pathlib.PurePosixPath(m.group(1)).name
                other = owner_of_header.get(header)
                if other is None or other == f:
                    continue
                used.add(other)
                if rank[other] > rank[f]:
                    problems.append(f"src/{f}/{path.name}:{n} includes {header} of src/{other}/, a later layer")
        includes[f] = used

    for f in present:
        cmake = SRC / f / "CMakeLists.txt"
        if not cmake.exists():
            continue
        text = cmake.read_text()
        for args in cmake_calls(text, "target_link_libraries"):
            for name in args[1:]:
                other = owner_of_target.get(name)
                if other is None or other == f:
                    continue
                if rank[other] > rank[f]:
                    problems.append(f"src/{f}/CMakeLists.txt links {name} of src/{other}/, a later layer")
                elif other not in includes[f]:
                    problems.append(f"src/{f}/CMakeLists.txt links {name} but includes none of its headers")
        code = re.sub(r"#[^\n]*", "", text)
        for source in sorted(set(re.findall(r"(?<![\w$/{}.-])([\w.-]+\.(?:c|cc|cpp|h))\b", code))):
            if not (SRC / f / source).exists():
                problems.append(f"src/{f}/CMakeLists.txt names {source}, which does not exist")

    for p in problems:
        print("check-layers:", p)
    if problems:
        return 1
    print("check-layers: " + " > ".join(present) + ": no layer uses a later one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
