#!/usr/bin/env python3
"""Checks that the 32-bit product never relies on a 16-byte-aligned stack that Windows does not
give it. 32-bit Windows aligns the stack to 4 bytes only when it calls into the program (a
thread's entry, a window procedure, a callback), so every function that keeps SSE or AVX values
on the stack with instructions that require alignment (16 bytes for xmm, 32 for ymm, 64 for zmm)
must realign its own stack at least that far first. The stack is reached through %esp, %ebp, or
a register that the function loaded with an address on the stack (lea 16(%esp),%eax).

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
VECTOR_REGISTER = re.compile(r"%([xyz])mm\d+")
VECTOR_BYTES = {"x": 16, "y": 32, "z": 64}
MEMORY_BASE = re.compile(r"-?(?:0x[0-9a-f]+|\d+)?\(%(e[a-z]{2})[,)]")
REGISTER = r"%(e(?:ax|bx|cx|dx|si|di|bp|sp))"
REALIGN = re.compile(r"^and[lw]?\s+\$(0xffffff[0-9a-f]{2}),%esp$")
# Copies of the stack pointer: "lea 16(%esp),%eax", "mov %esp,%eax" (or from a copy).
STACK_COPY = re.compile(r"^(?:lea[lw]?\s+[^(,]*\(" + REGISTER + r"[^)]*\)|mov[lw]?\s+" + REGISTER +
                        r"),%(e[a-z]{2})$")
# Pointer arithmetic that keeps a copy on the stack.
STACK_STEP = re.compile(r"^(?:add|sub)[lw]?\s+\$[^,]+,%(e[a-z]{2})$")
DESTINATION = re.compile(r",%(e[a-z]{2})$|^(?:pop|inc|dec|neg|not)[lw]?\s+%(e[a-z]{2})$")
# Registers a call may change.
CALL_CLOBBERS = ("eax", "ecx", "edx")
VEX_ALIGNED_MOVES = ("vmovaps", "vmovapd", "vmovdqa", "vmovdqa32", "vmovdqa64", "vmovntdq",
                     "vmovntps", "vmovntpd", "vmovntdqa")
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


def required_alignment(instruction, stack_registers):
    """The alignment in bytes that an instruction needs of its memory operand when that operand
    lies on the stack (reached through one of stack_registers); 0 when it needs none there."""
    parts = instruction.split(None, 1)
    if len(parts) < 2:
        return 0
    vector = VECTOR_REGISTER.search(parts[1])
    base = MEMORY_BASE.search(parts[1])
    if not vector or not base or base.group(1) not in stack_registers:
        return 0
    mnemonic = parts[0]
    width = VECTOR_BYTES[vector.group(1)]
    if mnemonic.startswith("v"):
        # VEX and EVEX forms take unaligned operands, but for the aligned moves.
        return width if mnemonic in VEX_ALIGNED_MOVES else 0
    if mnemonic in UNALIGNED_OK or mnemonic.startswith(UNALIGNED_PREFIXES):
        return 0
    # Scalar single and double operations (addss, comisd, movss...) read 4 or 8 bytes; packed
    # integer ones (pabsd) only look alike.
    return 0 if mnemonic.endswith(("ss", "sd")) and not mnemonic.startswith("p") else width


def next_stack_registers(instruction, stack_registers):
    """The registers holding a stack address after `instruction`, from those before it: a
    copy of one adds its destination, any other write to a register takes it out."""
    copy = STACK_COPY.match(instruction)
    if copy:
        source = copy.group(1) or copy.group(2)
        if source in stack_registers:
            return stack_registers | {copy.group(3)}
        return stack_registers - {copy.group(3)}
    if STACK_STEP.match(instruction):
        return stack_registers
    if instruction.startswith("call"):
        return stack_registers - set(CALL_CLOBBERS)
    written = DESTINATION.search(instruction)
    if written:
        register = written.group(1) or written.group(2)
        if register not in ("esp", "ebp"):
            return stack_registers - {register}
    return stack_registers


def realigned_to(instruction):
    """The alignment an "and $mask,%esp" gives the stack, 0 for any other instruction."""
    match = REALIGN.match(instruction)
    if not match:
        return 0
    mask = int(match.group(1), 16)
    return (~mask & 0xFFFFFFFF) + 1


def aligned_stack_accesses(body):
    """(instruction, alignment) for every access in the body that needs an aligned stack."""
    stack_registers = frozenset(("esp", "ebp"))
    for instruction in body:
        alignment = required_alignment(instruction, stack_registers)
        if alignment:
            yield instruction, alignment
        stack_registers = next_stack_registers(instruction, stack_registers)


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
        aligned = list(aligned_stack_accesses(body))
        if not aligned:
            continue
        checked += 1
        realigned = max(realigned_to(i) for i in body)
        short = [(i, a) for i, a in aligned if a > realigned]
        if short:
            instruction, alignment = short[0]
            offenders.append("%s (%s needs %d bytes, the stack is realigned to %s)" % (
                name, instruction, alignment, realigned or "none"))
    # The SHA-1 block function keeps its state on the stack: the check must have seen it.
    if checked == 0:
        print("FAIL: no function with aligned vector stack operands found; the check sees nothing")
        return 1
    if offenders:
        print("FAIL: functions that use aligned vector stack operands without realigning enough:")
        for offender in offenders:
            print("  " + offender)
        return 1
    print("ok: %d functions with aligned vector stack operands, each realigns its stack" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
