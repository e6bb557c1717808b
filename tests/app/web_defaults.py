#!/usr/bin/env python3
"""Changes printing defaults through the printer's web page as a browser
would: reads the form, changes the named fields, sends the whole form back and
expects the page's "Changes saved." answer.

  web_defaults.py http://127.0.0.1:PORT/PRINTER/printing NAME=VALUE...
"""
import html.parser
import sys
import urllib.parse
import urllib.request


class Form(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.fields = {}
        self.choices = {}
        self.select = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "input" and "name" in a:
            kind = a.get("type", "text")
            if kind in ("hidden", "text", "number") or (kind in ("radio", "checkbox") and "checked" in a):
                self.fields[a["name"]] = a.get("value", "")
        elif tag == "select":
            self.select = a["name"]
            self.choices[self.select] = []
        elif tag == "option" and self.select:
            self.choices[self.select].append(a.get("value"))
            if "selected" in a or self.select not in self.fields:
                self.fields[self.select] = a.get("value")

    def handle_endtag(self, tag):
        if tag == "select":
            self.select = None


def main(url, changes):
    form = Form()
    form.feed(urllib.request.urlopen(url, timeout=10).read().decode())
    for change in changes:
        name, value = change.split("=", 1)
        if value not in form.choices.get(name, []):
            sys.exit("the page offers no %s=%s (it offers %s)" % (name, value, form.choices.get(name)))
        form.fields[name] = value
    body = urllib.parse.urlencode(form.fields).encode()
    answer = urllib.request.urlopen(url, data=body, timeout=10).read().decode()
    if "Changes saved." not in answer:
        sys.exit("the page did not save the changes")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
