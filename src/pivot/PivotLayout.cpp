// The mapping of the pivot grid's lines to axis rows and data fields. Hidden lines keep their
// place with size 0, so toggling, filtering and totals change extents only and the mapping stays
// fixed for a given layout.

#include "pivot/PivotLayout.h"

#include <algorithm>

#include "pivot/OLAPVisibleFields.h"

namespace kubrix {

const TOLAPNode* AncestorBelow(const TOLAPNode* node, int level) {
    const TOLAPNode* a = node;
    while (a->Parent && a->Parent->Entry && a->Level >= level) a = a->Parent;
    return a;
}

TKubrixDims TPivotLayout::Dims() const {
    TKubrixDims d;
    d.R = RowNum ? 1 : 0;
    d.C = ColNum ? 1 : 0;
    d.nX = XAxis.Count();
    d.nY = YAxis.Count();
    d.nD = DataFields.Count();
    d.rX = XAxis.RowCount();
    d.rY = YAxis.RowCount();
    d.dX = d.nD >= 2 && DataPlace == 0 ? 1 : 0;
    d.dY = d.nD >= 2 && DataPlace == 1 ? 1 : 0;
    d.mX = d.dX * (d.nD - 1) + 1;
    d.mY = d.dY * (d.nD - 1) + 1;
    d.FixedCols = std::max(d.nX + d.R + d.dX, d.R + 1);
    d.FixedRows = std::max(d.nY + d.C + (d.nY > 0 ? 1 : 0) + d.dY,
                           (d.nX > 0 ? 1 : 0) + d.C + (d.nY == 0 && d.dY == 1 ? 1 : 0) + 1);
    d.ColCount = d.FixedCols + d.mY * d.rY + d.mY + d.nY;
    d.RowCount = d.FixedRows + d.mX * d.rX + d.mX;
    return d;
}

int TPivotLayout::GridRowToIndRow(const TQelOLAPVisibleFields& axis, int place, int g) const {
    const int nD = DataFields.Count();
    if (nD <= 1 || place != DataPlace || g < 0) return g;
    const int rc = axis.RowCount();
    // Past the data lines come the totals: they stand for the root, one line per data field.
    if (DataIndex == 0) return g >= nD * rc ? rc : g % rc;
    const int i = g / nD;
    if (i >= rc) return i;
    const TOLAPNode* n = axis.Rows[static_cast<std::size_t>(i)];
    if (n->Level < DataIndex) return i;
    const TOLAPNode* a = AncestorBelow(n, DataIndex);
    const int s = a->LastRow - a->FirstRow + 1;
    return a->FirstRow + (g - nD * a->FirstRow) % s;
}

int TPivotLayout::DataFldInd(const TQelOLAPVisibleFields& axis, int g) const {
    const int nD = DataFields.Count();
    if (nD <= 0 || g < 0) return 0;
    const int rc = axis.RowCount();
    if (DataIndex > 0) {
        const int i = g / nD;
        if (i < rc && axis.Rows[static_cast<std::size_t>(i)]->Level >= DataIndex) {
            const TOLAPNode* a = AncestorBelow(axis.Rows[static_cast<std::size_t>(i)], DataIndex);
            const int s = a->LastRow - a->FirstRow + 1;
            return (g - nD * a->FirstRow) / s;
        }
    } else if (g >= nD * rc) {
        return g - nD * rc;
    } else {
        return g / rc;
    }
    return g % nD;
}

int TPivotLayout::VisibleColsUpTo(int col, int limit) const {
    int count = 0;
    const int last = std::min(col, Cols.Count() - 1);
    for (int c = Cols.NextVisible(Cols.FixedCount() - 1); c <= last && count <= limit; c = Cols.NextVisible(c))
        ++count;
    return count;
}

bool TPivotLayout::ColToYFldInd(int col, int& pos) const {
    const TKubrixDims d = Dims();
    // Counting stops past the caption columns: a column further right carries no caption.
    pos = VisibleColsUpTo(col, d.nY + d.dY) - 1;
    return pos < d.nY + d.dY;
}

}  // namespace kubrix
