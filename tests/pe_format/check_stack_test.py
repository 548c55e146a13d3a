#!/usr/bin/env python3
"""The stack check against small i686 executables assembled here: each holds one function
with a known use of the stack, beside a control function that realigns correctly (so that the
check always has something to see). Every fault must fail the check; sound code must pass.

Environment: MINGW_GCC (i686-w64-mingw32-gcc), OBJDUMP (i686-w64-mingw32-objdump).
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

CONTROL = """
    push %ebp
    mov %esp,%ebp
    and $-16,%esp
    sub $32,%esp
    movaps %xmm0,(%esp)
    leave
    ret
"""

# (name, body of the function under test, passes the check)
CASES = [
    ("xmm_at_esp_without_realigning", "movaps %xmm0,0x10(%esp)\nret", False),
    ("ymm_at_esp_without_realigning", "vmovaps %ymm0,(%esp)\nvzeroupper\nret", False),
    ("ymm_at_esp_realigned_to_16_only",
     "push %ebp\nmov %esp,%ebp\nand $-16,%esp\nvmovdqa %ymm1,0x20(%esp)\nleave\nret", False),
    ("ymm_at_esp_realigned_to_32",
     "push %ebp\nmov %esp,%ebp\nand $-32,%esp\nvmovdqa %ymm1,0x20(%esp)\nleave\nret", True),
    ("zmm_at_esp_realigned_to_32_only",
     "push %ebp\nmov %esp,%ebp\nand $-32,%esp\nvmovdqa64 %zmm2,0x40(%esp)\nleave\nret", False),
    ("zmm_at_ebp_without_realigning",
     "push %ebp\nmov %esp,%ebp\nvmovaps %zmm0,-0x80(%ebp)\npop %ebp\nret", False),
    ("xmm_through_lea_of_esp", "lea 0x10(%esp),%eax\nmovaps %xmm0,(%eax)\nret", False),
    ("xmm_through_a_copy_of_a_copy",
     "mov %esp,%ebx\nlea 0x20(%ebx),%esi\nadd $0x10,%esi\nmovdqa (%esi,%ecx,1),%xmm1\nret", False),
    ("ymm_through_lea_of_ebp",
     "push %ebp\nmov %esp,%ebp\nlea -0x40(%ebp),%edx\nvmovntdq %ymm0,(%edx)\npop %ebp\nret", False),
    ("xmm_through_lea_realigned",
     "push %ebp\nmov %esp,%ebp\nand $-16,%esp\nlea 0x10(%esp),%eax\nmovaps %xmm0,(%eax)\n"
     "leave\nret", True),
    # Pointers that do not lead to the stack: what the caller passed, a copy overwritten.
    ("xmm_through_an_argument", "mov 0x4(%esp),%eax\nmovaps %xmm0,(%eax)\nret", True),
    ("xmm_through_an_overwritten_copy",
     "lea 0x10(%esp),%eax\nmov 0x4(%esp),%eax\nmovaps %xmm0,(%eax)\nret", True),
    ("xmm_through_a_copy_lost_to_a_call",
     "lea 0x10(%esp),%ecx\ncall _control\nmovaps %xmm0,(%ecx)\nret", True),
    ("unaligned_moves_only", "movups %xmm0,(%esp)\nvmovdqu %ymm0,(%esp)\nret", True),
]


def program(body):
    lines = ["    .text", "    .globl _start", "_start:", "    call _fixture", "    call _control",
             "    ret", "    .globl _control", "_control:", CONTROL, "    .globl _fixture",
             "_fixture:"]
    lines += ["    " + line for line in body.splitlines()]
    return "\n".join(lines) + "\n"


class StackCheckFixtures(unittest.TestCase):
    def test_every_fault_fails_and_sound_code_passes(self):
        gcc, objdump = os.environ["MINGW_GCC"], os.environ["OBJDUMP"]
        with tempfile.TemporaryDirectory() as folder:
            for name, body, passes in CASES:
                with self.subTest(name):
                    source = os.path.join(folder, name + ".s")
                    executable = os.path.join(folder, name + ".exe")
                    with open(source, "w") as f:
                        f.write(program(body))
                    subprocess.run([gcc, "-nostdlib", "-Wl,-e,_start", "-o", executable, source],
                                   check=True)
                    # The fixture is its own twin: it keeps its symbols.
                    check = subprocess.run(
                        [sys.executable, os.path.join(HERE, "check_stack.py"), objdump,
                         executable, executable], capture_output=True, text=True)
                    self.assertEqual(check.returncode, 0 if passes else 1, check.stdout)
                    if not passes:
                        self.assertIn("_fixture", check.stdout)
                        self.assertNotIn("_control", check.stdout)


if __name__ == "__main__":
    unittest.main()
