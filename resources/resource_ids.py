#!/usr/bin/env python3
"""The resource types and ids of resources/resource_ids.h, the one place they are written, for
the Python tests and scripts. PATCHDATA and MESSAGES are (type, id) pairs as a PE resource
table names them; PATCHDATA_ARGUMENT and MESSAGES_ARGUMENT are the attach tool's "TYPE:ID" forms.

Usage: resource_ids.py patchdata|messages      prints that resource's "TYPE:ID" form
"""
import os
import re
import sys

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resource_ids.h")


def read_ids(path=HEADER):
    """{name: int or word} for every object-like #define of the header."""
    with open(path) as f:
        definitions = re.findall(r"^#define (\w+) +(\w+)", f.read(), re.MULTILINE)
    return {name: int(value) if value.isdigit() else value for name, value in definitions}


IDS = read_ids()
PATCHDATA = (IDS["IDR_PATCHDATA_TYPE"], IDS["IDR_PATCHDATA"])
MESSAGES = (IDS["IDR_MESSAGES_TYPE"], IDS["IDR_MESSAGES"])


def attach_argument(resource):
    return "%s:%d" % resource


PATCHDATA_ARGUMENT = attach_argument(PATCHDATA)
MESSAGES_ARGUMENT = attach_argument(MESSAGES)

if __name__ == "__main__":
    arguments = {"patchdata": PATCHDATA_ARGUMENT, "messages": MESSAGES_ARGUMENT}
    if len(sys.argv) != 2 or sys.argv[1] not in arguments:
        sys.exit(__doc__)
    print(arguments[sys.argv[1]])
