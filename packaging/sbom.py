#!/usr/bin/env python3
"""Writes the bill of materials of one release package, CycloneDX 1.5 JSON.

  sbom.py deb PACKAGE.deb --declared NAME... --output FILE
      what the Debian package depends on, as its control file lists it
      (found by dpkg-shlibdeps, or declared by us: --declared), each with
      the version this machine has and built against, and the header-only
      libraries compiled into the programs
  sbom.py windows PACKAGE --qt-description FILE [--libraries-description FILE
          --libraries-linked FILE] --output FILE
      what is linked into the Windows programs: Qt built from Debian's
      qt6-base source with its options (FILE is the output of
      scripts/build-windows-qt --describe) and the libraries Qt bundles,
      the mingw-w64 runtime, GCC's runtime, CLI11 and nlohmann-json, each
      with the Debian package it came from; and those of SQLite, OpenSSL and
      libmosquitto that the programs link (--libraries-linked: the build's
      windows-libraries.txt), built from Debian's sources with their options
      (--libraries-description: scripts/build-windows-libs --describe)

Versions, licences and package URLs come from dpkg and the packages'
copyright files. The output depends only on its inputs and SOURCE_DATE_EPOCH,
so that the bill of a package rebuilt from the same commit is the same.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import uuid
from datetime import datetime, timezone
from pathlib import Path

PRODUCT = "nimbrel-config"
SUPPLIER = "Nimbrel Configuration Tool developers"
PRODUCT_LICENCE = "GPL-3.0-or-later"
DISTRO = "debian-12"
# Names the serial numbers of our bills, which derive from the package's hash.
SERIAL_NAMESPACE = uuid.UUID("6f1f2a0e-6b8e-5c1d-9f43-2a7d0c5e9b61")

# What Qt's own source bundles and a static Qt for Windows compiles in when
# the system has none of it, as qtbase's src/3rdparty/*/qt_attribution.json
# names them. Keyed by Qt's version: a Qt of another version must be looked
# at again before its bill can be written.
QT_BUNDLED = {
    "6.4.2": [
        # (name, version, SPDX licence, home page, Qt's library or None when part of a module)
        ("zlib", "1.2.13", "Zlib", "https://zlib.net/", "BundledZLIB"),
        ("libpng", "1.6.39", "Libpng AND libpng-2.0", "http://www.libpng.org/pub/png/libpng.html", "BundledLibpng"),
        ("libjpeg-turbo", "2.1.4", "IJG AND BSD-3-Clause AND Zlib", "http://libjpeg-turbo.virtualgl.org/",
         "BundledLibjpeg"),
        ("harfbuzz", "4.2.1", "MIT", "http://harfbuzz.org", "BundledHarfbuzz"),
        ("freetype", "2.12.1", "FTL OR GPL-2.0-only", "http://www.freetype.org", "BundledFreetype"),
        ("pcre2", "10.40", "BSD-3-Clause", "http://www.pcre.org/", "BundledPcre2"),
        ("double-conversion", "3.2.0", "BSD-3-Clause", "https://github.com/google/double-conversion", None),
        ("tinycbor", "0.6.0", "MIT", "https://github.com/intel/tinycbor", None),
        ("md4c", "0.4.8", "MIT", "https://github.com/mity/md4c", None),
    ],
}
QT_LICENCE = "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only"
QT_MODULES = "Core, Gui, Widgets; the windows platform plugin; the Fusion and Windows styles"


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def installed_version(package):
    """The version of an installed Debian package (NAME or NAME:ARCH)."""
    try:
        return run("dpkg-query", "-W", "-f=${Version}", package).strip()
    except subprocess.CalledProcessError:
        return None


def owner_of(path):
    """The Debian package that installed a file."""
    return run("dpkg-query", "-S", str(Path(path).resolve())).split(":")[0].strip()


def upstream_version(debian_version):
    version = debian_version.split(":", 1)[-1]
    version = re.split(r"[-+~]", version, maxsplit=1)[0]
    return version


def debian_purl(name, version, arch):
    quoted = version.replace("+", "%2B").replace(":", "%3A")
    return f"pkg:deb/debian/{name}@{quoted}?arch={arch}&distro={DISTRO}"


# The licences of packages whose copyright file is not machine-readable.
KNOWN_LICENCES = {
    "libc6": "LGPL-2.1-or-later",
    "libgcc-s1": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "libstdc++6": "GPL-3.0-or-later WITH GCC-exception-3.1",
}


def debian_licences(name):
    """The licence of a package's files as a whole ("Files: *") as its
    machine-readable copyright file names it (Debian's short names are not
    all SPDX identifiers), or one known here."""
    name = name.split(":")[0]
    if name in KNOWN_LICENCES:
        return [{"expression": KNOWN_LICENCES[name]}]
    copyright_file = Path("/usr/share/doc") / name / "copyright"
    try:
        text = copyright_file.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return []
    if not text.startswith("Format:"):
        return []
    for paragraph in re.split(r"\n\s*\n", text):
        if re.search(r"^Files:[ \t]*\*[ \t]*$", paragraph, re.M):
            match = re.search(r"^License:[ \t]*(\S.*)$", paragraph, re.M)
            if match:
                return [{"license": {"name": match.group(1).strip()}}]
    return []


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def debian_component(name, arch, scope, properties, bom_ref=None, licences=None):
    """A component for an installed Debian package; None when it is not installed."""
    query = name if arch == "all" else f"{name}:{arch}"
    version = installed_version(query) or installed_version(name)
    if not version:
        return None
    component = {
        "type": "library",
        "bom-ref": bom_ref or f"deb:{name}",
        "name": name,
        "version": version,
        "scope": scope,
        "purl": debian_purl(name, version, arch),
    }
    found = licences if licences is not None else debian_licences(name)
    if found:
        component["licenses"] = found
    if properties:
        component["properties"] = properties
    return component


def header_only(name, debian_package, licence, home):
    """A header-only library compiled into the programs, from its Debian package."""
    version = installed_version(debian_package)
    if not version:
        sys.exit(f"sbom.py: {debian_package} is not installed")
    return {
        "type": "library",
        "bom-ref": f"lib:{name}",
        "name": name,
        "version": upstream_version(version),
        "scope": "required",
        "licenses": [{"expression": licence}],
        "purl": debian_purl(debian_package, version, "all"),
        "externalReferences": [{"type": "website", "url": home}],
        "properties": [
            {"name": "nimbrel:linked", "value": "compiled into the programs (header-only)"},
            {"name": "nimbrel:debian-package", "value": f"{debian_package} {version}"},
        ],
    }


def tool(name, debian_package):
    version = installed_version(debian_package)
    entry = {"type": "application", "name": name, "version": version or "unknown"}
    if version:
        entry["purl"] = debian_purl(debian_package.split(":")[0], version,
                                    debian_package.split(":")[1] if ":" in debian_package else "all")
    return entry


def bom(package, product_purl, components, tools, properties=()):
    digest = sha256(package)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    product = {
        "type": "application",
        "bom-ref": PRODUCT,
        "supplier": {"name": SUPPLIER},
        "name": PRODUCT,
        "version": project_version(),
        "licenses": [{"license": {"id": PRODUCT_LICENCE}}],
        "purl": product_purl,
        "hashes": [{"alg": "SHA-256", "content": digest}],
        "properties": [{"name": "nimbrel:file", "value": Path(package).name}, *properties],
    }

    def refs(items):
        return [item["bom-ref"] for item in items]

    dependencies = [{"ref": PRODUCT, "dependsOn": refs(components)}]
    for component in components:
        dependencies.append({"ref": component["bom-ref"], "dependsOn": refs(component.get("components", []))})
        for inner in component.get("components", []):
            dependencies.append({"ref": inner["bom-ref"], "dependsOn": []})
    return {
        "$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{uuid.uuid5(SERIAL_NAMESPACE, digest)}",
        "version": 1,
        "metadata": {
            "timestamp": datetime.fromtimestamp(epoch, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": tools},
            "component": product,
            "supplier": {"name": SUPPLIER},
        },
        "components": components,
        "dependencies": dependencies,
    }


def project_version():
    text = (Path(__file__).resolve().parent.parent / "CMakeLists.txt").read_text()
    return re.search(r"project\(\S+ VERSION ([0-9.]+)", text).group(1)


def deb_bom(args):
    control = lambda field: run("dpkg-deb", "-f", args.package, field).strip()
    arch = control("Architecture")
    components = []
    seen = set()
    for field, scope in (("Depends", "required"), ("Recommends", "optional")):
        for entry in filter(None, (part.strip() for part in control(field).split(","))):
            for alternative in (choice.strip() for choice in entry.split("|")):
                name = alternative.split()[0].split(":")[0]
                if name in seen:
                    continue
                seen.add(name)
                found_by = ("declared by the package" if name in args.declared or field == "Recommends"
                            else "dpkg-shlibdeps")
                properties = [{"name": f"debian:{field.lower()}", "value": alternative},
                              {"name": "nimbrel:found-by", "value": found_by}]
                component = debian_component(name, arch, scope, properties)
                if component is None:
                    # Not installed on this machine (a recommendation only):
                    # named with what the package asks for.
                    component = {"type": "library", "bom-ref": f"deb:{name}", "name": name, "scope": scope,
                                 "purl": f"pkg:deb/debian/{name}?arch={arch}&distro={DISTRO}",
                                 "properties": properties}
                components.append(component)
    if not components:
        sys.exit(f"sbom.py: {args.package} depends on nothing")
    components += [
        header_only("CLI11", "libcli11-dev", "BSD-3-Clause", "https://github.com/CLIUtils/CLI11"),
        header_only("nlohmann-json", "nlohmann-json3-dev", "MIT", "https://github.com/nlohmann/json"),
    ]
    tools = [tool("dpkg-shlibdeps", "dpkg-dev"), tool("cmake", "cmake:" + run("dpkg", "--print-architecture").strip())]
    compiler = "g++" if arch == run("dpkg", "--print-architecture").strip() else f"g++-{triplet(arch)}"
    tools.append(tool(compiler, compiler + ":" + run("dpkg", "--print-architecture").strip()))
    purl = f"pkg:deb/nimbrel/{PRODUCT}@{project_version()}?arch={arch}"
    return bom(args.package, purl, components, tools)


def triplet(arch):
    return run("dpkg-architecture", f"-a{arch}", "-qDEB_HOST_GNU_TYPE").strip().replace("_", "-")


def read_description(path):
    description = {"option": []}
    for line in Path(path).read_text().splitlines():
        key, _, value = line.partition("=")
        if key == "option":
            description["option"].append(value)
        elif key:
            description[key] = value
    for key in ("version", "upstream", "install"):
        if key not in description:
            sys.exit(f"sbom.py: {path} names no {key}")
    return description


# The libraries scripts/build-windows-libs builds: the name a bill gives
# each, its Debian source package and its home page.
WINDOWS_LIBRARIES = {
    "sqlite3": ("SQLite", "sqlite3", "https://sqlite.org/"),
    "openssl": ("OpenSSL", "openssl", "https://www.openssl.org/"),
    "mosquitto": ("libmosquitto", "mosquitto", "https://mosquitto.org/"),
}


def read_library_descriptions(path):
    """The blocks of scripts/build-windows-libs --describe, by library."""
    libraries = {}
    for block in Path(path).read_text().split("\n\n"):
        description = {"option": []}
        for line in block.splitlines():
            key, _, value = line.partition("=")
            if key == "option":
                description["option"].append(value)
            elif key:
                description[key] = value
        if "library" in description:
            for key in ("version", "upstream", "licence"):
                if key not in description:
                    sys.exit(f"sbom.py: {path} names no {key} for {description['library']}")
            libraries[description["library"]] = description
    return libraries


def windows_library_components(descriptions_path, linked_path):
    """A component for each library the programs link, from its description."""
    linked = [name for name in Path(linked_path).read_text().split() if name]
    if not linked:
        return []
    if not descriptions_path:
        sys.exit("sbom.py: the programs link " + ", ".join(linked) + ", but no --libraries-description was given")
    descriptions = read_library_descriptions(descriptions_path)
    components = []
    for name in linked:
        if name not in WINDOWS_LIBRARIES or name not in descriptions:
            sys.exit(f"sbom.py: the programs link {name}, which {descriptions_path} does not describe")
        title, source_package, home = WINDOWS_LIBRARIES[name]
        description = descriptions[name]
        components.append({
            "type": "library", "bom-ref": f"windows-library:{name}", "name": title,
            "version": description["upstream"], "scope": "required",
            "licenses": [{"expression": description["licence"]}],
            "purl": debian_purl(source_package, description["version"], "source"),
            "externalReferences": [{"type": "website", "url": home}],
            "properties": [
                {"name": "nimbrel:linked", "value": "statically, built with mingw-w64 (scripts/build-windows-libs)"},
                {"name": "nimbrel:debian-source-package", "value": f"{source_package} {description['version']}"},
                {"name": "nimbrel:licence-files", "value": f"licenses/{name}/"},
                *({"name": "nimbrel:build-option", "value": option} for option in description["option"]),
            ],
        })
    return components


def windows_bom(args):
    qt = read_description(args.qt_description)
    bundled = QT_BUNDLED.get(qt["upstream"])
    if bundled is None:
        sys.exit(f"sbom.py: the libraries bundled with Qt {qt['upstream']} are not known here; "
                 "look at qtbase's src/3rdparty/*/qt_attribution.json and add them to QT_BUNDLED")
    install = Path(qt["install"])
    inner = []
    for name, version, licence, home, library in bundled:
        if library and not (install / "lib" / f"libQt6{library}.a").exists():
            continue  # not built: the feature is off
        inner.append({
            "type": "library", "bom-ref": f"qt6-base/{name}", "name": name, "version": version,
            "scope": "required", "licenses": [{"expression": licence}],
            "purl": f"pkg:generic/{name}@{version}",
            "externalReferences": [{"type": "website", "url": home}],
            "properties": [{"name": "nimbrel:linked", "value": "bundled in Qt's source, linked statically"}],
        })
    qt_properties = [{"name": "qt:build-option", "value": option} for option in qt["option"]]
    qt_properties += [
        {"name": "qt:modules", "value": QT_MODULES},
        {"name": "nimbrel:linked", "value": "statically into nimbrel-config.exe"},
        {"name": "nimbrel:debian-source-package", "value": f"qt6-base {qt['version']}"},
    ]
    components = [{
        "type": "framework", "bom-ref": "qt6-base", "supplier": {"name": "The Qt Company"},
        "name": "Qt", "version": qt["upstream"], "scope": "required",
        "licenses": [{"expression": QT_LICENCE}],
        "purl": debian_purl("qt6-base", qt["version"], "source"),
        "externalReferences": [{"type": "website", "url": "https://www.qt.io/"}],
        "properties": qt_properties,
        "components": inner,
    }]

    for name, library, licences in (
        # The CRT is ZPL-2.1 with parts in the public domain; winpthreads is
        # MIT with pthread.h under a BSD-3-Clause licence (Debian's copyright file).
        ("mingw-w64 runtime", "libmsvcrt.a", [{"expression": "ZPL-2.1"}]),
        ("winpthreads", "libwinpthread.a", [{"expression": "MIT AND BSD-3-Clause"}]),
        ("GCC runtime (libstdc++, libgcc)", "libstdc++.a",
         [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}]),
    ):
        path = run("x86_64-w64-mingw32-g++-posix", f"-print-file-name={library}").strip()
        package = owner_of(path)
        component = debian_component(package, "all" if "mingw-w64-x86-64-dev" in package else
                                     run("dpkg", "--print-architecture").strip(), "required",
                                     [{"name": "nimbrel:linked", "value": f"statically ({library})"},
                                      {"name": "nimbrel:debian-package", "value": package}],
                                     bom_ref=f"runtime:{library}", licences=licences)
        if component is None:
            sys.exit(f"sbom.py: {package} is not installed")
        component["name"] = name
        component["version"] = upstream_version(component["version"])
        components.append(component)
    components += [
        header_only("CLI11", "libcli11-dev", "BSD-3-Clause", "https://github.com/CLIUtils/CLI11"),
        header_only("nlohmann-json", "nlohmann-json3-dev", "MIT", "https://github.com/nlohmann/json"),
    ]
    if args.libraries_linked:
        components += windows_library_components(args.libraries_description, args.libraries_linked)
    host = run("dpkg", "--print-architecture").strip()
    tools = [
        tool("x86_64-w64-mingw32-g++-posix", "g++-mingw-w64-x86-64-posix:" + host),
        tool("binutils-mingw-w64", "binutils-mingw-w64-x86-64:" + host),
        tool("rcc, moc, uic (Qt's host tools)", "qt6-base-dev-tools:" + host),
        tool("cmake", "cmake:" + host),
    ]
    name = Path(args.package).name
    if name.endswith(".msi"):
        tools.append(tool("wixl", "wixl:" + host))
    elif name.endswith(".exe"):
        tools.append(tool("makensis", "nsis:" + host))
    purl = f"pkg:generic/{PRODUCT}@{project_version()}?file_name={name}"
    return bom(args.package, purl, components, tools, [{"name": "nimbrel:platform", "value": "windows-x64"}])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    kinds = parser.add_subparsers(dest="kind", required=True)
    deb = kinds.add_parser("deb")
    deb.add_argument("package")
    deb.add_argument("--declared", nargs="*", default=[])
    deb.add_argument("--output", required=True)
    windows = kinds.add_parser("windows")
    windows.add_argument("package")
    windows.add_argument("--qt-description", required=True)
    windows.add_argument("--libraries-description")
    windows.add_argument("--libraries-linked")
    windows.add_argument("--output", required=True)
    args = parser.parse_args()
    document = deb_bom(args) if args.kind == "deb" else windows_bom(args)
    Path(args.output).write_text(json.dumps(document, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
