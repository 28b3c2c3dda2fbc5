// The pivot grid's layout in the model: counts and sizes, and which rows and columns are shown
// (the dimensions and the mapping of lines are the layout view's, PivotLayout.h). Hidden lines
// keep their place with size 0, so toggling, filtering and totals change extents only.

#include <algorithm>
#include <vector>

#include "pivot/Kubrix.h"
#include "pivot/PivotLayout.h"
#include "support/CursorStack.h"

namespace kubrix {

namespace {

// Cached visibility of the last visibility pass: the value is selected and an included record
// lies below (what GetVisible computes, without walking the subtree again).
bool NodeShown(const TOLAPNode* node) {
    return (!node->Entry || node->Entry->Selected) && node->HasIncluded;
}

// The root has no Entry and counts as expanded, so it never hides its lines.
bool NodeExpanded(const TOLAPNode* node) { return !node->Entry || node->Entry->Expanded; }

}  // namespace

// Each call asks the layout view anew, so the results follow the current fields and data
// placement.
TKubrixDims TQelKubrix::Dims() const { return Layout().Dims(); }

int TQelKubrix::GridRowToIndRow(const TQelOLAPVisibleFields& axis, int place, int g) const {
    return Layout().GridRowToIndRow(axis, place, g);
}

int TQelKubrix::DataFldInd(const TQelOLAPVisibleFields& axis, int g) const { return Layout().DataFldInd(axis, g); }

int TQelKubrix::ColToYFldInd(int col) const { return Layout().ColToYFldInd(col); }

bool TQelKubrix::ColToYFldInd(int col, int& pos) const { return Layout().ColToYFldInd(col, pos); }

// Decides whether axis row i is shown. Leaves are candidates, and a group's own total row is a
// candidate only when its level field shows totals and the group is expanded. A collapsed group
// appears only as its FirstVisibleRow. An index outside the rows, as a mapping may give, counts as
// hidden.
bool TQelKubrix::AxisLineShown(const TQelOLAPVisibleFields& axis, int i) const {
    if (i < 0 || i >= axis.RowCount()) return false;
    const TOLAPNode* p = axis.Rows[static_cast<std::size_t>(i)];
    const bool expanded = NodeExpanded(p);
    bool candidate = p->Leaf;
    if (!candidate && p->Level < axis.LevelCount()) candidate = axis.LevelField(p->Level)->ShowTotals && expanded;
    bool shown = candidate && NodeShown(p) && (expanded || i == p->FirstVisibleRow);
    if (shown && axis.Count() > 1) {
        // Ancestors from the outermost level down: each must be shown and expanded, or the
        // row must be the one that stands for the collapsed group.
        const TOLAPNode* chain[256];
        int depth = 0;
        // Gathers ancestors that have an Entry, up to 256; the root, which has no Entry, ends the
        // chain.
        for (const TOLAPNode* q = p->Parent; q && q->Entry && depth < 256; q = q->Parent) chain[depth++] = q;
        // The check starts at the outermost ancestor and stops at the first one that hides the
        // row.
        for (int k = depth - 1; k >= 0 && shown; --k) {
            const TOLAPNode* q = chain[k];
            shown = NodeShown(q) && (NodeExpanded(q) || i == q->FirstVisibleRow);
        }
    }
    return shown;
}

// The range is clamped to the non-fixed rows that exist, so callers may pass wider ranges; an
// empty range changes nothing.
void TQelKubrix::CheckRowsVisible(int first, int last) {
    TGridAxis& rows = geometry_.Rows();
    const int fr = rows.FixedCount();
    first = std::max(first, fr);
    last = std::min(last, rows.Count() - 1);
    if (first > last) return;
    TGridUpdateGuard batch(geometry_);
    // With two or more data fields on the rows, each axis row repeats per data field, so the grid
    // row is mapped back through GridRowToIndRow; otherwise the grid offset is the axis row.
    const bool mapped = DataFields.Count() >= 2 && DataPlace == 0;
    const int height = rows.DefaultSize();
    for (int row = first; row <= last; ++row) {
        const int i = mapped ? GridRowToIndRow(XAxis, 0, row - fr) : row - fr;
        rows.SetActualSize(row, AxisLineShown(XAxis, i) ? height : 0);
    }
}

// Does the same for columns, but through Show and Hide rather than actual sizes.
void TQelKubrix::CheckColsVisible(int first, int last) {
    TGridAxis& cols = geometry_.Cols();
    const int fc = cols.FixedCount();
    first = std::max(first, fc);
    last = std::min(last, cols.Count() - 1);
    if (first > last) return;
    TGridUpdateGuard batch(geometry_);
    const bool mapped = DataFields.Count() >= 2 && DataPlace == 1;
    for (int col = first; col <= last; ++col) {
        const int j = mapped ? GridRowToIndRow(YAxis, 1, col - fc) : col - fc;
        if (AxisLineShown(YAxis, j))
            cols.Show(col);
        else
            cols.Hide(col);
    }
}

// Hides the last nY columns (never a fixed one), then shows nY - v of them again from the first,
// where v is what VisibleColsUpTo(count - 1, nY) returns. For example, with count 20, nY 3 and v
// 1, columns 17 and 18 are shown and 19 is hidden.
void TQelKubrix::CheckAdditionalColsVisible() {
    TGridAxis& cols = geometry_.Cols();
    const int nY = YAxis.Count();
    const int count = cols.Count();
    const int spare = std::max(cols.FixedCount(), count - nY);
    TGridUpdateGuard batch(geometry_);
    for (int c = spare; c < count; ++c) cols.Hide(c);
    const int v = Layout().VisibleColsUpTo(count - 1, nY);
    for (int c = spare, k = 0; c < count && k < nY - v; ++c, ++k) cols.Show(c);
}

// Sets counts before fixed counts. Fixed rows get the default height and data rows follow
// visibility. The trailing total rows are sized only when ShowColTotal is set or the X axis has no
// rows.
void TQelKubrix::LayoutGrid() {
    TraceScope trace(this, "TQelKubrix.LayoutGrid");
    const TKubrixDims d = Dims();
    TGridUpdateGuard batch(geometry_);
    TGridAxis& rows = geometry_.Rows();
    TGridAxis& cols = geometry_.Cols();
    cols.SetCount(d.ColCount);
    rows.SetCount(d.RowCount);
    cols.SetFixedCount(d.FixedCols);
    rows.SetFixedCount(d.FixedRows);

    // mX * rX data rows follow the fixed rows; with 2 fixed rows, mX 2 and rX 5, the data rows are
    // 2 to 11 and totals start at 12.
    const int dataRowsEnd = d.FixedRows + d.mX * d.rX;
    rows.FillActual(0, d.FixedRows - 1, rows.DefaultSize());
    CheckRowsVisible(d.FixedRows, dataRowsEnd - 1);
    rows.FillActual(dataRowsEnd, d.RowCount - 1, ShowColTotal || d.rX == 0 ? rows.DefaultSize() : 0);

    const int dataColsEnd = d.FixedCols + d.mY * d.rY;
    for (int c = 0; c < d.FixedCols; ++c) cols.Show(c);
    CheckColsVisible(d.FixedCols, dataColsEnd - 1);
    // The mY total columns after the data columns follow ShowRowTotal, or are always shown when
    // the Y axis has no rows.
    const bool totals = ShowRowTotal || d.rY == 0;
    for (int c = dataColsEnd; c < dataColsEnd + d.mY; ++c) {
        if (totals)
            cols.Show(c);
        else
            cols.Hide(c);
    }
    // This runs last, so it overrides what the passes before it set for the trailing columns.
    CheckAdditionalColsVisible();
}

// Toggles the X group named by a row-header cell. Only caption columns of X fields and data rows
// count, and the data-field column is skipped.
void TQelKubrix::RevertExpandedStateX(int col, int row, bool check) {
    TraceScope trace(this, "TQelKubrix.RevertExpandedStateX");
    const TKubrixDims d = Dims();
    if (d.nX <= 0 || row < d.FixedRows || row >= d.FixedRows + d.mX * d.rX || col < d.R || col >= d.FixedCols)
        return;
    const int p = col - d.R;
    if (d.dX == 1 && p == DataIndex) return;
    const int level = p - (d.dX == 1 && DataIndex < p ? 1 : 0);
    const int i = d.dX == 1 ? GridRowToIndRow(XAxis, 0, row - d.FixedRows) : row - d.FixedRows;
    if (i < 0 || i >= d.rX) return;
    TOLAPNode* n = XAxis.Rows[static_cast<std::size_t>(i)];
    while (level < n->Level && n->Parent && n->Parent->Entry) n = n->Parent;
    if (!n->Entry) return;
    // With check set, a node that IsNodeVisible rejects stays as it is.
    if (check && !IsNodeVisible(XAxis, n)) return;
    n->Entry->Expanded = !n->Entry->Expanded;
    {
        TGridUpdateGuard batch(geometry_);
        // Only the lines of this entry's occurrences are rechecked; the full LayoutGrid does not
        // run.
        UpdateRowsVisible(n->Level, n->Entry);
        geometry_.Changed(TGridChange::RowsChanged);
    }
    Repaint();
}

void TQelKubrix::RevertExpandedStateY(int col, int row, bool check) {
    TraceScope trace(this, "TQelKubrix.RevertExpandedStateY");
    const TKubrixDims d = Dims();
    // The header rows start after row d.C, which holds the Y captions, so the level comes from row
    // - C - 1.
    if (d.nY <= 0 || row < d.C + 1 || row >= d.FixedRows || col < d.FixedCols || col >= d.FixedCols + d.mY * d.rY)
        return;
    const int q = row - d.C - 1;
    if (d.dY == 1 && q == DataIndex) return;
    const int level = q - (d.dY == 1 && DataIndex < q ? 1 : 0);
    const int j = d.dY == 1 ? GridRowToIndRow(YAxis, 1, col - d.FixedCols) : col - d.FixedCols;
    if (j < 0 || j >= d.rY) return;
    TOLAPNode* n = YAxis.Rows[static_cast<std::size_t>(j)];
    while (level < n->Level && n->Parent && n->Parent->Entry) n = n->Parent;
    if (!n->Entry) return;
    if (check && !IsNodeVisible(YAxis, n)) return;
    n->Entry->Expanded = !n->Entry->Expanded;
    {
        TGridUpdateGuard batch(geometry_);
        UpdateColsVisible(n->Level, n->Entry);
        // Column visibility changed, so the trailing columns are recomputed before the change is
        // reported.
        CheckAdditionalColsVisible();
        geometry_.Changed(TGridChange::ColsChanged);
    }
    Repaint();
}

// Rechecks the grid lines of every occurrence of entry at level; each occurrence covers its rows
// FirstRow through OwnRow.
void TQelKubrix::UpdateAxisLinesVisible(int place, int level, const TOLAPValueEntry* entry) {
    const TQelOLAPVisibleFields& axis = place == 0 ? XAxis : YAxis;
    if (!axis.Root || axis.Root->Leaf || !entry) return;
    const int nD = DataFields.Count();
    const int fixed = place == 0 ? geometry_.Rows().FixedCount() : geometry_.Cols().FixedCount();
    const int rc = axis.RowCount();
    auto check = [this, place](int first, int last) {
        if (place == 0)
            CheckRowsVisible(first, last);
        else
            CheckColsVisible(first, last);
    };
    auto lines = [&](const TOLAPNode* n) {
        if (nD < 2 || DataPlace != place) {
            check(fixed + n->FirstRow, fixed + n->OwnRow);
        } else if (DataIndex == 0) {
            for (int b = 0; b < nD; ++b) check(fixed + b * rc + n->FirstRow, fixed + b * rc + n->OwnRow);
        } else if (n->Level < DataIndex) {
            check(fixed + nD * n->FirstRow, fixed + nD * (n->OwnRow + 1) - 1);
        } else {
            // At or below the data level, the lines repeat once per data field inside the block of
            // ancestor a, whose s rows are repeated per field.
            const TOLAPNode* a = AncestorBelow(n, DataIndex);
            const int s = a->LastRow - a->FirstRow + 1;
            const int base = fixed + nD * a->FirstRow;
            for (int b = 0; b < nD; ++b)
                check(base + b * s + (n->FirstRow - a->FirstRow), base + b * s + (n->OwnRow - a->FirstRow));
        }
    };
    TGridUpdateGuard batch(geometry_);
    // Only the levels down to the toggled one are walked; a value occurs once per parent group.
    auto walk = [&](auto& self, const std::vector<TOLAPNode*>& list) -> void {
        for (const TOLAPNode* n : list) {
            if (n->Level == level) {
                if (n->Entry == entry) lines(n);
            } else if (n->Level < level && n->Visible && !n->Leaf) {
                self(self, n->Children);
            }
        }
    };
    walk(walk, axis.Root->Children);
}

void TQelKubrix::UpdateRowsVisible(int level, const TOLAPValueEntry* entry) {
    TraceScope trace(this, "TQelKubrix.UpdateRowsVisible");
    UpdateAxisLinesVisible(0, level, entry);
}

void TQelKubrix::UpdateColsVisible(int level, const TOLAPValueEntry* entry) {
    TraceScope trace(this, "TQelKubrix.UpdateColsVisible");
    UpdateAxisLinesVisible(1, level, entry);
}

}  // namespace kubrix
