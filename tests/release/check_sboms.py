#!/usr/bin/python3
"""Checks the bills of materials of a release folder (Debian's python3 and
python3-jsonschema):

  check_sboms.py SCHEMA_DIR RELEASE_DIR QT_VERSION

Each package has PACKAGE.cdx.json; each is valid against the CycloneDX 1.5
JSON schema (SCHEMA_DIR), names its package by its SHA-256, and names what
it must: for a .deb every package its control file depends on, with the
version installed here; for a Windows package Qt at QT_VERSION with its
build options, the mingw-w64 runtime, CLI11 and nlohmann-json.
"""
import hashlib
import json
import subprocess
import sys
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


def main():
    schema_dir, release, qt_version = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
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
        if not errors:
            print(f"  valid CycloneDX 1.5: {sbom_path.name} ({len(components(bom))} components)")
    if problems:
        print("\n".join(f"FAILED: {problem}" for problem in problems), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
