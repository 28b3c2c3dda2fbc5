/*
 * Turns what the pivot grid shows into CSV, aligned text or an HTML page. VisibleCells walks every
 * grid row and column, skips lines that are not visible and, unless numbers are wanted, the number
 * column and row, and collects CellInfo for each remaining cell. VisibleCellAt maps a position in
 * that result back to a grid cell using the same skipping rules. WriteGrid gathers the cells and
 * passes them to WriteCells, which picks one writer; for CSV it first installs machine number
 * settings.
 */
#include "session/GridExport.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "pivot/Kubrix.h"
#include "support/FormatSettings.h"
#include "support/Text.h"

namespace kubrix {
namespace {

using TCells = std::vector<std::vector<TKubrixCell>>;

// Quotes the text only when it holds a comma, a quote, CR or LF, and doubles each quote inside:
// a"b,c becomes "a""b,c".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Each row ends with CRLF; rows are written with as many fields as they have, so ragged rows stay
// ragged.
void WriteCsv(const TCells& cells, std::ostream& out) {
    for (const auto& row : cells) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) out << ',';
            out << CsvField(row[c].Text);
        }
        out << "\r\n";
    }
}

//! Text for a terminal cell: line breaks would break the columns.
std::string OneLine(const std::string& text) {
    std::string s = text;
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\t', ' ');
    return s;
}

// Two passes: the first finds each column's width as the largest Utf8Length of its one-line texts,
// the second pads every cell to that width. Right-aligned cells are padded on the left, all others
// on the right, with two spaces between columns. For example, width 5 and a right-aligned "12"
// give "   12".
void WriteText(const TCells& cells, std::ostream& out) {
    std::vector<std::size_t> widths;
    for (const auto& row : cells) {
        // Rows may differ in length, so the widths grow to the longest row seen.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], Utf8Length(OneLine(row[c].Text)));
    }
    for (const auto& row : cells) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string text = OneLine(row[c].Text);
            // Never negative: widths[c] is the maximum over every row, this one included.
            const std::string pad(widths[c] - Utf8Length(text), ' ');
            if (c) line += "  ";
            if (row[c].Align == TKubrixCellAlign::Right) line += pad + text;
            else line += text + pad;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Trailing spaces were dropped above, so a left-aligned last column leaves no padding at
        // the line end.
        out << line << '\n';
    }
}

// Cell texts go into element content, and class names sit in a double-quoted attribute, so these
// four characters are the ones replaced.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// Class names match the style rules WriteHtml writes. At most one background class is added:
// Silver gives h, Numbers gives n, otherwise a fixed cell gives f. Left alignment adds nothing,
// and an empty result yields a bare td.
std::string CellClasses(const TKubrixCell& cell) {
    std::string cls;
    auto add = [&cls](const char* name) {
        if (!cls.empty()) cls += ' ';
        cls += name;
    };
    if (cell.Back == TKubrixCellBack::Silver) add("h");
    else if (cell.Back == TKubrixCellBack::Numbers) add("n");
    else if (cell.Fixed) add("f");
    if (cell.Ink == TKubrixCellInk::Silver) add("r");
    if (cell.Italic) add("i");
    if (cell.Bold) add("b");
    if (cell.Align == TKubrixCellAlign::Right) add("s");
    else if (cell.Align == TKubrixCellAlign::Center) add("c");
    return cls;
}

void WriteHtml(const TCells& cells, std::ostream& out) {
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Kubrix</title>\n<style>\n"
           "table{border-collapse:collapse;font:13px sans-serif}\n"
           "td{border:1px solid #808080;padding:2px 4px;white-space:nowrap;background:#fff;color:#000}\n"
           "td.f{background:#f0f0f0}\n"
           "td.h{background:#c0c0c0}\n"
           "td.n{background:#808080;color:#fff}\n"
           "td.r{color:#c0c0c0}\n"
           "td.i{font-style:italic}\n"
           "td.b{font-weight:bold}\n"
           "td.s{text-align:right}\n"
           "td.c{text-align:center}\n"
           "</style></head><body>\n<table>\n";
    for (const auto& row : cells) {
        out << "<tr>";
        for (const auto& cell : row) {
            const std::string cls = CellClasses(cell);
            out << (cls.empty() ? "<td>" : "<td class=\"" + cls + "\">") << HtmlEscape(cell.Text) << "</td>";
        }
        out << "</tr>\n";
    }
    out << "</table>\n</body></html>\n";
}

}  // namespace

// On false, format is left as it was.
bool ParseExportFormat(const std::string& name, TExportFormat& format) {
    if (name == "csv") format = TExportFormat::Csv;
    else if (name == "text") format = TExportFormat::Text;
    else if (name == "html") format = TExportFormat::Html;
    else return false;
    return true;
}

// A skip index is 0 only when numbers are not wanted and that number line exists (dims.R or
// dims.C); -1 matches no index. For example, numbers false and R 1 drop column 0.
TCells VisibleCells(const TQelKubrix& grid, bool numbers) {
    const TGridGeometry& g = grid.Geometry();
    const TKubrixDims dims = grid.Dims();
    const int skipCol = !numbers && dims.R ? 0 : -1;
    const int skipRow = !numbers && dims.C ? 0 : -1;
    TCells cells;
    for (int r = 0; r < g.Rows().Count(); ++r) {
        if (r == skipRow || !g.Rows().Visible(r)) continue;
        std::vector<TKubrixCell> row;
        for (int c = 0; c < g.Cols().Count(); ++c) {
            if (c == skipCol || !g.Cols().Visible(c)) continue;
            row.push_back(grid.CellInfo(c, r));
        }
        cells.push_back(std::move(row));
    }
    return cells;
}

bool VisibleCellAt(const TQelKubrix& grid, bool numbers, int line, int cell, int& col, int& row) {
    const TGridGeometry& g = grid.Geometry();
    const TKubrixDims dims = grid.Dims();
    const int skipCol = !numbers && dims.R ? 0 : -1;
    const int skipRow = !numbers && dims.C ? 0 : -1;
    // Counts the shown lines until it reaches the wanted one; -1 when the position lies past the
    // last shown line.
    auto find = [](const auto& lines, int skip, int wanted) {
        for (int i = 0, shown = 0; i < lines.Count(); ++i) {
            if (i == skip || !lines.Visible(i)) continue;
            if (shown++ == wanted) return i;
        }
        return -1;
    };
    if (line < 0 || cell < 0) return false;
    row = find(g.Rows(), skipRow, line);
    col = find(g.Cols(), skipCol, cell);
    return row >= 0 && col >= 0;
}

FormatSettings MachineNumbers() {
    FormatSettings fs = FormatSettings::Current();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator.clear();
    return fs;
}

// The scope lives through the whole next statement, so the texts that VisibleCells collects
// through CellInfo are made under it. Text and HTML use the current settings.
void WriteGrid(const TQelKubrix& grid, const TExportOptions& options, std::ostream& out) {
    // CSV is read by programs: its numbers take "." and no grouping whatever the locale.
    std::optional<FormatSettingsScope> machine;
    if (options.Format == TExportFormat::Csv) machine.emplace(MachineNumbers());
    WriteCells(VisibleCells(grid, options.Numbers), options.Format, out);
}

void WriteCells(const TCells& cells, TExportFormat format, std::ostream& out) {
    // There is no default branch: a value outside the three writes nothing.
    switch (format) {
        case TExportFormat::Csv: WriteCsv(cells, out); break;
        case TExportFormat::Text: WriteText(cells, out); break;
        case TExportFormat::Html: WriteHtml(cells, out); break;
    }
}

}  // namespace kubrix
