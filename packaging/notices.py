#!/usr/bin/env python3
"""The third-party notices of the executable, from what the build puts in it.

Reads the pages' notices (licenses.json, written by the pages' build from the
modules it bundled), the project's LICENSE, nlohmann/json's header (compiled
into the host) and the <copyright> of each vendored Wayland protocol (its
glue code is generated and compiled in). Writes:
  - licenses.json for the settings window's About view, and
  - copyright, the Debian machine-readable (DEP-5) copyright file.
Fails on a notice without a license text: such code must not ship unnoticed.
"""
import argparse
import json
import re
import sys
import textwrap
import xml.etree.ElementTree as ET

MIT_GRANT = "Permission is hereby granted, free of charge"
HPND_SELL_GRANT = "Permission to use, copy, modify, distribute, and sell"


def copyright_lines(text):
    lines = []
    for line in text.splitlines():
        m = re.match(r"^\s*copyright\s+((?:\(c\)|©)\s*)*(.+)$", line, re.I)
        if m and (m.group(1) or re.match(r"\d", m.group(2))):
            holder = m.group(2).strip()
            if holder not in lines:
                lines.append(holder)
    return lines


def license_body(text):
    """The license text after its title and copyright lines: the same grant for every holder."""
    lines = text.strip().splitlines()
    while lines and (not lines[0].strip() or re.match(r"^\s*(copyright\b|(mit|isc) license\s*$)", lines[0], re.I)):
        lines.pop(0)
    return "\n".join(lines)


def project_notice(path, name, version):
    text = open(path, encoding="utf-8").read()
    return {"name": name, "version": version, "license": "MIT", "copyright": copyright_lines(text),
            "homepage": "", "text": text.strip() + "\n"}


def nlohmann_notice(header, version, mit_text):
    head = open(header, encoding="utf-8").read(4000)
    holder = re.search(r"SPDX-FileCopyrightText:\s*(.+)", head)
    spdx = re.search(r"SPDX-License-Identifier:\s*(\S+)", head)
    if not holder or not spdx:
        sys.exit(f"notices: {header} names no copyright holder or license")
    if spdx.group(1) != "MIT":
        sys.exit(f"notices: nlohmann/json is {spdx.group(1)} now; write its license text here")
    holder = holder.group(1).strip()
    return {"name": "nlohmann/json", "version": version, "license": "MIT", "copyright": [holder],
            "homepage": "https://github.com/nlohmann/json",
            "text": f"MIT License\n\nCopyright (c) {holder}\n\n{license_body(mit_text)}\n"}


def protocol_notice(path):
    root = ET.parse(path).getroot()
    block = root.find("copyright")
    if block is None or not (block.text or "").strip():
        sys.exit(f"notices: {path} has no <copyright>")
    text = textwrap.dedent(block.text.strip("\n")).strip() + "\n"
    if MIT_GRANT in text:
        spdx = "MIT"
    elif HPND_SELL_GRANT in " ".join(text.split()):
        spdx = "HPND-sell-variant"
    else:
        sys.exit(f"notices: the license of {path} is not one this script knows")
    return {"name": f"Wayland protocol {root.get('name')}", "version": "", "license": spdx,
            "copyright": copyright_lines(text), "homepage": "", "text": text}


def field_lines(text):
    """A DEP-5 multi-line value: every line indented, empty lines as " ."."""
    return "\n".join(" " + line if line.strip() else " ." for line in text.rstrip("\n").splitlines())


def dep5(app, contact, parts):
    out = [
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
        f"Upstream-Name: {app['name']}",
        f"Upstream-Contact: {contact}",
        "Comment: The executable embeds the third-party code listed below: the",
        " pages' npm packages (bundled by the pages' build) and the C and C++ code",
        " compiled into the host.",
        "",
        "Files: *",
        "Copyright: " + "\n ".join(app["copyright"]),
        "License: MIT",
        field_lines(license_body(app["text"])),
    ]
    for files, notice, where in parts:
        about = " ".join(x for x in (notice["name"], notice["version"]) if x)
        if notice["homepage"]:
            about += f" <{notice['homepage']}>"
        out += [
            "",
            f"Files: {files}",
            "Copyright: " + "\n ".join(notice["copyright"]),
            f"License: {notice['license']}",
            field_lines(notice["text"]),
            f"Comment: {about}, {where}.",
        ]
    return "\n".join(out) + "\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pages", required=True, help="licenses.json of the pages' build")
    p.add_argument("--license", required=True, help="the project's LICENSE")
    p.add_argument("--name", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--contact", required=True)
    p.add_argument("--nlohmann-header", required=True)
    p.add_argument("--nlohmann-version", required=True)
    p.add_argument("--protocol", action="append", default=[], help="SOURCE_PATH=FILE of a vendored protocol")
    p.add_argument("--json-out", required=True)
    p.add_argument("--copyright-out", required=True)
    a = p.parse_args()

    app = project_notice(a.license, a.name, a.version)
    pages = json.load(open(a.pages, encoding="utf-8"))["packages"]
    for n in pages:
        if not n.get("text", "").strip() or not n.get("license"):
            sys.exit(f"notices: the pages' package {n.get('name')} comes without a license")
    host = [nlohmann_notice(a.nlohmann_header, a.nlohmann_version, app["text"])]
    parts = [(f"ui/node_modules/{n['name']}/*", n, "bundled into the pages") for n in pages]
    parts.append(("nlohmann/*", host[0], "compiled into the host (Debian's nlohmann-json3-dev)"))
    for spec in a.protocol:
        source, path = spec.split("=", 1)
        notice = protocol_notice(path)
        host.append(notice)
        parts.append((source, notice, "its generated glue code compiled into the host"))

    with open(a.json_out, "w", encoding="utf-8") as f:
        json.dump({"app": app, "packages": pages + host}, f, ensure_ascii=False, indent=1)
        f.write("\n")
    with open(a.copyright_out, "w", encoding="utf-8") as f:
        f.write(dep5(app, a.contact, parts))


if __name__ == "__main__":
    main()
