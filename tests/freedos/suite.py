"""What every tests/freedos/test_*.py shares: its command line, the check
that FreeDOS sessions can run at all, and its closing line.

    suite.main("freedos-NAME", module, needs=("MORAKINF.COM", ...), host_needs=("morakinf",))
    suite.main("msdos-NAME", module, ..., system=qemu.MSDOS)   # another DOS
    boots = suite.Boots({"plain": run_plain, ...})                # boots side by side
    files = boots.get("plain", PARALLEL)

parses --build DIR (the DOS programs), --host DIR (the host build) and
--parallel N into module.BUILD, module.HOST and module.PARALLEL, prints one
"NAME: skipped: why" line and returns 0 when no session of `system` (FreeDOS
unless given) can run, fails when
a program the tests need is not in --build (or --host), and otherwise runs the module's
tests and prints "NAME: N passed, M failed"; returns the exit status.  Boots runs a test file's boots (functions
without arguments) side by side at the first get, each test class then
taking its own boot's result or failure.
"""
import argparse
import concurrent.futures
import os
import sys
import unittest

import qemu


class Boots:
    def __init__(self, runs):
        self.runs, self.results = runs, {}

    def get(self, key, parallel):
        """The result of the run `key`; the first call runs them all, at most
        `parallel` side by side.  Raises what that run raised."""
        if not self.results:
            with concurrent.futures.ThreadPoolExecutor(max_workers=parallel) as pool:
                futures = {name: pool.submit(run) for name, run in self.runs.items()}
                for name, future in futures.items():
                    try:
                        self.results[name] = future.result()
                    except Exception as error:  # each test class reports its own boot's failure
                        self.results[name] = error
        if isinstance(self.results[key], Exception):
            raise self.results[key]
        return self.results[key]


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
