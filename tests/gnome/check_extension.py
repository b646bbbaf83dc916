#!/usr/bin/python3
"""Checks the two generated variants of the GNOME Shell extension: each
parses (node --check; the 45+ one as an ES module), both describe the same
D-Bus interface and serve every method of it, each has its shell family's
entry point, and their metadata differ only in the shell versions.
Usage: check_extension.py DIR_43 DIR_45 (QB_NODE: the node executable)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

DIRS = {}


def source(family):
    with open(os.path.join(DIRS[family], "extension.js"), encoding="utf-8") as f:
        return f.read()


def metadata(family):
    with open(os.path.join(DIRS[family], "metadata.json"), encoding="utf-8") as f:
        return json.load(f)


def interface_xml(text):
    match = re.search(r"const INTERFACE_XML = `(.*?)`;", text, re.S)
    assert match, "no INTERFACE_XML"
    return match.group(1)


def methods(xml):
    return sorted(re.findall(r'<method name="(\w+)"', xml))


class ExtensionFiles(unittest.TestCase):
    def test_each_variant_parses(self):
        node = os.environ.get("QB_NODE") or shutil.which("node")
        if not node:
            self.skipTest("node is not installed")
        with tempfile.TemporaryDirectory() as tmp:
            for family, suffix in (("43", ".js"), ("45", ".mjs")):
                path = os.path.join(tmp, "extension" + suffix)
                shutil.copy(os.path.join(DIRS[family], "extension.js"), path)
                run = subprocess.run([node, "--check", path], capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 0, f"{family}: {run.stderr}")

    def test_same_interface_served_in_full(self):
        xml = {family: interface_xml(source(family)) for family in DIRS}
        self.assertEqual(xml["43"], xml["45"])
        names = methods(xml["43"])
        self.assertIn("GrabAccelerator", names)
        self.assertIn("SendKeys", names)
        for family in DIRS:
            text = source(family)
            for name in names:
                self.assertTrue(re.search(rf"\n    {name}Async\(params, invocation\)", text),
                                f"{family} does not serve {name}")
            self.assertTrue(re.search(r"const INTERFACE_VERSION = \d+;", text), family)
            self.assertTrue(re.search(r"const ALLOWED_EXECUTABLES = \['quillbox-app'", text), family)

    def test_entry_points(self):
        legacy, modules = source("43"), source("45")
        self.assertIn("function init()", legacy)
        self.assertIn("imports.gi", legacy)
        self.assertFalse(re.search(r"^\s*(import|export) ", legacy, re.M), "ES module syntax in the 43 variant")
        self.assertIn("export default class", modules)
        self.assertNotIn("imports.gi", modules)
        self.assertNotIn("function init()", modules)

    def test_metadata(self):
        old, new = metadata("43"), metadata("45")
        for data in (old, new):
            for field in ("uuid", "name", "description", "shell-version", "url"):
                self.assertTrue(data.get(field), field)
        self.assertEqual({k: v for k, v in old.items() if k != "shell-version"},
                         {k: v for k, v in new.items() if k != "shell-version"})
        self.assertEqual(old["shell-version"], ["43", "44"])
        self.assertFalse(set(old["shell-version"]) & set(new["shell-version"]))
        self.assertIn("45", new["shell-version"])

    def test_no_network(self):
        for family in DIRS:
            text = source(family)
            for word in ("Soup", "Gio.SocketClient", "http://", "https://"):
                self.assertNotIn(word, text, family)


if __name__ == "__main__":
    DIRS["43"], DIRS["45"] = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
