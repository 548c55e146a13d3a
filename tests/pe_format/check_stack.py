#!/usr/bin/env python3
"""Checks that the 32-bit product never relies on a 16-byte-aligned stack that Windows does not
give it. 32-bit Windows aligns the stack to 4 bytes only when it calls into the program (a
thread's entry, a window procedure, a callback), so every function that keeps SSE values on the
stack with instructions that require 16-byte alignment must realign its own stack first.

The product carries no symbols, so the functions are found in its twin linked with symbols;
the twin's code must be the product's code byte for byte.

Usage: check_stack.py OBJDUMP PRODUCT TWIN_WITH_SYMBOLS [--require]
Exit 77 (skipped) when the product has not been built; with --require (CI) that fails.
"""
import argparse
import re
import struct
import subprocess
import sys

SKIPPED = 77

# SSE instructions whose memory operand may be unaligned: moves and conversions of 16 bytes
# made for unaligned data, and everything that reads or writes 8 bytes or less.
UNALIGNED_OK = {
    "movups", "movupd", "movdqu", "lddqu", "movd", "movq", "movlps", "movhps", "movlpd",
    "movhpd", "movddup", "cvtdq2pd", "cvtps2pd", "cvtpi2ps", "cvtpi2pd", "insertps",
    "extractps", "pinsrb", "pinsrw", "pinsrd", "pextrb", "pextrw", "pextrd",
}
UNALIGNED_PREFIXES = ("pmovzx", "pmovsx", "cvtsi2", "cvtss2", "cvtsd2", "cvttss2", "cvttsd2")
STACK_OPERAND = re.compile(r"\(%e[sb]p[,)]")
REALIGN = re.compile(r"^and[lw]?\s+\$0xffffff[0-9a-f]0,%esp$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\s+(.*)$")


def text_section(path):
    """The raw bytes of the executable's .text section."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    for i in range(count):
        name, virtual_size, _, raw_size, raw_offset = struct.unpack_from("<8sIIII", data,
                                                                       table + 40 * i)
        if name.rstrip(b"\0") == b".text":
            return data[raw_offset:raw_offset + min(virtual_size, raw_size)]
    raise AssertionError("%s has no .text section" % path)


def needs_aligned_stack(instruction):
    """True for a legacy SSE instruction whose 16-byte memory operand lies on the stack."""
    parts = instruction.split(None, 1)
    if len(parts) < 2 or "%xmm" not in parts[1] or not STACK_OPERAND.search(parts[1]):
        return False
    mnemonic = parts[0]
    if mnemonic.startswith("v"):  # VEX forms take unaligned operands (but for the aligned moves)
        return mnemonic in ("vmovaps", "vmovapd", "vmovdqa", "vmovntdq", "vmovntps")
    if mnemonic in UNALIGNED_OK or mnemonic.startswith(UNALIGNED_PREFIXES):
        return False
    # Scalar single and double operations (addss, comisd, movss...) read 4 or 8 bytes; packed
    # integer ones (pabsd) only look alike.
    return not (mnemonic.endswith(("ss", "sd")) and not mnemonic.startswith("p"))


def functions(objdump, path):
    """(name, instructions) for every function of the executable, from its symbols."""
    listing = subprocess.run([objdump, "-d", "-w", "--no-show-raw-insn", path], check=True,
                             capture_output=True, text=True).stdout
    name, body = None, []
    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            if name:
                yield name, body
            name, body = start.group(1), []
            continue
        instruction = INSTRUCTION.match(line)
        if name and instruction:
            body.append(" ".join(instruction.group(1).split()))
    if name:
        yield name, body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("objdump")
    parser.add_argument("product")
    parser.add_argument("twin")
    parser.add_argument("--require", action="store_true",
                        help="a missing product is a failure instead of a skip")
    args = parser.parse_args()
    objdump, product, twin = args.objdump, args.product, args.twin
    try:
        product_text = text_section(product)
    except FileNotFoundError:
        if args.require:
            print("FAIL: %s has not been built (the win32 preset builds it)" % product)
            return 1
        print("skipped: %s has not been built (the win32 preset builds it)" % product)
        return SKIPPED
    if text_section(twin) != product_text:
        print("FAIL: %s does not hold the product's code" % twin)
        return 1

    offenders, checked = [], 0
    for name, body in functions(objdump, twin):
        aligned = [i for i in body if needs_aligned_stack(i)]
        if not aligned:
            continue
        checked += 1
        if not any(REALIGN.match(i) for i in body):
            offenders.append("%s (%s)" % (name, aligned[0]))
    # The SHA-1 block function keeps its state on the stack: the check must have seen it.
    if checked == 0:
        print("FAIL: no function with aligned SSE stack operands found; the check sees nothing")
        return 1
    if offenders:
        print("FAIL: functions that use 16-byte-aligned stack operands without realigning:")
        for offender in offenders:
            print("  " + offender)
        return 1
    print("ok: %d functions with aligned SSE stack operands, each realigns its stack" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
