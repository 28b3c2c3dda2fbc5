#pragma once
// Writes what the pivot grid shows as a spreadsheet workbook (through libxlsxwriter): the cells of
// WriteGrid without the number lines, sums as numbers with a number format, header cells as text
// with the grid's look, and subtotal lines (those whose header the grid writes in italic) in italic
// on a tinted background, so that they stand apart from the data lines.

#include <iosfwd>
#include <string>

namespace kubrix {
class TQelKubrix;
}

namespace kubrix::app {

//! The number format of sums: two decimals and grouped thousands, shown in the reader's locale.
inline constexpr const char* kXlsxNumberFormat = "#,##0.00";
//! The background of subtotal lines.
inline constexpr unsigned kXlsxSubtotalColor = 0xEFEFEF;

//! Writes the workbook into out; raises with the library's reason when it cannot be made.
void WriteGridXlsx(const TQelKubrix& grid, std::ostream& out);

}  // namespace kubrix::app
