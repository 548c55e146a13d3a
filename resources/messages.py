#!/usr/bin/env python3
"""The installer's thirteen texts, read from resources/messages.txt, the one place they are
written: UTF-16LE after a byte-order mark, one message per line in message-id order, CR LF
between lines. Python tests import MESSAGES; the build writes the same texts as a C++ header
for the C++ tests, the tools and the end-to-end driver.

Usage: messages.py --header OUTPUT      writes the header
"""
import os
import sys

TEXT_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "messages.txt")


def read_messages(path=TEXT_FILE):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"\xff\xfe":
        raise ValueError(f"{path}: no UTF-16LE byte-order mark")
    return data[2:].decode("utf-16-le").split("\r\n")


MESSAGES = read_messages()


def cpp_literal(text):
    """A char16_t literal: printable ASCII as it is, everything else as \\u escapes."""
    out = []
    for c in text:
        if c in '\\"':
            out.append("\\" + c)
        elif " " <= c <= "~":
            out.append(c)
        else:
            out.append(f"\\u{ord(c):04x}")
    return 'u"' + "".join(out) + '"'


def header(messages):
    lines = ["// Written by the build from resources/messages.txt by resources/messages.py: the",
             "// installer's own texts, by message id. Never edit it; edit the text file.",
             "#pragma once", "", "#include \"package/messages.h\"", "", "namespace install {", "",
             "inline constexpr const char16_t* INSTALLER_MESSAGES[MESSAGE_COUNT] = {"]
    lines += [f"    {cpp_literal(text)}," for text in messages]
    lines += ["};", "", "}  // namespace install", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "--header":
        sys.exit(__doc__)
    if len(MESSAGES) != 13:
        sys.exit(f"{TEXT_FILE}: {len(MESSAGES)} messages, 13 expected")
    content = header(MESSAGES)
    # Written only when it changes, so that nothing is rebuilt for nothing.
    if not os.path.exists(sys.argv[2]) or open(sys.argv[2]).read() != content:
        os.makedirs(os.path.dirname(sys.argv[2]) or ".", exist_ok=True)
        with open(sys.argv[2], "w") as f:
            f.write(content)
