#!/usr/bin/env python3
"""Writes the manual page quillbox.1 from the program's own --help text.

The help's usage line is the synopsis and its first sentence opens the
description (followed by the package's extended description); each block
under a heading line ("Options:") becomes a section of its own, with the
heading's words as an introduction where it has more than one. The
sections --help does not carry (the files, the environment...) come from a
text file (packaging/manpage.txt, format described there).
"""
import argparse
import email.utils
import re
import subprocess


def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, no line starting a request."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join("\\&" + line if line.startswith((".", "'")) else line for line in text.splitlines())


def paragraphs(text):
    return [p.strip("\n") for p in re.split(r"\n\s*\n", text.strip("\n")) if p.strip()]


def join(lines):
    return " ".join(line.strip() for line in lines)


def help_entries(lines):
    """"  --flag ARG   text" lines, with their continuation lines, as (term, text) pairs."""
    entries = []
    for line in lines:
        m = re.match(r"^  (-\S*(?: [A-Z]\S*)?)(?:\s{2,}(.*))?$", line)
        if m:
            entries.append([m.group(1), m.group(2) or ""])
        elif entries and line.startswith("   "):
            entries[-1][1] = (entries[-1][1] + " " + line.strip()).strip()
        else:
            raise SystemExit(f"manpage: a line of --help that is neither an option nor its text: {line!r}")
    return entries


def parse_help(text):
    lines = text.rstrip("\n").splitlines()
    m = re.match(r"^Usage:\s*(\S+)\s*(.*)$", lines[0])
    if not m:
        raise SystemExit("manpage: --help does not start with a usage line")
    synopsis = m.group(2)
    intro, sections = [], []
    for block in paragraphs("\n".join(lines[1:])):
        head, *rest = block.splitlines()
        if head.endswith(":") and rest:
            words = head[:-1].split(" ", 1)
            lead = head[:-1] + "." if len(words) > 1 else ""
            sections.append((words[0].upper(), lead, help_entries(rest)))
        else:
            intro.append(join(block.splitlines()))
    return synopsis, intro, sections


def extra_sections(text, app_id):
    """"[NAME]" blocks: a paragraph, or terms at the margin each followed by its indented text."""
    text = "\n".join(l for l in text.replace("@APP_ID@", app_id).splitlines() if not l.startswith("#"))
    out = []
    for m in re.finditer(r"^\[([^]\n]+)\]\n(.*?)(?=^\[|\Z)", text, re.S | re.M):
        body = []
        for block in paragraphs(m.group(2)):
            lines = block.splitlines()
            if len(lines) > 1 and lines[1].startswith("    "):
                for line in lines:
                    if not line.startswith(" "):
                        body.append(".TP\n" + roff(line.strip()) if not re.match(r"^[-$/]", line) else
                                    ".TP\n.B " + roff(line.strip()))
                    else:
                        body.append(roff(line.strip()))
            else:
                body.append(".PP\n" + roff(join(lines)))
        out.append((m.group(1), "\n".join(body)))
    return out


def manpage(name, version, date, summary, help_text, description, extra, app_id):
    synopsis, intro, sections = parse_help(help_text)
    out = [
        f'.TH {name.upper()} 1 "{date}" "{roff(version)}" "User Commands"',
        ".SH NAME",
        f"{name} \\- {roff(summary)}",
        ".SH SYNOPSIS",
        f".B {name}\n{roff(synopsis)}",
        ".SH DESCRIPTION",
    ]
    for p in intro + [join(p.splitlines()) for p in paragraphs(description)]:
        out.append(".PP\n" + roff(p))
    for title, lead, entries in sections:
        out.append(f".SH {title}")
        if lead:
            out.append(".PP\n" + roff(lead))
        for term, text in entries:
            out.append(f".TP\n.B {roff(term)}\n{roff(text)}")
    for title, body in extra_sections(extra, app_id):
        out.append(f".SH {title}\n{body}")
    return "\n".join(out) + "\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True, help="the executable whose --help is read")
    p.add_argument("--name", required=True, help="the command's name, also argv[0]")
    p.add_argument("--version", required=True)
    p.add_argument("--changelog", required=True, help="the Debian changelog: the page is dated by its latest entry")
    p.add_argument("--summary", required=True)
    p.add_argument("--app-id", required=True)
    p.add_argument("--description", required=True)
    p.add_argument("--sections", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    help_text = subprocess.run([a.name, "--help"], executable=a.program, check=True,
                               capture_output=True, text=True).stdout
    trailer = re.search(r"^ -- .+?>  (.+)$", open(a.changelog, encoding="utf-8").read(), re.M)
    date = email.utils.parsedate_to_datetime(trailer.group(1)).strftime("%Y-%m-%d")
    page = manpage(a.name, f"{a.name} {a.version}", date, a.summary, help_text,
                   open(a.description, encoding="utf-8").read(), open(a.sections, encoding="utf-8").read(), a.app_id)
    with open(a.out, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
