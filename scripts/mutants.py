#!/usr/bin/env python3
"""Puts each mutant of the placement rule into a copy of the source, builds the
placement tests and runs them as the suite does: every mutant must be killed.

The checkout's HEAD is copied into a scratch folder (git archive) and built
there once as ./test.sh builds it (Debug, -g1, sanitizers, tests, ccache with
the copy as its base folder, so the cache of the checkout serves it). The
unchanged copy's tests run first (a test that fails without a mutant would make
every verdict worthless). Then, for each mutant: its search is replaced in its
file, the test programs are built again, and their tests run one by one as
CTest runs them (each test of a program by its full name, with the suite's
environment: offscreen Qt, the explorer's defaults); the mutant is killed once
a test fails or outlasts the time limit, and fails again when run once more
alone (a failure that does not come back is told as flaky, and the other tests
go on), and survives when all pass. The file
is then put back as it was. At the end a table tells each mutant's verdict, the
test that killed it and the seconds it took; the exit code is 1 when a mutant
survived or did not build, 2 when the script could not run.

The mutants are in scripts/mutants/placement.txt (--file for another):

  # a comment (outside the blocks below)
  == name
  fault: one line: the real fault the mutant brings back
  file: path of the source inside the checkout
  status: pending        (optional: a mutant still to be written; it is
                          listed and skipped)
  --- search
  the exact lines to replace (a line or a few of distinctive code; they
  must occur exactly once in the file, else the script stops and says so)
  --- replace
  the lines that take their place (none: the search is removed)
  --- end

The lines between the markers are taken as they are, indentation and all.
The section "mutants of the mends" at the end of the file holds entries with
status: pending, for faults being mended: once a mend is merged, write its
entry's search and replacement against the mended code (the one-place change
that puts the fault back) and remove the status line.

Examples:
  scripts/mutants.py --list
  scripts/mutants.py --jobs 4
  scripts/mutants.py --only rename-lock-order --only busy-instead-of-finishing --keep
  scripts/mutants.py --with-lan busy-instead-of-finishing
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_FILE = HERE / "mutants" / "placement.txt"

# The test programs the suite runs for placements; test_lan (the library
# window) with --with-lan: it takes minutes.
PROGRAMS = ["test_lan_core", "test_design"]
LAN_PROGRAM = "test_lan"


class Stop(Exception):
    """A reason the script cannot go on."""


@dataclass
class Mutant:
    name: str
    fault: str = ""
    file: str = ""
    pending: bool = False
    search: str | None = None
    replace: str | None = None
    line: int = 0  # where it starts in the data file


def parse_mutants(path):
    mutants = []
    current = None
    block = None  # "search" or "replace" while in one
    lines = []
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        where = f"{path}:{number}"
        if block is not None:
            if raw.startswith("--- "):
                text = "".join(line + "\n" for line in lines)
                setattr(current, block, text)
                marker = raw[4:].strip()
                if block == "search" and marker == "replace":
                    block, lines = "replace", []
                elif block == "replace" and marker == "end":
                    block = None
                else:
                    raise Stop(f"{where}: '--- {'replace' if block == 'search' else 'end'}' expected")
            else:
                lines.append(raw)
            continue
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        if raw.startswith("== "):
            current = Mutant(name=raw[3:].strip(), line=number)
            if not re.fullmatch(r"[A-Za-z0-9._-]+", current.name):
                raise Stop(f"{where}: a mutant's name is letters, digits, '.', '_' and '-'")
            if any(m.name == current.name for m in mutants):
                raise Stop(f"{where}: a second mutant named {current.name}")
            mutants.append(current)
            continue
        if current is None:
            raise Stop(f"{where}: '== name' expected first")
        if raw.strip() == "--- search":
            if current.search is not None:
                raise Stop(f"{where}: {current.name} has a search already (one place per mutant)")
            block, lines = "search", []
            continue
        key, colon, value = raw.partition(":")
        key = key.strip()
        if not colon or key not in ("fault", "file", "status"):
            raise Stop(f"{where}: 'fault:', 'file:', 'status:' or '--- search' expected")
        value = value.strip()
        if key == "status":
            if value != "pending":
                raise Stop(f"{where}: the only status is 'pending'")
            current.pending = True
        else:
            setattr(current, key, value)
    if block is not None:
        raise Stop(f"{path}: the file ends inside a '--- {block}' block")
    for m in mutants:
        where = f"{path}:{m.line}"
        if not m.fault or not m.file:
            raise Stop(f"{where}: {m.name} needs 'fault:' and 'file:'")
        if not m.pending and (m.search is None or m.replace is None):
            raise Stop(f"{where}: {m.name} needs a search and a replacement (or 'status: pending')")
        if m.search is not None and not m.search.strip():
            raise Stop(f"{where}: {m.name}'s search is empty")
    return mutants


def stale(mutant, count):
    return Stop(f"{mutant.name}: its search is found {count} times in {mutant.file} (exactly once is needed): "
                "the code changed; write the mutant again against it\n--- search\n" + mutant.search + "--- end")


def check_at_head(mutant, root):
    """Stops unless the mutant's search is found exactly once in its file as committed."""
    shown = subprocess.run(["git", "show", f"HEAD:{mutant.file}"], cwd=root, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    if shown.returncode != 0:
        raise Stop(f"{mutant.name}: no file {mutant.file} at HEAD")
    if shown.stdout.count(mutant.search) != 1:
        raise stale(mutant, shown.stdout.count(mutant.search))


def check_applies(mutant, root):
    """The file's text, where the mutant's search is found exactly once."""
    text = (root / mutant.file).read_text()
    if text.count(mutant.search) != 1:
        raise stale(mutant, text.count(mutant.search))
    return text


def run_quiet(command, cwd, env):
    started = time.monotonic()
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode == 0, done.stdout, time.monotonic() - started


def build_env(source):
    env = dict(os.environ)
    # As test.sh: paths inside the copy count relative to it, so the cache the
    # checkout's build filled serves the copy.
    env.update(
        CCACHE_BASEDIR=str(source),
        CCACHE_NOHASHDIR="1",
        CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime",
    )
    return env


def test_env(scratch):
    env = dict(os.environ)
    # The suite's settings: the explorer's own defaults, offscreen Qt, and the
    # tests' temporary folders (their FUSE mounts among them) inside the
    # scratch folder.
    for name in list(env):
        if name.startswith("QIMRA_EXPLORE_"):
            del env[name]
    env["QT_QPA_PLATFORM"] = "offscreen"
    # (Open to every user as the system's own is: tests run a second user's
    # programs in their folders.)
    tmp = scratch / "tmp"
    tmp.mkdir(exist_ok=True)
    tmp.chmod(0o1777)
    env["TMPDIR"] = str(tmp)
    return env


def list_tests(program, cwd, env):
    """The tests of a program, by full name, as gtest_discover_tests registers them."""
    done = subprocess.run([str(program), "--gtest_list_tests"], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=60)
    if done.returncode != 0:
        raise Stop(f"{program.name} --gtest_list_tests failed:\n{done.stdout}")
    tests = []
    suite = None
    for line in done.stdout.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
            continue
        name = line.split("#")[0].strip()
        if suite and name and not suite.startswith("DISABLED_") and not name.startswith("DISABLED_"):
            tests.append(suite + name)
    return tests


@dataclass
class TestRun:
    program: Path
    name: str
    log: Path
    process: subprocess.Popen | None = None
    started: float = 0.0
    seconds: float = 0.0
    failed: bool = False
    timed_out: bool = False
    done: bool = False  # it ran to its end (not stopped once another failed)


def end_group(process):
    """Ends a test program started by this script, with its children."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def run_tests(tests, cwd, env, jobs, timeout, stop_at_failure, logs):
    """Runs the tests (program, name) jobs at a time; the runs in the order given."""
    logs.mkdir(parents=True, exist_ok=True)
    waiting = [TestRun(program, name, logs / (name.replace("/", "_") + ".log")) for program, name in tests]
    runs = list(waiting)
    running = []
    try:
        while waiting or running:
            while waiting and len(running) < jobs:
                run = waiting.pop(0)
                with open(run.log, "w") as out:
                    run.process = subprocess.Popen(
                        [str(run.program), f"--gtest_filter={run.name}", "--gtest_also_run_disabled_tests"],
                        cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
                run.started = time.monotonic()
                running.append(run)
            time.sleep(0.05)
            for run in list(running):
                code = run.process.poll()
                now = time.monotonic()
                if code is None and now - run.started > timeout:
                    end_group(run.process)
                    run.timed_out = True
                    code = -1
                if code is None:
                    continue
                run.seconds = now - run.started
                run.failed = code != 0
                run.done = True
                running.remove(run)
            if stop_at_failure and any(r.failed for r in runs):
                break
    finally:
        for run in running:
            end_group(run.process)
            run.seconds = time.monotonic() - run.started
        waiting.clear()
    return runs


def run_and_confirm(tests, cwd, env, jobs, timeout, stop_at_failure, logs):
    """Runs the tests; one that fails is run again alone and counts only when it fails again. A failure
    that does not come back (a test slow on a busy computer, a leak a library reports at exit) is told
    as flaky, and the tests not run yet go on. The failures, the flaky ones."""
    left = list(tests)
    failed, flaky = [], []
    while left:
        runs = run_tests(left, cwd, env, jobs, timeout, stop_at_failure, logs)
        for run in [r for r in runs if r.failed]:
            again = run_tests([(run.program, run.name)], cwd, env, 1, timeout, False, logs / "again")[0]
            (failed if again.failed else flaky).append(run)
        if failed and stop_at_failure:
            break
        left = [(r.program, r.name) for r in runs if not r.done]
    return failed, flaky


def failure_line(run):
    """A line of a failed test's output that says what failed."""
    if run.timed_out:
        return "did not end in time"
    try:
        text = run.log.read_text(errors="replace").splitlines()
    except OSError:
        return ""
    for i, line in enumerate(text):
        if "Failure" in line or "Sanitizer:" in line or "runtime error:" in line:
            following = [l.strip() for l in text[i + 1:i + 3] if l.strip()]
            return " ".join([line.strip()] + following)[:300]
    return (text[-1].strip() if text else "no output")[:300]


def unmount_under(folder):
    """Unmounts what a test left mounted inside folder (a FUSE folder of a test program ended by force)."""
    try:
        mounts = Path("/proc/self/mountinfo").read_text().splitlines()
    except OSError:
        return
    prefix = str(folder) + "/"
    for line in mounts:
        fields = line.split()
        if len(fields) > 4 and fields[4].startswith(prefix):
            for command in (["fusermount3", "-u", "-z", fields[4]], ["umount", "-l", fields[4]]):
                try:
                    if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                        break
                except FileNotFoundError:
                    continue


@dataclass
class Verdict:
    mutant: Mutant
    verdict: str = ""  # killed, survived, did not build
    by: list = field(default_factory=list)
    why: str = ""
    build_seconds: float = 0.0
    test_seconds: float = 0.0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0], epilog="\n\n".join(__doc__.split("\n\n")[1:]),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("names", nargs="*", metavar="NAME", help="the mutants to run (all by default)")
    parser.add_argument("--list", action="store_true", help="list the mutants and whether each applies to HEAD, and end")
    parser.add_argument("--only", action="append", default=[], metavar="NAME", help="run this mutant (repeatable)")
    parser.add_argument("--jobs", type=int, default=4, metavar="N",
                        help="build jobs and tests run at once (default 4)")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (the copy, its build, the logs)")
    parser.add_argument("--with-lan", action="store_true",
                        help=f"build and run {LAN_PROGRAM} too (the library window's tests; slow)")
    parser.add_argument("--all-tests", action="store_true",
                        help="run every test of a mutant, not only until the first fails (to see all that kill it)")
    parser.add_argument("--timeout", type=float, default=300, metavar="SECONDS",
                        help="a test that runs longer fails, as under ./test.sh (default 300)")
    parser.add_argument("--no-baseline", action="store_true", help="skip the run of the unchanged copy's tests")
    parser.add_argument("--file", type=Path, default=DEFAULT_FILE, help=f"the mutants (default {DEFAULT_FILE})")
    args = parser.parse_args()

    root = Path(subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=HERE, stdout=subprocess.PIPE,
                               text=True, check=True).stdout.strip())
    mutants = parse_mutants(args.file)

    if args.list:
        width = max(len(m.name) for m in mutants)
        for m in mutants:
            if m.pending:
                state = "pending"
            else:
                try:
                    check_at_head(m, root)
                    state = "applies"
                except Stop:
                    state = "STALE"
            print(f"{m.name:<{width}}  {state:<7}  {m.file}: {m.fault}")
        return 0

    wanted = args.names + args.only
    for name in wanted:
        if not any(m.name == name for m in mutants):
            raise Stop(f"no mutant named {name} (see --list)")
    chosen = [m for m in mutants if (not wanted or m.name in wanted)]
    pending = [m for m in chosen if m.pending]
    if wanted and pending:
        raise Stop("still to be written (status: pending): " + ", ".join(m.name for m in pending))
    chosen = [m for m in chosen if not m.pending]
    if not chosen:
        raise Stop("no mutant to run")
    # Each applies to the checkout as committed, before anything is built.
    head = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=root, stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()
    for m in chosen:
        check_at_head(m, root)

    programs = PROGRAMS + ([LAN_PROGRAM] if args.with_lan else [])
    scratch = Path(tempfile.mkdtemp(prefix="qimra-mutants-"))
    scratch.chmod(0o755)
    source = scratch / "src"
    print(f"scratch folder: {scratch} (HEAD {head})", flush=True)
    try:
        source.mkdir()
        archive = subprocess.Popen(["git", "archive", "--format=tar", "HEAD"], cwd=root, stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", str(source)], stdin=archive.stdout, check=True)
        archive.stdout.close()
        if archive.wait() != 0:
            raise Stop("git archive HEAD failed")
        # The samples beside the checkout, where the tests look for them.
        shared = root.parent / "shared"
        if shared.is_dir():
            (scratch / "shared").symlink_to(shared)
        benv = build_env(source)
        build = source / "build" / "test"
        ok, out, _ = run_quiet(
            ["cmake", "-S", str(source), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
             "-DCMAKE_CXX_FLAGS_DEBUG=-g1", "-DQIMRA_SANITIZE=ON", "-DQIMRA_TESTS=ON"]
            + (["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []),
            source, benv)
        if not ok:
            raise Stop("cmake could not configure the copy:\n" + out[-4000:])
        build_command = ["cmake", "--build", str(build), "-j", str(args.jobs), "--target"] + programs
        print(f"building {', '.join(programs)} ...", flush=True)
        ok, out, seconds = run_quiet(build_command, source, benv)
        if not ok:
            raise Stop("the unchanged copy does not build:\n" + out[-4000:])
        print(f"built in {seconds:.0f} s", flush=True)

        tenv = test_env(scratch)
        cwd = build / "tests"
        binaries = [build / "tests" / p for p in programs]
        tests = [(b, t) for b in binaries for t in list_tests(b, cwd, tenv)]
        if not args.no_baseline:
            print(f"the unchanged copy: {len(tests)} tests ...", flush=True)
            started = time.monotonic()
            runs = run_tests(tests, cwd, tenv, args.jobs, args.timeout, False, scratch / "logs" / "unchanged")
            failed = []
            for run in [r for r in runs if r.failed]:
                again = run_tests([(run.program, run.name)], cwd, tenv, 1, args.timeout, False,
                                  scratch / "logs" / "unchanged" / "again")[0]
                if again.failed:
                    failed.append(run)
                else:
                    print(f"  flaky (failed once, passed again): {run.name}: {failure_line(run)}", flush=True)
            if failed:
                raise Stop("without a mutant these fail (their logs in the scratch folder; --keep keeps it):\n"
                           + "\n".join(f"  {r.name}: {failure_line(r)}" for r in failed))
            print(f"all pass ({time.monotonic() - started:.0f} s)", flush=True)
            # The longest first: the runs of a mutant that survives end soonest so.
            longest = {r.name: r.seconds for r in runs}
            tests.sort(key=lambda t: -longest.get(t[1], 0))

        verdicts = []
        for m in chosen:
            path = source / m.file
            original = check_applies(m, source)
            verdict = Verdict(m)
            verdicts.append(verdict)
            print(f"\n{m.name}: {m.fault}", flush=True)
            try:
                path.write_text(original.replace(m.search, m.replace, 1))
                ok, out, verdict.build_seconds = run_quiet(build_command, source, benv)
                if not ok:
                    verdict.verdict = "did not build"
                    verdict.why = next((l.strip() for l in out.splitlines() if "error" in l), out[-300:])[:300]
                else:
                    started = time.monotonic()
                    failed, flaky = run_and_confirm(tests, cwd, tenv, args.jobs, args.timeout, not args.all_tests,
                                                    scratch / "logs" / m.name)
                    verdict.test_seconds = time.monotonic() - started
                    for run in flaky:
                        print(f"  flaky (failed once, passed again): {run.name}: {failure_line(run)}", flush=True)
                    verdict.verdict = "killed" if failed else "survived"
                    verdict.by = [f"{r.program.name}:{r.name}" for r in failed]
                    verdict.why = failure_line(failed[0]) if failed else ""
            finally:
                path.write_text(original)
                unmount_under(scratch)
            print(f"  {verdict.verdict}" + (f" by {verdict.by[0]}" if verdict.by else "")
                  + f" (build {verdict.build_seconds:.0f} s, tests {verdict.test_seconds:.0f} s)", flush=True)
            if verdict.why:
                print(f"  {verdict.why}", flush=True)

        print("\nmutant | verdict | by | seconds (build + tests)")
        width = max(len(v.mutant.name) for v in verdicts)
        for v in verdicts:
            by = v.by[0] if v.by else "-"
            if len(v.by) > 1:
                by += f" (+{len(v.by) - 1})"
            print(f"{v.mutant.name:<{width}} | {v.verdict:<8} | {by} | "
                  f"{v.build_seconds + v.test_seconds:.0f} ({v.build_seconds:.0f} + {v.test_seconds:.0f})")
        killed = sum(v.verdict == "killed" for v in verdicts)
        print(f"\n{killed} of {len(verdicts)} killed at {head}"
              + (f"; {sum(m.pending for m in mutants)} pending (mutants of the mends)" if not wanted else ""))
        return 0 if killed == len(verdicts) else 1
    finally:
        unmount_under(scratch)
        if args.keep:
            print(f"kept: {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Stop as stop:
        print(f"mutants.py: {stop}", file=sys.stderr)
        sys.exit(2)
    except KeyboardInterrupt:
        sys.exit(130)
