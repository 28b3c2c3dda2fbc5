// The pivot model's handling of input: which menu a cell opens and its commands, presses and
// double clicks (toggling and drill-down), the report editor and value filter entry points.

#include <algorithm>
#include <unordered_set>

#include "pivot/Kubrix.h"
#include "support/CursorStack.h"

namespace kubrix {

// Reports which placed axis field the caption cell (col, row) names, as place (0 for X, 1 for Y)
// and index within the axis. On false, both outputs are -1.
bool TQelKubrix::CaptionFieldAt(int col, int row, int& place, int& index) const {
    const TKubrixDims d = Dims();
    place = index = -1;
    // X captions sit in the last fixed row, in columns d.R to FixedCols-1. With data fields on X
    // (dX == 1), position DataIndex holds the data caption and later fields shift by one. For
    // example, with DataIndex 1 and col - d.R == 2, the result is field 1.
    if (d.nX > 0 && row == d.FixedRows - 1 && col >= d.R && col < d.FixedCols) {
        const int p = col - d.R;
        if (d.dX == 1 && p == DataIndex) return false;
        const int field = p - (d.dX == 1 && DataIndex < p ? 1 : 0);
        if (field < 0 || field >= d.nX) return false;
        place = 0;
        index = field;
        return true;
    }
    int pos = 0;
    // Y captions sit in row d.C above the data columns; ColToYFldInd gives the caption position
    // pos for the column.
    if (d.nY > 0 && row == d.C && col >= d.FixedCols && col < d.ColCount && ColToYFldInd(col, pos)) {
        if (d.nD > 1 && DataPlace == 1 && pos == DataIndex) return false;
        const int field = pos - (d.dY == 1 && DataIndex < pos ? 1 : 0);
        if (field < 0 || field >= d.nY) return false;
        place = 1;
        index = field;
        return true;
    }
    return false;
}

// A field caption opens Caption and any cell of the data area, totals included, opens Data. The
// data-field caption, other fixed cells and cells outside the grid open no menu.
TKubrixMenu TQelKubrix::MenuAt(int col, int row) const {
    const TKubrixDims d = Dims();
    if (col < 0 || row < 0 || col >= d.ColCount || row >= d.RowCount) return TKubrixMenu::None;
    int place = 0, index = 0;
    if (CaptionFieldAt(col, row, place, index)) return TKubrixMenu::Caption;
    if (row >= d.FixedRows && col >= d.FixedCols) return TKubrixMenu::Data;
    return TKubrixMenu::None;
}

// Separators arrive as None and are ignored; every other command goes to its menu_ handler with
// the clicked cell.
void TQelKubrix::RunCommand(TKubrixCommand command, int col, int row) {
    switch (command) {
        case TKubrixCommand::None: break;
        case TKubrixCommand::CollapseAll: menu_CollapseAll(col, row); break;
        case TKubrixCommand::ExpandAll: menu_ExpandAll(col, row); break;
        case TKubrixCommand::SortUp: menu_SortUp(col, row); break;
        case TKubrixCommand::SortDown: menu_SortDown(col, row); break;
        case TKubrixCommand::ShowTotal: menu_ShowTotal(col, row); break;
        case TKubrixCommand::HideTotal: menu_HideTotal(col, row); break;
        case TKubrixCommand::SortUpDataV: menu_SortUpDataV(col, row); break;
        case TKubrixCommand::SortDownDataV: menu_SortDownDataV(col, row); break;
        case TKubrixCommand::SortUpDataG: menu_SortUpDataG(col, row); break;
        case TKubrixCommand::SortDownDataG: menu_SortDownDataG(col, row); break;
    }
}

// Gives the OLAPField under a caption cell and sets axis and level for the caller. When the cell
// is no field caption it returns null with axis null; it also returns null when the placed entry
// has no OLAPField.
TQelOLAPField* TQelKubrix::MenuField(int col, int row, TQelOLAPVisibleFields*& axis, int& level) const {
    int place = 0;
    axis = nullptr;
    if (!CaptionFieldAt(col, row, place, level)) return nullptr;
    // The method is const, but callers change the entries of the returned axis.
    axis = const_cast<TQelOLAPVisibleFields*>(place == 0 ? &XAxis : &YAxis);
    return axis->Field(level).OLAPField;
}

// Sets Expanded on the clicked level's entry in every parent group, not only on the clicked
// occurrence. A leaf root changes nothing, yet the grid is still updated.
void TQelKubrix::SetLevelExpanded(int col, int row, bool expanded) {
    TraceScope trace(this, expanded ? "TQelKubrix.menu_ExpandAll" : "TQelKubrix.menu_CollapseAll");
    TQelOLAPVisibleFields* axis = nullptr;
    int level = 0;
    if (!MenuField(col, row, axis, level)) return;
    BusyCursor busy;
    // Every value of the level, wherever it occurs: walked from the root through coarser levels.
    if (axis->Root && !axis->Root->Leaf) {
        auto walk = [&](auto& self, const std::vector<TOLAPNode*>& list) -> void {
            for (TOLAPNode* n : list) {
                if (n->Level == level) {
                    if (n->Entry) n->Entry->Expanded = expanded;
                } else if (n->Level < level && !n->Leaf) {
                    self(self, n->Children);
                }
            }
        };
        walk(walk, axis->Root->Children);
    }
    UpdateGrid();
}

void TQelKubrix::menu_CollapseAll(int col, int row) { SetLevelExpanded(col, row, false); }
void TQelKubrix::menu_ExpandAll(int col, int row) { SetLevelExpanded(col, row, true); }

void TQelKubrix::SortMenuField(int col, int row, bool descending) {
    TraceScope trace(this, descending ? "TQelKubrix.menu_SortDown" : "TQelKubrix.menu_SortUp");
    TQelOLAPVisibleFields* axis = nullptr;
    int level = 0;
    TQelOLAPField* field = MenuField(col, row, axis, level);
    if (!field) return;
    BusyCursor busy;
    // Ordering by the field's own values ends the axis's ordering by data values.
    (axis == &XAxis ? VDataOrderBy : GDataOrderBy) = Variant();
    field->SetDescSort(descending);
}

void TQelKubrix::menu_SortUp(int col, int row) { SortMenuField(col, row, false); }
void TQelKubrix::menu_SortDown(int col, int row) { SortMenuField(col, row, true); }

void TQelKubrix::ShowTotalsMenuField(int col, int row, bool show) {
    TraceScope trace(this, show ? "TQelKubrix.menu_ShowTotal" : "TQelKubrix.menu_HideTotal");
    TQelOLAPVisibleFields* axis = nullptr;
    int level = 0;
    TQelOLAPField* field = MenuField(col, row, axis, level);
    if (!field) return;
    BusyCursor busy;
    field->SetShowTotals(show);
}

void TQelKubrix::menu_ShowTotal(int col, int row) { ShowTotalsMenuField(col, row, true); }
void TQelKubrix::menu_HideTotal(int col, int row) { ShowTotalsMenuField(col, row, false); }

// Maps a grid row (place 0) or column (place 1) to the node whose sums that line shows. dataIndex
// is written only when the data fields lie on this axis, so calling it for both axes leaves the
// index from the axis that carries them.
const TOLAPNode* TQelKubrix::LineNode(int place, int line, int& dataIndex) const {
    const TKubrixDims d = Dims();
    const TQelOLAPVisibleFields& axis = place == 0 ? XAxis : YAxis;
    const int offset = line - (place == 0 ? d.FixedRows : d.FixedCols);
    if (d.nD > 1 && DataPlace == place) dataIndex = DataFldInd(axis, offset);
    // An empty or rootless axis gives its root, which may be null. A mapped index outside the axis
    // rows, as on a total line, also gives the root.
    if (axis.Count() == 0 || !axis.Root) return axis.Root.get();
    // A collapsed group's line shows the group's sums; a total line the root's.
    const int i = GridRowToIndRow(axis, place, offset);
    if (i < 0 || i >= axis.RowCount()) return axis.Root.get();
    return axis.LastVisibleNode(axis.Rows[static_cast<std::size_t>(i)]);
}

// A vertical sort reorders the X axis by the clicked column's sums; a horizontal sort reorders the
// Y axis by the clicked row's sums. With store set to true, SortByData keeps the order so it can
// be restored.
void TQelKubrix::SortMenuData(int col, int row, bool horizontal, bool descending) {
    TraceScope trace(this, "TQelKubrix.SortMenuData");
    const TQelOLAPVisibleFields& ordered = horizontal ? YAxis : XAxis;
    if (ordered.Count() == 0 || !ordered.Root) return;
    int dataIndex = 0;
    const TOLAPNode* rowNode = LineNode(0, row, dataIndex);
    const TOLAPNode* colNode = LineNode(1, col, dataIndex);
    BusyCursor busy;
    SortByData(horizontal, descending, rowNode, colNode, dataIndex, true);
}

void TQelKubrix::menu_SortUpDataV(int col, int row) { SortMenuData(col, row, false, false); }
void TQelKubrix::menu_SortDownDataV(int col, int row) { SortMenuData(col, row, false, true); }
void TQelKubrix::menu_SortUpDataG(int col, int row) { SortMenuData(col, row, true, false); }
void TQelKubrix::menu_SortDownDataG(int col, int row) { SortMenuData(col, row, true, true); }

// Only the top-left cell reacts, and only while CanEditGrid is set.
void TQelKubrix::CellPressed(int col, int row) {
    if (col == 0 && row == 0 && CanEditGrid) Tell([this](IKubrixListener& l) { l.KubrixEditGrid(*this); });
}

// The hit test rejects out-of-range cells and empty rectangles before querying CellInfo. x and y
// must use the same coordinates as cell, because GetBtnRect derives the button from it.
bool TQelKubrix::OnFilterButton(int col, int row, const TKubrixRect& cell, int x, int y) const {
    const TKubrixDims d = Dims();
    if (col < 0 || row < 0 || col >= d.ColCount || row >= d.RowCount) return false;
    if (cell.Right <= cell.Left || cell.Bottom <= cell.Top) return false;
    const TKubrixCell info = CellInfo(col, row);
    if (!info.FilterButton || info.CaptionPlace < 0) return false;
    return GetBtnRect(cell).Contains(x, y);
}

// Returns true only after the listeners were told; a miss, a non-caption cell or a field without
// OLAPField returns false.
bool TQelKubrix::FilterButtonPressed(int col, int row, const TKubrixRect& cell, int x, int y) {
    if (!OnFilterButton(col, row, cell, x, y)) return false;
    int place = 0, index = 0;
    if (!CaptionFieldAt(col, row, place, index)) return false;
    TQelOLAPField* field = (place == 0 ? XAxis : YAxis).Field(index).OLAPField;
    if (!field) return false;
    TraceScope trace(this, "TQelKubrix.ShowValueFilter");
    Tell([&](IKubrixListener& l) { l.KubrixValueFilter(*this, *field, col, row); });
    return true;
}

// nullopt stands for every record; fixed and out-of-range cells also give nullopt.
std::optional<std::vector<std::int32_t>> TQelKubrix::DrillDownRecords(int col, int row) const {
    const TKubrixDims d = Dims();
    if (col < d.FixedCols || row < d.FixedRows || col >= d.ColCount || row >= d.RowCount) return std::nullopt;
    int dataIndex = 0;
    const TOLAPNode* xNode = LineNode(0, row, dataIndex);
    const TOLAPNode* yNode = LineNode(1, col, dataIndex);
    // Only what the sums add up: a record filtered out by a value, or under a hidden leaf, is in
    // no cell.
    const bool all = DataFields.AllRecordsCounted();
    // The grand total cell with every record counted needs no list.
    if (xNode == XAxis.Root.get() && yNode == YAxis.Root.get() && all) return std::nullopt;
    auto records = [](const TQelOLAPVisibleFields& axis, const TOLAPNode* node) {
        std::vector<std::int32_t> list;
        if (node && node != axis.Root.get()) axis.GetRecsFromRow(node->FirstRow, node->Level, list);
        return list;
    };
    // With both nodes inside their axes, the X node's records are kept in their order if the Y
    // node also has them.
    const bool inX = xNode && xNode != XAxis.Root.get(), inY = yNode && yNode != YAxis.Root.get();
    std::vector<std::int32_t> list;
    if (inX) {
        list = records(XAxis, xNode);
        if (inY) {
            const std::vector<std::int32_t> other = records(YAxis, yNode);
            const std::unordered_set<std::int32_t> keep(other.begin(), other.end());
            std::erase_if(list, [&keep](std::int32_t r) { return !keep.contains(r); });
        }
    } else if (inY) {
        list = records(YAxis, yNode);
    } else {
        // The grand total cell with some records uncounted starts from every record index and then
        // drops the uncounted ones.
        list.reserve(static_cast<std::size_t>(RecordCount()));
        for (std::int32_t r = 0; r < RecordCount(); ++r) list.push_back(r);
    }
    if (!all) std::erase_if(list, [this](std::int32_t r) { return !DataFields.RecordCounted(r); });
    return list;
}

// Row-header cells toggle an X group, column-header cells toggle a Y group and data cells drill
// down; the top-left corner block does nothing. Listeners hear of a drill-down even when records
// is nullopt.
void TQelKubrix::CellDoubleClicked(int col, int row) {
    TraceScope trace(this, "TQelKubrix.CellDoubleClicked");
    const TKubrixDims d = Dims();
    if (col < d.FixedCols && row >= d.FixedRows) {
        RevertExpandedStateX(col, row, true);
    } else if (col >= d.FixedCols && row < d.FixedRows) {
        RevertExpandedStateY(col, row, true);
    } else if (col >= d.FixedCols && row >= d.FixedRows) {
        const std::optional<std::vector<std::int32_t>> records = DrillDownRecords(col, row);
        Tell([&](IKubrixListener& l) { l.KubrixDrillDown(*this, records); });
    }
}

}  // namespace kubrix
