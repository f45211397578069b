"""What the tests share: a check that says what it found and counts what failed, and running
a test's cases one after the other."""
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
    return ok


def run_cases(cases, *arguments):
    """Runs each case with the arguments; the test's exit status."""
    for case in cases:
        print(f"{case.__name__}:")
        case(*arguments)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0
