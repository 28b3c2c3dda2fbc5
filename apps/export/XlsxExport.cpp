/*
 * Writes the pivot grid as an xlsx workbook through libxlsxwriter. WriteGridXlsx collects the
 * shown cells, marks subtotal lines by their italic headers, and writes each cell as a number, a
 * text or a blank with a format from TXlsxFormats. It then sizes the columns and freezes the
 * header lines. The library writes only to a named file, so the workbook goes into a temporary
 * file that is copied into out and removed.
 */
#include "XlsxExport.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <tuple>
#include <vector>

#include "pivot/Kubrix.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"

namespace kubrix::app {
namespace {

//! The look of one cell in the workbook; the key of its format object.
struct TXlsxLook {
    bool Number = false, Italic = false, Bold = false, Tinted = false;
    TKubrixCellBack Back = TKubrixCellBack::Base;
    TKubrixCellInk Ink = TKubrixCellInk::Normal;
    bool Fixed = false;
    TKubrixCellAlign Align = TKubrixCellAlign::Left;
    // Comparing the tuples field by field makes equal looks equal keys, so they share one map
    // entry and one format object.
    auto Key() const { return std::tuple(Number, Italic, Bold, Tinted, Back, Ink, Fixed, Align); }
    bool operator<(const TXlsxLook& o) const { return Key() < o.Key(); }
};

// Hands out one format per distinct look, made on first use and reused after that; the workbook
// owns the formats, so the map holds plain pointers and frees nothing.
class TXlsxFormats {
public:
    explicit TXlsxFormats(lxw_workbook* book) : book_(book) {}
    lxw_format* Of(const TXlsxLook& look) {
        auto it = formats_.find(look);
        if (it != formats_.end()) return it->second;
        lxw_format* f = workbook_add_format(book_);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_border_color(f, 0x808080);
        if (look.Number) format_set_num_format(f, kXlsxNumberFormat);
        if (look.Italic) format_set_italic(f);
        if (look.Bold) format_set_bold(f);
        // A silver background wins over the subtotal tint, which wins over the light grey of fixed
        // cells.
        if (look.Back == TKubrixCellBack::Silver) format_set_bg_color(f, 0xC0C0C0);
        else if (look.Tinted) format_set_bg_color(f, kXlsxSubtotalColor);
        else if (look.Fixed) format_set_bg_color(f, 0xF0F0F0);
        if (look.Ink == TKubrixCellInk::Silver) format_set_font_color(f, 0xC0C0C0);
        if (look.Align == TKubrixCellAlign::Right) format_set_align(f, LXW_ALIGN_RIGHT);
        else if (look.Align == TKubrixCellAlign::Center) format_set_align(f, LXW_ALIGN_CENTER);
        formats_.emplace(look, f);
        return f;
    }

private:
    lxw_workbook* book_;
    std::map<TXlsxLook, lxw_format*> formats_;
};

// Turns a library error into an exception naming the step and giving the library's own text.
void Check(lxw_error error, const char* what) {
    if (error != LXW_NO_ERROR) throw Exception(std::string("xlsx: ") + what + ": " + lxw_strerror(error));
}

}  // namespace

void WriteGridXlsx(const TQelKubrix& grid, std::ostream& out) {
    const TGridGeometry& g = grid.Geometry();
    const TKubrixDims dims = grid.Dims();
    // The lines written: the shown ones without the row-number column and the column-number row.
    std::vector<int> rows, cols;
    for (int r = 0; r < g.Rows().Count(); ++r)
        if (!(dims.C && r == 0) && g.Rows().Visible(r)) rows.push_back(r);
    for (int c = 0; c < g.Cols().Count(); ++c)
        if (!(dims.R && c == 0) && g.Cols().Visible(c)) cols.push_back(c);
    // cells[i][j] is the cell of the i-th written row and the j-th written column, so sheet row i
    // and column j map straight to it and hidden lines leave no gaps.
    std::vector<std::vector<TKubrixCell>> cells(rows.size());
    // A line is a subtotal line when its header cell is in italic (a group's own line).
    std::vector<bool> rowSub(rows.size(), false), colSub(cols.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < cols.size(); ++j) {
            TKubrixCell cell = grid.CellInfo(cols[j], rows[i]);
            // Only header cells mark a line: an italic VertValue cell marks its row, and an italic
            // HorzValue cell marks its column.
            if (cell.Italic && cell.Case == TKubrixCellCase::VertValue) rowSub[i] = true;
            if (cell.Italic && cell.Case == TKubrixCellCase::HorzValue) colSub[j] = true;
            cells[i].push_back(std::move(cell));
        }
    }

    // The library writes a file: a private one in the temporary folder, read back into out.
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR when set and not empty, else /tmp; mkstemps replaces the six X's and keeps the last 5
    // characters, ".xlsx".
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kubrix-XXXXXX.xlsx";
    const int fd = ::mkstemps(path.data(), 5);
    if (fd < 0) throw Exception("xlsx: cannot create a temporary file in " + path.substr(0, path.rfind('/')));
    ::close(fd);
    // Made before closeBook, so it runs after it, as guards end in reverse order: the book is
    // closed before its file is removed.
    ScopeExit removeFile([&path] { std::remove(path.c_str()); });

    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) throw Exception("xlsx: cannot start the workbook");
    // Set before the explicit workbook_close below, so that if that call's error is raised, the
    // guard does not call it a second time.
    bool closed = false;
    ScopeExit closeBook([&] {
        if (!closed) workbook_close(book);
    });
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Kubrix");
    TXlsxFormats formats(book);
    // Widths start at 4 characters and grow to the longest text plus 2, counted in UTF-8
    // characters; they are capped at 60 when set.
    std::vector<std::size_t> widths(cols.size(), 4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < cols.size(); ++j) {
            const TKubrixCell& cell = cells[i][j];
            TXlsxLook look;
            look.Fixed = cell.Fixed;
            look.Back = cell.Back;
            look.Ink = cell.Ink;
            look.Align = cell.Align;
            look.Bold = cell.Bold;
            const bool sub = rowSub[i] || colSub[j];
            // In a subtotal line the data cells turn italic; fixed header cells keep their own
            // italic.
            look.Italic = cell.Italic || (sub && !cell.Fixed);
            look.Tinted = sub;
            const auto r = static_cast<lxw_row_t>(i);
            const auto c = static_cast<lxw_col_t>(j);
            double value = 0;
            int dataIndex = 0;
            // Only data and total cells with a shown text are asked for their value; an empty one
            // is written blank.
            const bool sum = (cell.IsData || cell.IsTotal) && !cell.Text.empty();
            if (sum) {
                // The row and column lines give the pivot nodes; DataValue's result decides
                // whether the cell goes in as a number, and when it is false the text is written
                // as the grid shows it.
                const TOLAPNode* x = grid.LineNode(0, rows[i], dataIndex);
                const TOLAPNode* y = grid.LineNode(1, cols[j], dataIndex);
                look.Number = grid.DataFields.DataValue(x, y, value, dataIndex);
            }
            if (look.Number) {
                Check(worksheet_write_number(sheet, r, c, value, formats.Of(look)), "writing a number");
            } else if (!cell.Text.empty()) {
                Check(worksheet_write_string(sheet, r, c, cell.Text.c_str(), formats.Of(look)), "writing a text");
            } else {
                Check(worksheet_write_blank(sheet, r, c, formats.Of(look)), "writing a cell");
            }
            widths[j] = std::max(widths[j], Utf8Length(cell.Text) + 2);
        }
    }
    for (std::size_t j = 0; j < cols.size(); ++j)
        Check(worksheet_set_column(sheet, static_cast<lxw_col_t>(j), static_cast<lxw_col_t>(j),
                                   static_cast<double>(std::min<std::size_t>(widths[j], 60)), nullptr),
              "sizing a column");
    // The header rows and columns stay in view as the sheet scrolls, as in the grid.
    const int fixedRows = dims.FixedRows - dims.C, fixedCols = dims.FixedCols - dims.R;
    if (fixedRows > 0 || fixedCols > 0)
        worksheet_freeze_panes(sheet, static_cast<lxw_row_t>(std::max(0, fixedRows)),
                               static_cast<lxw_col_t>(std::max(0, fixedCols)));
    closed = true;
    Check(workbook_close(book), "writing the workbook");

    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("xlsx: cannot read back " + path);
    // The whole file is copied into out; a failure there is left in out's state for the caller to
    // see.
    out << in.rdbuf();
}

}  // namespace kubrix::app
