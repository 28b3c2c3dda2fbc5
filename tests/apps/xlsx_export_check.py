#!/usr/bin/env python3
"""kubrix export --format xlsx read back: the workbook holds the grid of the CSV export, its sums
as numbers (equal to the CSV's to the cent) with a number format, header texts as the grid's, and
the subtotal lines in italic on a tint while the data lines are plain. Usage: PROGRAM..."""
import csv
import io
import os
import subprocess
import sys
import tempfile

import openpyxl

ARGS = ["--sql", "SELECT region, manager, year, amount FROM sales",
        "--rows", "region;manager;", "--cols", "year;", "--data", "amount;"]


def run(program, *extra):
    env = dict(os.environ, LC_ALL="C")
    return subprocess.run(program + ARGS + list(extra), env=env, capture_output=True)


def main(program):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "grid.xlsx")
        done = run(program, "--format", "xlsx", "--output", path)
        assert done.returncode == 0, done.stderr
        rows = list(csv.reader(io.StringIO(run(program, "--format", "csv").stdout.decode())))
        sheet = openpyxl.load_workbook(path).worksheets[0]
        assert sheet.max_row == len(rows), (sheet.max_row, len(rows))
        numbers = subtotals = plain = 0
        for r, line in enumerate(rows):
            italic_line = any(sheet.cell(r + 1, c + 1).font.i and isinstance(sheet.cell(r + 1, c + 1).value, str)
                              for c in range(2))
            for c, text in enumerate(line):
                cell = sheet.cell(r + 1, c + 1)
                try:
                    expected = float(text)
                except ValueError:
                    expected = None
                if expected is not None and r >= 2 and c >= 2:
                    assert isinstance(cell.value, float) or isinstance(cell.value, int), (r, c, cell.value)
                    assert round(cell.value, 2) == expected, (r, c, cell.value, text)
                    assert cell.number_format == "#,##0.00", cell.number_format
                    numbers += 1
                    if italic_line:
                        assert cell.font.i and cell.fill.fgColor.rgb.endswith("EFEFEF"), (r, c)
                        subtotals += 1
                    else:
                        assert not cell.font.i, (r, c)
                        plain += 1
                else:
                    assert (cell.value or "") == text or str(cell.value) == text, (r, c, cell.value, text)
        assert numbers > 10 and subtotals > 0 and plain > 0, (numbers, subtotals, plain)
        # The records of a cell are no grid: refused.
        refused = run(program, "--format", "xlsx", "--drill", "2,2")
        assert refused.returncode == 2, refused.returncode
    print("xlsx ok: %d numbers, %d in subtotal lines" % (numbers, subtotals))


if __name__ == "__main__":
    main(sys.argv[1:])
