"""Parses an HTML file with Python's own parser and prints its element tree
as JSON: {"tag", "attrs", "children"}; text nodes are strings with entities
decoded. Comments and the doctype are left out."""
import json
import sys
from html.parser import HTMLParser

VOID = {"meta", "img", "br", "hr", "input", "link"}


class TreeBuilder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = {"tag": "#root", "attrs": {}, "children": []}
        self.stack = [self.root]

    def handle_starttag(self, tag, attrs):
        node = {"tag": tag, "attrs": {k: (v if v is not None else "") for k, v in attrs}, "children": []}
        self.stack[-1]["children"].append(node)
        if tag not in VOID:
            self.stack.append(node)

    def handle_startendtag(self, tag, attrs):
        node = {"tag": tag, "attrs": {k: (v if v is not None else "") for k, v in attrs}, "children": []}
        self.stack[-1]["children"].append(node)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        for i in range(len(self.stack) - 1, 0, -1):
            if self.stack[i]["tag"] == tag:
                del self.stack[i:]
                return
        raise SystemExit(f"unbalanced end tag {tag}")

    def handle_data(self, data):
        self.stack[-1]["children"].append(data)


builder = TreeBuilder()
with open(sys.argv[1], encoding="utf-8") as f:
    builder.feed(f.read())
builder.close()
if len(builder.stack) != 1:
    raise SystemExit("unclosed elements: " + ", ".join(n["tag"] for n in builder.stack[1:]))
print(json.dumps(builder.root, ensure_ascii=False))
