"""What the cases of every leg share beside their desktops: the tables of what works where,
the screen kept when a case fails, bounded retries and the faults of other programs.
The fixtures of the same names (conftest.py) hand these to a case.
"""

import contextlib
import os
import re

import pytest

# Where a case's whole screen is saved when it fails: (desktop, folder), set by the case or
# by a fixture of its desktop with screen_on_failure().
SCREEN = pytest.StashKey()


class Table:
    """One table of matrix.md: what one kind of desktop measured, a row per desktop (keys),
    a column per check. A leg declares its tables once; cases fill cells with measure()."""

    def __init__(self, name, keys, columns):
        self.name = name
        self.keys = list(keys)
        self.columns = list(columns)

    def check(self, row, column):
        if len(row) != len(self.keys):
            raise ValueError(f"{self.name}: a row is {self.keys}, not {row!r}")
        if column not in self.columns:
            raise ValueError(f"{self.name} has no column {column!r}")


def cell(value):
    # bool first: 0 and 1 are counts, not answers.
    if value is None:
        return "–"
    if isinstance(value, bool):
        return "yes" if value else "**no**"
    return str(value)


def write_tables(records, out):
    """records: (table name, keys, columns, row, column, value) in the order they came."""
    tables = {}
    for name, keys, columns, row, column, value in records:
        table = tables.setdefault(name, (keys, columns, {}))
        table[2].setdefault(tuple(row), {})[column] = value
    # Workers report in no fixed order: sorted, the file reads the same from run to run.
    for name, (keys, columns, rows) in sorted(tables.items()):
        out.write(f"\n{name}\n\n")
        out.write("| " + " | ".join(keys + columns) + " |\n")
        out.write("|" + "---|" * (len(keys) + len(columns)) + "\n")
        for row, values in sorted(rows.items()):
            cells = list(row) + [cell(values.get(c)) for c in columns]
            out.write("| " + " | ".join(str(c) for c in cells) + " |\n")


def screen_on_failure(request, desktop, folder):
    """Should the case of `request` fail, the whole screen of `desktop` is saved into
    `folder` at once, while its programs still run (conftest.py does it)."""
    request.node.stash[SCREEN] = (desktop, folder)


def case_file_name(nodeid):
    """A case's id as a file name: FAILED-<this>.png."""
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", nodeid.split("::", 1)[-1]).strip("_")


def folder(parent, name, mode=0o755):
    """A folder for one desktop's or one case's logs under the run's artifacts. The programs
    of a session run as an unprivileged user read what the suite shares there."""
    path = os.path.join(parent, name)
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    return path


class Recorder:
    """Writes what a case reports through pytest's own user properties, which reach the
    controlling process also from the workers of a parallel run."""

    def __init__(self, record_property):
        self._record = record_property

    def measure(self, table, row, column, value):
        table.check(row, column)
        self._record("matrix", [table.name, table.keys, table.columns, list(row), column,
                                value])

    def retry(self, name, attempts, step, retry_on=(AssertionError, TimeoutError)):
        """Runs step() up to `attempts` times while it raises one of `retry_on`; the attempts
        taken are counted in the run's retries.md. For the start of another program that is
        known to fail now and then, never for the program under test."""
        for attempt in range(1, attempts + 1):
            try:
                result = step()
            except retry_on:
                if attempt == attempts:
                    self._record("retry", [name, attempt, attempts, False])
                    raise
                continue
            if attempt > 1:
                self._record("retry", [name, attempt, attempts, True])
            return result

    @contextlib.contextmanager
    def known_fault(self, component, fault, seen):
        """Runs the steps inside; a failure there becomes an expected failure naming the other
        program (`component`) and its fault, but only when seen() finds that fault's own sign
        (a line of that program's log, say) and returns it. Any other failure, and one whose
        sign is not there, stays a failure."""
        try:
            yield
        except (AssertionError, TimeoutError) as e:
            sign = seen()
            if not sign:
                raise
            self._record("known_fault", [component, fault, str(sign)])
            first = str(e).strip().splitlines()[0] if str(e).strip() else type(e).__name__
            pytest.xfail(f"{component}: {fault} (seen: {sign}); the step failed: {first}")
