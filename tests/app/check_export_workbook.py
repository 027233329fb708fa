"""Opens the workbooks of the export with openpyxl, a reader that is not ours.

usage: check_export_workbook.py APP_TESTS CASE

Runs the test ExportWorkbookForReader.CASE of APP_TESTS in a new folder (it
leaves its workbook in Exports/ there) and checks what the workbook holds.
"""

import datetime
import os
import subprocess
import sys
import tempfile

import openpyxl

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def cell_is(ws, ref, value, size, bold):
    cell = ws[ref]
    check(cell.value == value and type(cell.value) is type(value),
          f"{ref}: {cell.value!r} is not {value!r}")
    check(cell.font.name == "Times New Roman", f"{ref}: font {cell.font.name!r}")
    check(cell.font.sz == size, f"{ref}: size {cell.font.sz!r}, not {size}")
    check(bool(cell.font.b) == bold, f"{ref}: bold {cell.font.b!r}, not {bold}")
    check(cell.alignment.horizontal == "center", f"{ref}: alignment {cell.alignment.horizontal!r}")


def headings(ws):
    for ref in ("A1", "E1", "A2", "B2", "C2", "E2", "F2"):
        check(ws[ref].data_type == "s" and ws[ref].number_format == "General",
              f"{ref}: {ws[ref].data_type!r} cell of format {ws[ref].number_format!r}, not text")
    merged = {str(r) for r in ws.merged_cells.ranges}
    check(merged == {"A1:C1", "E1:F1"}, f"merged ranges {sorted(merged)}")
    cell_is(ws, "A1", "Glucose", 14, True)
    cell_is(ws, "E1", "Exercise", 14, True)
    for ref, text in (("A2", "Date"), ("B2", "Time"), ("C2", "Level"), ("E2", "Date"), ("F2", "Steps")):
        cell_is(ws, ref, text, 12, True)
    for ref in ("B1", "C1", "F1", "D1", "D2"):
        check(ws[ref].value is None, f"{ref} holds {ws[ref].value!r}")


def values(ws, area):
    return [[c.value for c in row] for row in ws[area]]


def date(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d")


def time(text):
    return datetime.datetime.strptime(text, "%H:%M:%S").time()


def dates_and_times(ws, refs, kind, number_format):
    """The cells are dates (or times) as the spreadsheet program's own, shown
    as the program writes them."""
    for ref in refs:
        cell = ws[ref]
        check(cell.is_date, f"{ref}: {cell.value!r} is no {kind.__name__} cell")
        check(type(cell.value) is kind, f"{ref}: {cell.value!r} is no {kind.__name__}")
        check(cell.number_format == number_format, f"{ref}: number format {cell.number_format!r}")


def three_readings_two_step_counts(ws):
    headings(ws)
    readings = [[date("2026-12-03"), time("21:15:00"), 180], [date("2026-12-02"), time("12:30:00"), 95],
                [date("2026-12-01"), time("07:05:00"), 120]]
    check(values(ws, "A3:C5") == readings, f"A3:C5 {values(ws, 'A3:C5')}")
    for ref in ("A3", "B4", "C5"):
        value = ws[ref].value
        cell_is(ws, ref, value, 12, False)
    dates_and_times(ws, ("A3", "A4", "A5", "E3", "E7"), datetime.datetime, "yyyy-mm-dd")
    dates_and_times(ws, ("B3", "B4", "B5"), datetime.time, "hh:mm:ss")
    # Wide enough for them, in characters of 11 points: no "###" in their place.
    for column, shown in (("A", "yyyy-mm-dd"), ("B", "hh:mm:ss"), ("E", "yyyy-mm-dd")):
        dimension = ws.column_dimensions.get(column)  # a column of its default width has none
        width = dimension.width if dimension is not None and dimension.customWidth else 8.43
        check(width >= len(shown) * 12 / 11, f"column {column} is {width} wide")
    check(all(type(ws[f"C{r}"].value) is int for r in (3, 4, 5)), "levels are numbers")
    check(values(ws, "A6:C12") == [[None] * 3] * 7, "nothing below the readings")

    check(values(ws, "E3:F3") == [[date("2026-12-02"), 12000]], f"E3:F3 {values(ws, 'E3:F3')}")
    check(values(ws, "E7:F7") == [[date("2026-12-01"), 8000]], f"E7:F7 {values(ws, 'E7:F7')}")
    cell_is(ws, "E3", date("2026-12-02"), 12, False)
    cell_is(ws, "F7", 8000, 12, False)
    empty = [[None, None]] * 3
    check(values(ws, "E4:F6") == empty, f"E4:F6 {values(ws, 'E4:F6')}")
    check(values(ws, "E8:F14") == [[None, None]] * 7, f"E8:F14 {values(ws, 'E8:F14')}")
    check(values(ws, "D1:D12") == [[None]] * 12, "column D stays empty")


def empty_tables(ws):
    headings(ws)
    check(ws.max_row == 2, f"rows up to {ws.max_row}, not 2")


CASES = {
    "ThreeReadingsTwoStepCounts": three_readings_two_step_counts,
    "EmptyTables": empty_tables,
}


def main():
    app_tests, case = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="parlex-export-check-") as folder:
        env = dict(os.environ, PARLEX_EXPORT_CHECK_DIR=folder, PARLEX_EXPORT_NO_OPEN="1")
        run = subprocess.run([app_tests, f"--gtest_filter=ExportWorkbookForReader.{case}"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        if run.returncode != 0:
            print(run.stdout)
            print(f"FAIL: the export test {case} failed")
            return 1
        books = os.listdir(os.path.join(folder, "Exports"))
        if len(books) != 1 or not books[0].endswith(".xlsx"):
            print(f"FAIL: Exports holds {books}")
            return 1
        workbook = openpyxl.load_workbook(os.path.join(folder, "Exports", books[0]))
        check(len(workbook.worksheets) == 1, f"{len(workbook.worksheets)} sheets")
        CASES[case](workbook.active)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{case}: {'ok' if not failures else 'failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
