#!/usr/bin/env python3
"""Puts the page together as one file: the template with its style, its script, and the worker's
script (the module first, then worker.js) inline, so that the page works opened from disk with
nothing else to fetch.

assemble_page.py OUTPUT TEMPLATE STYLE PAGE_SCRIPT WORKER_SCRIPT MODULE_SCRIPT
"""
import re
import sys

LARGEST_PAGE = 2 * 1000 * 1000  # bytes


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def inline_safe(text, what):
    # Inside <script> and <style> the HTML parser looks for these and nothing else.
    for bad in ("</script", "<!--", "</style"):
        if re.search(re.escape(bad), text, re.IGNORECASE):
            sys.exit(f"assemble_page.py: {what} holds '{bad}', which would end its element early")
    return text


def main():
    output, template, style, page_script, worker_script, module_script = sys.argv[1:7]
    page = read(template)
    parts = {
        "@STYLE@": inline_safe(read(style), style),
        "@PAGE_SCRIPT@": inline_safe(read(page_script), page_script),
        "@WORKER_SCRIPT@": inline_safe(read(module_script) + "\n" + read(worker_script),
                                       "the worker's script"),
    }
    for marker, text in parts.items():
        if page.count(marker) != 1:
            sys.exit(f"assemble_page.py: {template} must hold {marker} once")
        page = page.replace(marker, text)
    data = page.encode("utf-8")
    if len(data) > LARGEST_PAGE:
        sys.exit(f"assemble_page.py: the page is {len(data)} bytes, over {LARGEST_PAGE}")
    with open(output, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
