#!/usr/bin/python3
"""Checks the bills of materials of a release folder (Debian's python3 and
python3-jsonschema):

  check_sboms.py SCHEMA_DIR RELEASE_DIR QT_VERSION [LIBRARIES_DESCRIPTION LIBRARIES_LINKED]

Each package has PACKAGE.cdx.json; each is valid against the CycloneDX 1.5
JSON schema (SCHEMA_DIR), names its package by its SHA-256, and names what
it must: for a .deb every package its control file depends on, with the
version installed here; for a Windows package Qt at QT_VERSION with its
build options, the mingw-w64 runtime, CLI11 and nlohmann-json, and each of
SQLite, OpenSSL and libmosquitto that the programs link (LIBRARIES_LINKED,
the Windows build's windows-libraries.txt) with the version, Debian source
and licence that LIBRARIES_DESCRIPTION (scripts/build-windows-libs
--describe) gives, and none that they do not. The ZIP and the MSI hold the
licence files of exactly those (licenses/NAME/), and a program that holds
SQLite's file header links SQLite.
"""
import hashlib
import json
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import jsonschema
import jsonschema._validators


def _extras_message(extras):
    return ", ".join(repr(extra) for extra in extras), "was" if len(extras) == 1 else "were"


# python3-jsonschema 4.10 sorts the extra items of an array to name them in
# a message, which fails for objects; CycloneDX's licence choice (a list of
# licences, or one expression) meets that in every bill. Named unsorted.
jsonschema._validators.extras_msg = _extras_message

PACKAGE_SUFFIXES = (".deb", ".exe", ".zip", ".msi")


def validator(schema_dir):
    schemas = {}
    for path in Path(schema_dir).glob("*.schema.json"):
        schema = json.loads(path.read_text(encoding="utf-8"))
        # Referred to by file name, relative to the main schema's $id.
        schemas[f"http://cyclonedx.org/schema/{path.name}"] = schema
        schemas[schema["$id"]] = schema
    main = schemas["http://cyclonedx.org/schema/bom-1.5.schema.json"]
    resolver = jsonschema.RefResolver.from_schema(main, store=schemas)
    return jsonschema.Draft7Validator(main, resolver=resolver,
                                      format_checker=jsonschema.Draft7Validator.FORMAT_CHECKER)


def components(bom):
    def walk(items):
        for item in items:
            yield item
            yield from walk(item.get("components", []))
    return list(walk(bom.get("components", [])))


def properties(component, name):
    return [entry["value"] for entry in component.get("properties", []) if entry["name"] == name]


def check_deb(package, bom, problems):
    control = subprocess.run(["dpkg-deb", "-f", str(package), "Depends"], check=True, capture_output=True,
                             text=True).stdout
    arch = subprocess.run(["dpkg-deb", "-f", str(package), "Architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()
    listed = {item["name"]: item for item in components(bom)}
    for entry in control.split(","):
        name = entry.split("|")[0].split()[0]
        item = listed.get(name)
        if item is None:
            problems.append(f"{package.name}: the dependency {name} is not named")
            continue
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", f"{name}:{arch}"], capture_output=True,
                                   text=True).stdout.strip()
        if item.get("version") != installed:
            problems.append(f"{package.name}: {name} is named at {item.get('version')}, installed is {installed}")
        if not item.get("purl", "").startswith(f"pkg:deb/debian/{name}@"):
            problems.append(f"{package.name}: {name} has the package URL {item.get('purl')}")
        if entry.strip() not in properties(item, "debian:depends"):
            problems.append(f"{package.name}: {name} does not say what the package asks for ({entry.strip()})")
    for name in ("libqt6widgets6", "libc6", "CLI11", "nlohmann-json"):
        if name not in listed:
            problems.append(f"{package.name}: {name} is not named")
    if "licenses" not in listed.get("libqt6widgets6", {}):
        problems.append(f"{package.name}: libqt6widgets6 has no licence")


def check_windows(package, bom, qt_version, problems):
    listed = {item["name"]: item for item in components(bom)}
    qt = listed.get("Qt")
    if qt is None:
        problems.append(f"{package.name}: Qt is not named")
    else:
        if qt.get("version") != qt_version:
            problems.append(f"{package.name}: Qt is named at {qt.get('version')}, not {qt_version}")
        if not qt.get("purl", "").startswith(f"pkg:deb/debian/qt6-base@{qt_version}"):
            problems.append(f"{package.name}: Qt's package URL {qt.get('purl')} is not Debian's qt6-base source")
        options = properties(qt, "qt:build-option")
        if "-DBUILD_SHARED_LIBS=OFF" not in options or "-DFEATURE_network=OFF" not in options:
            problems.append(f"{package.name}: Qt's build options are missing: {options}")
        if not qt.get("licenses"):
            problems.append(f"{package.name}: Qt has no licence")
        if "zlib" not in {inner["name"] for inner in qt.get("components", [])}:
            problems.append(f"{package.name}: the zlib that Qt bundles is not named")
    for name in ("mingw-w64 runtime", "winpthreads", "GCC runtime (libstdc++, libgcc)", "CLI11", "nlohmann-json"):
        item = listed.get(name)
        if item is None:
            problems.append(f"{package.name}: {name} is not named")
        elif not (item.get("version") and item.get("purl", "").startswith("pkg:deb/debian/")):
            problems.append(f"{package.name}: {name} lacks its version or Debian package: {item}")
    tools = {tool["name"] for tool in bom["metadata"].get("tools", {}).get("components", [])}
    if not any(name.startswith("rcc") for name in tools):
        problems.append(f"{package.name}: the tools do not name rcc: {sorted(tools)}")


# What scripts/build-windows-libs builds: the name a bill gives it and its Debian source package.
WINDOWS_LIBRARIES = {"sqlite3": ("SQLite", "sqlite3"), "openssl": ("OpenSSL", "openssl"),
                     "mosquitto": ("libmosquitto", "mosquitto")}


def read_library_descriptions(path):
    libraries = {}
    for block in Path(path).read_text().split("\n\n"):
        fields = dict(line.partition("=")[::2] for line in block.splitlines() if "=" in line)
        if "library" in fields:
            libraries[fields["library"]] = fields
    return libraries


def packed_files(package):
    """The files a ZIP or an MSI holds: {path inside: bytes}; None for the NSIS installer."""
    if package.suffix == ".zip":
        with zipfile.ZipFile(package) as archive:
            # The ZIP's files lie in a folder named as the package.
            return {name.split("/", 1)[1]: archive.read(name) for name in archive.namelist()
                    if "/" in name and not name.endswith("/")}
    if package.suffix == ".msi":
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["msiextract", "--directory", folder, str(package)], check=True, capture_output=True)
            root = next(Path(folder).rglob("bin")).parent
            return {str(path.relative_to(root)): path.read_bytes() for path in root.rglob("*") if path.is_file()}
    return None


def check_windows_libraries(package, bom, descriptions, linked, problems):
    listed = {item["name"]: item for item in components(bom)}
    for name, (title, source_package) in WINDOWS_LIBRARIES.items():
        item = listed.get(title)
        if name not in linked:
            if item is not None:
                problems.append(f"{package.name}: {title} is named, but the programs do not link it")
            continue
        description = descriptions.get(name)
        if description is None:
            problems.append(f"{package.name}: the programs link {name}, which the description does not give")
            continue
        if item is None:
            problems.append(f"{package.name}: the programs link {title}, which is not named")
            continue
        if item.get("version") != description["upstream"]:
            problems.append(f"{package.name}: {title} is named at {item.get('version')}, not {description['upstream']}")
        quoted = description["version"].replace("+", "%2B").replace(":", "%3A")
        if not item.get("purl", "").startswith(f"pkg:deb/debian/{source_package}@{quoted}"):
            problems.append(f"{package.name}: {title}'s package URL {item.get('purl')} is not Debian's "
                            f"{source_package} {description['version']}")
        if item.get("licenses") != [{"expression": description["licence"]}]:
            problems.append(f"{package.name}: {title}'s licence is {item.get('licenses')}, not {description['licence']}")
    files = packed_files(package)
    if files is None:
        return
    for name in WINDOWS_LIBRARIES:
        held = [path for path in files if path.startswith(f"licenses/{name}/")]
        if name in linked and not held:
            problems.append(f"{package.name}: the programs link {name}, but its licence files are not in the package")
        if name not in linked and held:
            problems.append(f"{package.name}: holds the licence files of {name}, which the programs do not link")
    for path, content in files.items():
        if path.endswith(".exe") and b"SQLite format 3" in content and "sqlite3" not in linked:
            problems.append(f"{package.name}: {path} holds SQLite, but the build does not say it links it")


def main():
    schema_dir, release, qt_version = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    descriptions, linked = {}, []
    if len(sys.argv) > 5:
        descriptions = read_library_descriptions(sys.argv[4])
        linked = Path(sys.argv[5]).read_text().split()
    check = validator(schema_dir)
    problems = []
    packages = sorted(path for path in release.iterdir() if path.suffix in PACKAGE_SUFFIXES)
    if not packages:
        problems.append(f"{release} holds no package")
    for package in packages:
        sbom_path = package.with_name(package.name + ".cdx.json")
        if not sbom_path.exists():
            problems.append(f"{package.name} has no bill of materials")
            continue
        bom = json.loads(sbom_path.read_text(encoding="utf-8"))
        errors = sorted(check.iter_errors(bom), key=lambda error: list(error.absolute_path))
        for error in errors[:10]:
            where = "/".join(str(part) for part in error.absolute_path)
            problems.append(f"{sbom_path.name}: {where}: {error.message[:300]}")
        digest = hashlib.sha256(package.read_bytes()).hexdigest()
        hashes = bom.get("metadata", {}).get("component", {}).get("hashes", [])
        if {"alg": "SHA-256", "content": digest} not in hashes:
            problems.append(f"{sbom_path.name} does not name its package by its SHA-256 {digest}")
        if package.suffix == ".deb":
            check_deb(package, bom, problems)
        else:
            check_windows(package, bom, qt_version, problems)
            check_windows_libraries(package, bom, descriptions, linked, problems)
        if not errors:
            print(f"  valid CycloneDX 1.5: {sbom_path.name} ({len(components(bom))} components)")
    if problems:
        print("\n".join(f"FAILED: {problem}" for problem in problems), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
