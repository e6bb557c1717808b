#!/usr/bin/env python3
"""Sends one IPP request as a remote client would, with or without HTTP Basic
credentials, over http or TLS (ipp:// or ipps://; the server's certificate is
self-signed, so it is not verified), and prints what came back:

  HTTP 200
  STATUS client-error-not-authorized
  job job-id = 3
  job job-name = Report
  (a blank line between groups)

  ipp_request.py [-U USER] [-P PASSWORD] [-f FILE] URI OPERATION [GROUP.NAME:TYPE=VALUE]...

OPERATION is an IPP operation name (Cancel-Job, Create-Printer, ...). The
request always carries attributes-charset, attributes-natural-language,
printer-uri (system-uri for a URI ending in /ipp/system) and
requesting-user-name (USER, "guest" by default); each further word adds one
attribute: GROUP is op, job, printer, subscription or system, TYPE an IPP value tag
(integer, boolean, enum, keyword, name, text, uri, mimeMediaType), VALUE
values separated by commas. With -P the request carries "Authorization:
Basic" with USER and PASSWORD. FILE, when given, is the document.
Exit status 0 when any answer came, 2 when the server could not be reached.
"""
import argparse
import base64
import ctypes
import ctypes.util
import http.client
import ssl
import struct
import sys
import urllib.parse

# Names and numbers from the system's IPP library, so that no table here can
# disagree with the server's.
_cups = ctypes.CDLL(ctypes.util.find_library("cups") or "libcups.so.2")
for _name, _res, _args in (
    ("ippOpValue", ctypes.c_int, [ctypes.c_char_p]),
    ("ippTagValue", ctypes.c_int, [ctypes.c_char_p]),
    ("ippTagString", ctypes.c_char_p, [ctypes.c_int]),
    ("ippErrorString", ctypes.c_char_p, [ctypes.c_int]),
    ("ippEnumString", ctypes.c_char_p, [ctypes.c_char_p, ctypes.c_int]),
):
    getattr(_cups, _name).restype = _res
    getattr(_cups, _name).argtypes = _args

GROUPS = {"op": 0x01, "job": 0x02, "printer": 0x04, "subscription": 0x06, "system": 0x0A}
GROUP_NAMES = {0x01: "operation", 0x02: "job", 0x04: "printer", 0x05: "unsupported",
               0x06: "subscription", 0x07: "event", 0x09: "document", 0x0A: "system"}
INTEGER, BOOLEAN, ENUM = 0x21, 0x22, 0x23
BEGIN_COLLECTION, END_COLLECTION, MEMBER_NAME = 0x34, 0x37, 0x4A


def tag_of(name):
    tag = _cups.ippTagValue(name.encode())
    if tag <= 0:
        sys.exit("unknown value type %s" % name)
    return tag


def encode_value(tag, text):
    if tag in (INTEGER, ENUM):
        return struct.pack(">i", int(text))
    if tag == BOOLEAN:
        return b"\x01" if text in ("true", "1", "yes") else b"\x00"
    return text.encode()


def encode_attribute(tag, name, values):
    out = b""
    for i, value in enumerate(values):
        key = name.encode() if i == 0 else b""
        data = encode_value(tag, value)
        out += struct.pack(">BH", tag, len(key)) + key + struct.pack(">H", len(data)) + data
    return out


def decode_value(tag, name, data):
    if tag in (INTEGER, ENUM) and len(data) == 4:
        number = struct.unpack(">i", data)[0]
        if tag == ENUM:
            text = _cups.ippEnumString(name.encode(), number)
            return text.decode() if text else str(number)
        return str(number)
    if tag == BOOLEAN and len(data) == 1:
        return "true" if data[0] else "false"
    if tag == 0x33 and len(data) == 8:
        return "%d-%d" % struct.unpack(">ii", data)
    if tag == 0x32 and len(data) == 9:
        x, y, units = struct.unpack(">iiB", data)
        return "%dx%d%s" % (x, y, "dpi" if units == 3 else "dpcm")
    if tag in (0x35, 0x36) and len(data) >= 4:
        skip = struct.unpack(">H", data[:2])[0]
        data = data[2 + skip + 2:]
    if tag in (0x10, 0x12, 0x13):
        return _cups.ippTagString(tag).decode()
    if 0x40 <= tag <= 0x4F or tag in (0x35, 0x36):
        return data.decode(errors="replace")
    return data.hex()


def decode_response(body):
    """The status code and the groups: [(group tag, [(name, [values])])]."""
    if len(body) < 8:
        raise ValueError("an IPP response of %d bytes" % len(body))
    status = struct.unpack(">H", body[2:4])[0]
    groups = []
    at = 8
    depth = 0  # inside collections, whose members are shown as the value "{...}"
    while at < len(body):
        tag = body[at]
        at += 1
        if tag == 0x03:
            break
        if tag < 0x10:
            groups.append((tag, []))
            continue
        name_length = struct.unpack(">H", body[at:at + 2])[0]
        name = body[at + 2:at + 2 + name_length].decode(errors="replace")
        at += 2 + name_length
        value_length = struct.unpack(">H", body[at:at + 2])[0]
        data = body[at + 2:at + 2 + value_length]
        at += 2 + value_length
        if tag == BEGIN_COLLECTION:
            depth += 1
            if depth > 1:
                continue
            value = "{...}"
        elif tag == END_COLLECTION:
            depth -= 1
            continue
        elif depth > 0:
            continue
        else:
            value = decode_value(tag, name or groups[-1][1][-1][0], data)
        if not groups:
            groups.append((0x01, []))
        attrs = groups[-1][1]
        if name:
            attrs.append((name, [value]))
        elif attrs:
            attrs[-1][1].append(value)
    return status, groups


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-U", dest="user", default="guest")
    parser.add_argument("-P", dest="password")
    parser.add_argument("-f", dest="file")
    parser.add_argument("uri")
    parser.add_argument("operation")
    parser.add_argument("attributes", nargs="*")
    args = parser.parse_args()

    op = _cups.ippOpValue(args.operation.encode())
    if op <= 0:
        sys.exit("unknown operation %s" % args.operation)
    uri = urllib.parse.urlsplit(args.uri)
    system = uri.path.rstrip("/").endswith("/ipp/system")
    groups = {0x01: encode_attribute(0x47, "attributes-charset", ["utf-8"]) +
              encode_attribute(0x48, "attributes-natural-language", ["en"]) +
              encode_attribute(0x45, "system-uri" if system else "printer-uri", [args.uri]) +
              encode_attribute(0x42, "requesting-user-name", [args.user])}
    for word in args.attributes:
        target, rest = word.split(".", 1)
        name_type, value = rest.split("=", 1)
        name, kind = name_type.split(":", 1)
        group = GROUPS[target]
        groups[group] = groups.get(group, b"") + encode_attribute(tag_of(kind), name,
                                                                  value.split(","))
    body = struct.pack(">BBHI", 2, 0, op, 1)
    for group, data in sorted(groups.items()):
        body += bytes([group]) + data
    body += b"\x03"
    if args.file:
        with open(args.file, "rb") as f:
            body += f.read()

    headers = {"Content-Type": "application/ipp"}
    if args.password is not None:
        token = base64.b64encode(("%s:%s" % (args.user, args.password)).encode()).decode()
        headers["Authorization"] = "Basic " + token
    port = uri.port or 631
    if uri.scheme in ("ipps", "https"):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        connection = http.client.HTTPSConnection(uri.hostname, port, timeout=60, context=context)
    else:
        connection = http.client.HTTPConnection(uri.hostname, port, timeout=60)
    try:
        connection.request("POST", uri.path or "/", body=body, headers=headers)
        response = connection.getresponse()
        answer = response.read()
    except OSError as error:
        print("cannot reach %s: %s" % (args.uri, error), file=sys.stderr)
        return 2
    print("HTTP %d" % response.status)
    if response.status != 200 or response.getheader("Content-Type") != "application/ipp":
        return 0
    status, decoded = decode_response(answer)
    name = _cups.ippErrorString(status)
    print("STATUS %s" % (name.decode() if name else "0x%04x" % status))
    for tag, attrs in decoded:
        print()
        for attr, values in attrs:
            print("%s %s = %s" % (GROUP_NAMES.get(tag, "0x%02x" % tag), attr, ",".join(values)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
