#pragma once
// The pivot grid's layout as a read-only view of the model: from the placed lists, the switches
// and the shown columns, the grid's dimensions, the mapping of grid lines to axis rows and data
// fields, and what every cell shows. The model makes one whenever it asks (it is a handful of
// references); the view changes nothing.

#include <cstdint>

#include "pivot/KubrixCells.h"
#include "support/GridGeometry.h"

namespace kubrix {

class TOLAPNode;
class TQelOLAPVisibleFields;

//! The nearest ancestor of node whose level is below level (node's level is at least level):
//! the group whose lines repeat once per data field when the data fields sit at that level.
const TOLAPNode* AncestorBelow(const TOLAPNode* node, int level);

struct TPivotLayout {
    //! Vertical axis, horizontal axis, data list.
    const TQelOLAPVisibleFields& XAxis;
    const TQelOLAPVisibleFields& YAxis;
    const TQelOLAPVisibleFields& DataFields;
    //! The first column shows row numbers; the first row shows column numbers.
    bool RowNum;
    bool ColNum;
    //! 0: two or more data fields run along the rows; 1: along the columns.
    std::uint8_t DataPlace;
    //! Header position at which the data fields are inserted among the axis levels.
    std::uint8_t DataIndex;
    //! The grid's columns as laid out (which are shown).
    const TGridAxis& Cols;

    //! The layout quantities for the placed fields and the built trees.
    TKubrixDims Dims() const;
    //! Axis row shown at a grid offset (row - fixed rows, or column - fixed columns); place 0 for
    //! XAxis, 1 for YAxis.
    int GridRowToIndRow(const TQelOLAPVisibleFields& axis, int place, int offset) const;
    //! Data field shown at a grid offset of the axis the data fields run along.
    int DataFldInd(const TQelOLAPVisibleFields& axis, int offset) const;
    //! Visible non-fixed columns up to col inclusive, counting stops past limit.
    int VisibleColsUpTo(int col, int limit) const;
    //! Position of a column among the visible non-fixed columns (-1 for none up to it).
    int ColToYFldInd(int col) const { return VisibleColsUpTo(col, Cols.Count()) - 1; }
    //! The same into pos; true when the column carries a horizontal caption or the data caption.
    //! Counting stops past the caption columns, so for a column further right pos is only known
    //! to be at least nY + dY (the result is false either way).
    bool ColToYFldInd(int col, int& pos) const;

    //! Classifies a cell and fills its text and style.
    TKubrixCell CellInfo(int col, int row) const;

private:
    //! Text and style of a header value cell (the vertical or horizontal axis).
    void AxisCell(TKubrixCell& cell, const TQelOLAPVisibleFields& axis, int place, int offset, int position) const;
    //! Text and placement of a sum; nothing for a data index outside the data list.
    void SumCell(TKubrixCell& cell, int x, int y, int d) const;
};

}  // namespace kubrix
