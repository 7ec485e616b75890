"""What every tests/freedos/test_*.py shares: its command line, the check
that FreeDOS sessions can run at all, and its closing line.

    suite.main("freedos-NAME", module, needs=("MORAKINF.COM", ...), host_needs=("morakinf",))
    suite.main("msdos-NAME", module, ..., system=qemu.MSDOS)   # another DOS

parses --build DIR (the DOS programs), --host DIR (the host build) and
--parallel N into module.BUILD, module.HOST and module.PARALLEL, prints one
"NAME: skipped: why" line and returns 0 when no session of `system` (FreeDOS
unless given) can run, fails when
a program the tests need is not in --build (or --host), and otherwise runs the module's
tests and prints "NAME: N passed, M failed"; returns the exit status.
"""
import argparse
import os
import sys
import unittest

import qemu


def main(name, module, needs=(), host_needs=(), system=None):
    parser = argparse.ArgumentParser(description=module.__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the folder holding the DOS programs")
    parser.add_argument("--host", help="the host build")
    parser.add_argument("--parallel", type=int, default=2, help="QEMU sessions side by side")
    options, _ = parser.parse_known_args()
    module.BUILD = os.path.abspath(options.build)
    module.HOST = options.host and os.path.abspath(options.host)
    module.PARALLEL = max(1, options.parallel)
    reason = (system or qemu.FREEDOS).unavailable()
    if reason:
        print(f"{name}: skipped: {reason}")
        return 0
    wanted = [(module.BUILD, p) for p in needs] + [(module.HOST or "(no --host)", p) for p in host_needs]
    for folder, program in wanted:
        if not os.path.isfile(os.path.join(folder, program)):
            print(f"{name}: 0 passed, 1 failed ({program} is not in {folder})")
            return 1
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    # a failing subtest counts as its test
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
    print(f"{name}: {result.testsRun - failed} passed, {failed} failed")
    return 0 if result.wasSuccessful() else 1
