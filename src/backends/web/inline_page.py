#!/usr/bin/env python3
"""Puts the web page together: copies its files into the site folder and writes
miranox.html, the same page with the program, its wasm, the speaker worklet and
the speaker's wasm inlined, so that it runs from a file or any static host.

usage: inline_page.py SOURCE_DIR SITE_DIR   (SITE_DIR holds miranox.js/.wasm)
"""

import base64
import json
import os
import shutil
import sys


def inline_script(source):
    # A script's text ends at the first "</script"; the escaped form means
    # the same inside JavaScript strings and regular expressions.
    return "<script>\n" + source.replace("</script", "<\\/script") + "\n</script>"


def main():
    source_dir, site = sys.argv[1], sys.argv[2]
    for name in ("index.html", "page.js", "hub_client.js", "speaker_worklet.js"):
        shutil.copyfile(os.path.join(source_dir, name), os.path.join(site, name))

    def read(name, mode="r"):
        with open(os.path.join(site, name), mode) as f:
            return f.read()

    assets = {
        "wasm": base64.b64encode(read("miranox.wasm", "rb")).decode(),
        "speakerWasm": base64.b64encode(read("miranox_speaker.wasm", "rb")).decode(),
        "worklet": read("speaker_worklet.js"),
    }
    page = read("index.html")
    page_script = '<script src="page.js"></script>'
    program_script = '<script src="miranox.js"></script>'
    if page_script not in page or program_script not in page:
        sys.exit("inline_page.py: index.html no longer loads page.js and miranox.js")
    page = page.replace(page_script, inline_script(
        "window.MIRANOX_ASSETS = " + json.dumps(assets) + ";\n" + read("page.js")))
    hub_script = '<script src="hub_client.js"></script>'
    if hub_script in page:
        page = page.replace(hub_script, inline_script(read("hub_client.js")))
    page = page.replace(program_script, inline_script(read("miranox.js")))
    output = os.path.join(site, "miranox.html")
    with open(output + ".tmp", "w") as f:
        f.write(page)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
