#!/usr/bin/env python3
"""Prints the cells of the first sheet of a workbook, one per line, tab-separated:
row col kind value italic fill number-format (rows and columns from 0; kind n for a number,
s for a text; fill as RRGGBB or -). Reads with openpyxl, independently of the writer."""
import sys

import openpyxl


def main(path):
    sheet = openpyxl.load_workbook(path).worksheets[0]
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            kind = "n" if isinstance(cell.value, (int, float)) else "s"
            value = repr(float(cell.value)) if kind == "n" else str(cell.value).replace("\t", " ").replace("\n", " ")
            fill = "-"
            if cell.fill is not None and cell.fill.fill_type == "solid":
                fill = str(cell.fill.fgColor.rgb)[-6:]
            print("\t".join([str(cell.row - 1), str(cell.column - 1), kind, value,
                             "1" if cell.font.i else "0", fill, cell.number_format]))


if __name__ == "__main__":
    main(sys.argv[1])
