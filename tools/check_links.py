#!/usr/bin/env python3
"""Checks every relative link of every Markdown page in a folder, or of the
pages named (paths inside FOLDER):

    check_links.py FOLDER [PAGE ...]

A link's file must exist inside FOLDER (not outside it), and its #anchor, if
any, must be a heading of the page it names (GitHub's anchors: the heading in
lower case, without punctuation, spaces made hyphens, a repeated one numbered).
Links inside code (fenced blocks, `inline`) are text, not links, and links
with a scheme (https:, mailto:) are not checked. Prints each dead link with
its page and line, and exits 1 if there is one.
"""
import os
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
INLINE_CODE = re.compile(r"`+[^`]*`+")
# [text](target "title") and ![alt](target); the text may hold brackets of
# its own one level deep.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(path):
    """(number, line) of each line outside fenced code, inline code removed."""
    inside = False
    with open(path, encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, INLINE_CODE.sub("", line.rstrip("\n"))


def anchors(path):
    """The anchors GitHub gives the headings of a page."""
    seen = {}
    found = set()
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", match.group(2))  # a link's text
        slug = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def links(path):
    for number, line in prose_lines(path):
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(1)
        match = REFERENCE.match(line)
        if match:
            yield number, match.group(1)


def main(folder, named):
    folder = os.path.realpath(folder)
    if named:
        pages = sorted(os.path.join(folder, page) for page in named)
    else:
        pages = sorted(os.path.join(top, name) for top, _, names in os.walk(folder)
                       for name in names if name.endswith(".md"))
    if not pages:
        print(f"check_links: no Markdown page in {folder}", file=sys.stderr)
        return 1
    cache = {}
    dead = []
    checked = 0
    for page in pages:
        for number, target in links(page):
            if not target or SCHEME.match(target):
                continue
            checked += 1
            file_part, _, anchor = target.partition("#")
            where = page if not file_part else os.path.realpath(
                os.path.join(os.path.dirname(page), file_part))
            shown = f"{os.path.relpath(page, folder)}:{number}: {target}"
            if os.path.commonpath([folder, where]) != folder:
                dead.append(f"{shown} (outside the folder)")
            elif not os.path.exists(where):
                dead.append(f"{shown} (no such file)")
            elif anchor:
                if not where.endswith(".md"):
                    dead.append(f"{shown} (an anchor in a file that is not a page)")
                else:
                    if where not in cache:
                        cache[where] = anchors(where)
                    if anchor not in cache[where]:
                        dead.append(f"{shown} (no heading with that anchor)")
    for line in dead:
        print(f"dead link: {line}", file=sys.stderr)
    print(f"check_links: {checked} relative links in {len(pages)} pages, {len(dead)} dead")
    return 1 if dead else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: check_links.py FOLDER [PAGE ...]", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
