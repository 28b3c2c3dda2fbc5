/*
 * Implements a grid column's setters against its owning model: each change to the column list or
 * to a column's shown state ends in the model's ColumnsChanged, and a name change rebinds the
 * field at once. Position and frozen state are not stored on the column but worked out from its
 * place in the model's list and the model's FixedCols.
 */
#include "dbgrid/DBGridColumn.h"

#include <algorithm>

#include "dbgrid/DBGridModel.h"
#include "support/GridGeometry.h"

namespace kubrix {

TDBGridColumn::TDBGridColumn(TQelDBGridModel& model) : Owner(model) {}

int TDBGridColumn::Index() const {
    for (int i = 0; i < Owner.ColumnCount(); ++i)
        if (&Owner.Column(i) == this) return i;
    return -1;
}

void TDBGridColumn::SetIndex(int index) {
    const int from = Index();
    // Example: with 5 columns, SetIndex(9) moves to 4 and SetIndex(-2) to 0.
    const int to = std::clamp(index, 0, Owner.ColumnCount() - 1);
    if (from < 0 || from == to) return;
    auto& list = Owner.Columns;
    std::unique_ptr<TDBGridColumn> self = std::move(list[static_cast<std::size_t>(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(self));
    Owner.ColumnsChanged();
}

void TDBGridColumn::SetFieldName(const std::string& name) {
    FieldNameText = name;
    Owner.Bind(*this);
    Owner.ColumnsChanged();
}

std::string TDBGridColumn::Title() const {
    if (TitleValue) return *TitleValue;
    if (FieldNo >= 0 && Owner.Active() && FieldNo < Owner.DataSet()->FieldCount()) return Owner.DataSet()->Field(FieldNo).DisplayLabel;
    return FieldNameText;
}

void TDBGridColumn::SetWidth(int width) {
    WidthPx = std::clamp(width, 0, TGridAxis::MaxSize);
    Owner.ColumnsChanged();
    Owner.View.ColumnWidthSet(*this);
}

void TDBGridColumn::SetVisible(bool value) {
    if (IsVisible == value) return;
    IsVisible = value;
    Owner.ColumnsChanged();
}

void TDBGridColumn::SetFiltered(bool value) {
    IsFiltered = value;
    if (value) IsVisible = true;
    Owner.ColumnsChanged();
}

bool TDBGridColumn::Fixed() const { return Index() < Owner.FixedCols(); }

void TDBGridColumn::SetFixed(bool value) {
    if (value == Fixed()) return;
    if (value) {
        if (Owner.FixedCols() >= Owner.ColumnCount() - 1) return;
        Owner.SetFixedCols(Owner.FixedCols() + 1);
        // Example: with FixedCols 2 of 5 columns, FixedCols becomes 3 and the column moves to
        // index 2, the last frozen place; the guard keeps at least one column unfrozen.
        SetIndex(Owner.FixedCols() - 1);
    } else {
        // Moving to the last frozen place before lowering the count leaves the column first among
        // the unfrozen: FixedCols 3 with the column at 0 ends with it at 2 and FixedCols 2.
        SetIndex(Owner.FixedCols() - 1);
        Owner.SetFixedCols(Owner.FixedCols() - 1);
    }
}

void TDBGridColumn::Assign(const TDBGridColumn& o) {
    ReadOnly = o.ReadOnly;
    EnabledForEditor = o.EnabledForEditor;
    LocalFilter = o.LocalFilter;
    KeyField = o.KeyField;
    Group = o.Group;
    Guid = o.Guid;
    IsFiltered = o.IsFiltered;
    FilterText = o.FilterText;
    FilterValue = o.FilterValue;
    TitleValue = o.TitleValue;
    WidthPx = o.WidthPx;
    IsVisible = o.IsVisible;
    SetFieldName(o.FieldNameText);
}

}  // namespace kubrix
