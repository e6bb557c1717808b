#!/usr/bin/env python3
"""Fills in a form of the web interface as a browser would: reads the page,
keeps every field of its form as the page has it (the session value
included), changes the named fields, sends the form back and prints

  GET 200
  POST 200
  BANNER Changes saved.

(BANNER is the page's message, when it shows one). With -P it gives HTTP
Basic credentials on both requests; https is not verified (the server's
certificate is self-signed). The form is the one the page posts to its own
address, else its first; a select only takes a value it offers, unless -x
(a crafted form, as no browser would send).

  web_form.py [-U USER] [-P PASSWORD] [-x] URL [NAME=VALUE]...

Exit status 0 when the page answered (whatever its status), 1 otherwise.
"""
import argparse
import base64
import html
import html.parser
import re
import ssl
import sys
import urllib.error
import urllib.parse
import urllib.request


class Forms(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.forms = []  # (action, fields, choices)
        self.select = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.forms.append((a.get("action", ""), {}, {}))
            return
        if not self.forms:
            return
        _, fields, choices = self.forms[-1]
        if tag == "input" and "name" in a:
            kind = a.get("type", "text")
            if kind in ("radio", "checkbox"):
                if "checked" in a:
                    fields[a["name"]] = a.get("value", "on")
            elif kind not in ("submit", "button", "file"):
                fields[a["name"]] = a.get("value", "")
        elif tag == "select" and "name" in a:
            self.select = a["name"]
            choices[self.select] = []
        elif tag == "option" and self.select:
            choices[self.select].append(a.get("value"))
            if "selected" in a or self.select not in fields:
                fields[self.select] = a.get("value")

    def handle_endtag(self, tag):
        if tag == "select":
            self.select = None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    """A redirection (to https) is an answer to report, not to follow."""

    def redirect_request(self, *args):
        return None


def opener():
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), NoRedirect())


def fetch(url, headers, data=None):
    request = urllib.request.Request(url, data=data, headers=headers)
    try:
        with opener().open(request, timeout=60) as answer:
            return answer.status, answer.read().decode(errors="replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-U", dest="user", default="admin")
    parser.add_argument("-P", dest="password")
    parser.add_argument("-x", dest="crafted", action="store_true")
    parser.add_argument("url")
    parser.add_argument("changes", nargs="*")
    args = parser.parse_intermixed_args()

    headers = {}
    if args.password is not None:
        token = base64.b64encode(("%s:%s" % (args.user, args.password)).encode()).decode()
        headers["Authorization"] = "Basic " + token
    try:
        status, page = fetch(args.url, headers)
    except OSError as error:
        print("cannot reach %s: %s" % (args.url, error), file=sys.stderr)
        return 1
    print("GET %d" % status)
    if status != 200:
        return 0
    forms = Forms()
    forms.feed(page)
    path = urllib.parse.urlsplit(args.url).path
    chosen = [f for f in forms.forms if f[0] == path] or forms.forms
    if not chosen:
        print("the page has no form", file=sys.stderr)
        return 1
    action, fields, choices = chosen[0]
    for change in args.changes:
        name, value = change.split("=", 1)
        if name in choices and value not in choices[name] and not args.crafted:
            print("the page offers no %s=%s (it offers %s)" % (name, value, choices[name]),
                  file=sys.stderr)
            return 1
        fields[name] = value
    target = urllib.parse.urljoin(args.url, action or path)
    headers["Content-Type"] = "application/x-www-form-urlencoded"
    try:
        status, page = fetch(target, headers, urllib.parse.urlencode(fields).encode())
    except OSError as error:
        print("cannot reach %s: %s" % (target, error), file=sys.stderr)
        return 1
    print("POST %d" % status)
    banner = re.search(r'<div class="banner">(.*?)</div>', page, re.S)
    if banner:
        print("BANNER %s" % html.unescape(re.sub(r"<[^>]*>", "", banner.group(1))).strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
