#!/usr/bin/env python3
"""Checks a printer job that the printer application wrote, as qvpdl-inspect
reads it back: pages, copies, size, tray, media, resolution, colour, sides,
device settings and the order of the pages. One line per fault on standard
error; exit status 1 when there is any.

  job_check.py INSPECT JOB [--pages N] [--order ABAB] [--size A4] [--source Tray2]
               [--type dLabel] [--color yes|no] [--bits 1|4] [--sides one|long|short]
               [--setting KEY=VALUE]... [--less-ink-than OTHER-JOB] [--canceled]

--order gives one letter per page: pages with the same letter carry the same
image, "_" is a white page. --canceled accepts a job cut short by a cancel: it
is either a whole job, or every byte before the zero padding that closes the
open image block is a valid job and the trailer follows it.
"""
import json
import re
import subprocess
import sys

UEL = b"\x1b%-12345X"
# A job cut short: the padding that closes the open block, then the trailer.
CUT_TAIL = bytes(5768) + b"\x49\x42" + UEL + UEL

faults = []


def fault(text):
    faults.append(text)


def inspect(inspector, path):
    run = subprocess.run([inspector, "--json", path], capture_output=True, text=True)
    return run.returncode, run.stdout, run.stderr


def ink(page):
    return tuple(page["planes"][p]["ink"] for p in "CMYK")


def check_cut(inspector, path):
    data = open(path, "rb").read()
    if not data.endswith(CUT_TAIL):
        fault("the canceled job is neither whole nor ends with the padding and the trailer")
        return
    # The inspector reads it as cancelled (status 3), cut where the padding starts.
    status, out, err = inspect(inspector, path)
    where = re.search(r"offset (\d+):", err)
    expected = len(data) - len(CUT_TAIL)
    if status != 3 or not where or int(where.group(1)) != expected:
        fault("the canceled job is not read back as cancelled at %d: %s"
              % (expected, err.strip()))
        return
    job = json.loads(out)
    if not job.get("cancelled") or job.get("cancelledAt") != expected:
        fault("the canceled job's summary does not say it was cancelled at %d" % expected)


def main(argv):
    inspector, path = argv[1], argv[2]
    want = {"settings": []}
    args = argv[3:]
    i = 0
    while i < len(args):
        name = args[i]
        if name == "--canceled":
            want["canceled"] = True
            i += 1
            continue
        value = args[i + 1]
        i += 2
        if name == "--setting":
            want["settings"].append(value.split("=", 1))
        else:
            want[name[2:].replace("-", "_")] = value

    status, out, err = inspect(inspector, path)
    if status != 0:
        if want.get("canceled"):
            check_cut(inspector, path)
        else:
            fault("not a valid job: " + err.strip())
        return
    job = json.loads(out)
    pages = job["pages"]
    if job["language"] != "QVPDL":
        fault("language %s" % job["language"])
    if job["session"]["unitsPerMeasure"] != [600, 600] or job["settings"].get("RESOLUTION") != "600":
        fault("not 600 dpi: %s %s" % (job["session"], job["settings"].get("RESOLUTION")))
    for key, value in want["settings"]:
        if job["settings"].get(key) != value:
            fault("%s=%s, not %s" % (key, job["settings"].get(key), value))
    if "pages" in want and len(pages) != int(want["pages"]):
        fault("%d pages, not %s" % (len(pages), want["pages"]))
    for n, page in enumerate(pages, 1):
        image = page["image"] or {}
        if page["copies"] != 1 or image.get("copies") != 1:
            fault("page %d asks the printer for copies itself" % n)
        if "size" in want and page["mediaSizeName"] != want["size"]:
            fault("page %d on %s, not %s" % (n, page["mediaSizeName"], want["size"]))
        if "source" in want and page["mediaSourceName"] != want["source"]:
            fault("page %d from %s, not %s" % (n, page["mediaSourceName"], want["source"]))
        if "type" in want and page["mediaType"] != want["type"]:
            fault("page %d on %s, not %s" % (n, page["mediaType"], want["type"]))
        if "color" in want and image.get("color") != (want["color"] == "yes"):
            fault("page %d colour %s, not %s" % (n, image.get("color"), want["color"]))
        if "bits" in want and image.get("bitsPerPixel") != int(want["bits"]):
            fault("page %d has %s bits per pixel, not %s" % (n, image.get("bitsPerPixel"), want["bits"]))
        if "sides" in want:
            sides = "one" if not page["duplex"] else ("short" if page["duplexPageMode"] == 0x81 else "long")
            if sides != want["sides"]:
                fault("page %d printed %s-sided, not %s" % (n, sides, want["sides"]))
    if "order" in want:
        order = want["order"]
        seen = {}
        if len(order) != len(pages):
            fault("%d pages for the order %s" % (len(pages), order))
        for n, (letter, page) in enumerate(zip(order, pages), 1):
            signature = ink(page)
            if letter == "_":
                if any(signature):
                    fault("page %d is not white" % n)
                continue
            if letter in seen and seen[letter] != signature:
                fault("page %d is not the same page as the earlier %s" % (n, letter))
            for other, s in seen.items():
                if other != letter and s == signature:
                    fault("page %d repeats page %s where %s was due" % (n, other, letter))
            seen.setdefault(letter, signature)
    if "less_ink_than" in want:
        status, other, err = inspect(inspector, want["less_ink_than"])
        theirs = sum(sum(ink(p)) for p in json.loads(other)["pages"]) if status == 0 else None
        ours = sum(sum(ink(p)) for p in pages)
        if theirs is None or not ours < theirs:
            fault("%s ink, not less than the %s of %s" % (ours, theirs, want["less_ink_than"]))


if __name__ == "__main__":
    main(sys.argv)
    for f in faults:
        print("  " + f, file=sys.stderr)
    sys.exit(1 if faults else 0)
