#!/usr/bin/python3
"""Reads an .xlsx workbook with openpyxl (an independent reader) and prints what the export
tests check as JSON: sheet names, every non-empty cell with its type, the widths of the
columns that have one, the active cell and the selected range of the active sheet."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is not None:
            cells[cell.coordinate] = [cell.value, cell.data_type]
widths = {}
for index in range(1, 27):
    letter = get_column_letter(index)
    if letter in sheet.column_dimensions and sheet.column_dimensions[letter].customWidth:
        widths[letter] = sheet.column_dimensions[letter].width
selection = sheet.sheet_view.selection[0] if sheet.sheet_view.selection else None
print(json.dumps({
    "sheets": book.sheetnames,
    "active": sheet.title,
    "cells": cells,
    "widths": widths,
    "activeCell": selection.activeCell if selection else None,
    "sqref": str(selection.sqref) if selection else None,
}))
