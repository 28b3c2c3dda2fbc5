/*
 * Joins a grid view to a TGridDataSet: it owns the columns, binds each to a field by name, maps
 * shown rows to record indices, caches cell texts per row and turns keys, clicks and wheel turns
 * into moves and edits on the dataset. The dataset reports through GridDataSetChanged, which
 * rebinds, rebuilds the record map or just tells the view; the view answers through
 * IDBGridModelListener for column creation, window size and redrawing. Actions the user starts run
 * inside Guarded, so a std::exception ends as an error box instead of leaving the handler.
 */
#include "dbgrid/DBGridModel.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "support/FormatSettings.h"
#include "support/GridGeometry.h"
#include "support/UiServices.h"
#include "support/ValueCodec.h"

namespace kubrix {

TQelDBGridModel::TQelDBGridModel(IDBGridModelListener& view) : View(view) {}

TQelDBGridModel::~TQelDBGridModel() {
    // Detached so the dataset no longer calls back into this model once it is gone.
    if (Data) Data->SetListener(nullptr);
}

void TQelDBGridModel::Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        // Only std::exception types are caught; the action stops where it threw and the caller
        // carries on.
        UiServices().MessageBox(e.what(), "Kubrix", MB_OK | MB_ICONERROR);
    }
}

// ----------------------------------------------------------------------------------------------------
// Data

void TQelDBGridModel::SetDataSet(TGridDataSet* data) {
    if (Data) Data->SetListener(nullptr);
    Data = data;
    if (Data) Data->SetListener(this);
}

void TQelDBGridModel::GridDataSetChanged(TGridDataSetChange change) {
    switch (change) {
    case TGridDataSetChange::Active:
        Rebind();
        break;
    case TGridDataSetChange::Contents:
        // Record contents changed, so float totals and the shown-record map are rebuilt before the
        // view redraws the rows.
        FloatTotalsValid = false;
        RebuildVisibleMap();
        View.RecordsChanged();
        break;
    case TGridDataSetChange::Scrolled:
        View.ActiveMoved();
        break;
    case TGridDataSetChange::Record:
        FloatTotalsValid = false;
        View.ValuesChanged();
        break;
    // Only the edit buffer changed, so stored totals stay valid.
    case TGridDataSetChange::Editing:
        View.ValuesChanged();
        break;
    }
}

void TQelDBGridModel::Rebind() {
    const bool active = Active();
    // Default columns are rebuilt from the fields on opening only while Defaults is on; AddColumn
    // and ClearColumns turn it off, so columns set up by hand survive a reopen.
    if (active && Defaults) BuildDefaultColumns();
    BindFields();
    // A new binding scrolls back to the first record.
    Top = 0;
    RebuildVisibleMap();
    View.Rebound(active);
}

void TQelDBGridModel::BuildDefaultColumns() {
    // The view is told before the columns are destroyed so it can let go of them.
    View.ColumnsDropping();
    Columns.clear();
    for (int i = 0; i < Data->FieldCount(); ++i) {
        const TGridFieldInfo field = Data->Field(i);
        if (!field.Visible) continue;
        std::unique_ptr<TDBGridColumn> c = View.CreateColumn(*this);
        // Set directly, with no Bind or ColumnsChanged per column; Rebind binds them all right
        // after.
        c->FieldNameText = field.Name;
        c->WidthPx = View.DefaultColumnWidth(field);
        Columns.push_back(std::move(c));
    }
    FixedColsValue = std::clamp(FixedColsValue, 0, ColumnCount());
    SelectedCol = 0;
}

void TQelDBGridModel::Bind(TDBGridColumn& c) const {
    // -1 while the dataset is closed, otherwise what FindField gives for the name; the type is
    // read only for a found field.
    c.FieldNo = Active() ? Data->FindField(c.FieldNameText) : -1;
    c.BoundType = c.FieldNo < 0 ? ftUnknown : Data->Field(c.FieldNo).DataType;
}

void TQelDBGridModel::BindFields() {
    for (auto& c : Columns) Bind(*c);
    TextCache.clear();
}

// ----------------------------------------------------------------------------------------------------
// Columns

TDBGridColumn& TQelDBGridModel::AddColumn(const std::string& fieldName) {
    Defaults = false;
    Columns.push_back(View.CreateColumn(*this));
    TDBGridColumn& c = *Columns.back();
    c.SetFieldName(fieldName);
    return c;
}

void TQelDBGridModel::ClearColumns() {
    View.ColumnsDropping();
    Defaults = false;
    Columns.clear();
    FixedColsValue = 0;
    SelectedCol = 0;
    ColumnsChanged();
}

void TQelDBGridModel::ColumnsChanged() {
    // While RestoreLayout runs, its many moves send no notices.
    if (Restoring) return;
    TextCache.clear();
    View.ColumnsChanged();
}

int TQelDBGridModel::ColumnByField(int field) const {
    for (int i = 0; i < ColumnCount(); ++i)
        if (field >= 0 && Columns[static_cast<std::size_t>(i)]->FieldNo == field) return i;
    return -1;
}

// A stored selection past the current columns is clamped: 7 with 3 columns gives 2; no columns
// gives -1.
int TQelDBGridModel::SelectedIndex() const { return Columns.empty() ? -1 : std::clamp(SelectedCol, 0, ColumnCount() - 1); }

void TQelDBGridModel::SelectColumn(int index) {
    if (index < 0 || index >= ColumnCount()) return;
    SelectedCol = index;
    View.ColumnSelected(index);
}

int TQelDBGridModel::SelectedField() const {
    const int i = SelectedIndex();
    return i < 0 ? -1 : Columns[static_cast<std::size_t>(i)]->FieldNo;
}

void TQelDBGridModel::SetFixedCols(int value) {
    FixedColsValue = std::clamp(value, 0, ColumnCount());
    ColumnsChanged();
}

void TQelDBGridModel::ColumnSized(int column, int width) {
    TDBGridColumn& c = Column(column);
    // A width from the view's own resizing: not clamped and no ColumnsChanged, only
    // ColumnWidthSet.
    c.WidthPx = width;
    View.ColumnWidthSet(c);
}

std::vector<int> TQelDBGridModel::ColumnsOfGroup(const TColumnGroup& group) const {
    const std::string path = TColumnGroups::PathOf(group);
    std::vector<int> list;
    for (int i = 0; i < ColumnCount(); ++i)
        if (TColumnGroups::PathOf(Columns[static_cast<std::size_t>(i)]->Group) == path) list.push_back(i);
    return list;
}

// ----------------------------------------------------------------------------------------------------
// Records and rows

int TQelDBGridModel::ShownRecordCount() const {
    if (!Active()) return 0;
    return MapIdentity ? Data->RecordCount() : static_cast<int>(VisibleMap.size());
}

int TQelDBGridModel::RecordAtPos(int pos) const {
    if (pos < 0 || pos >= ShownRecordCount()) return -1;
    return MapIdentity ? pos : VisibleMap[static_cast<std::size_t>(pos)];
}

int TQelDBGridModel::ActivePos() const {
    if (!HasRecords()) return -1;
    const int index = Data->ActiveRecord();
    if (index < 0 || index >= Data->RecordCount()) return -1;
    if (MapIdentity) return index;
    auto it = std::lower_bound(VisibleMap.begin(), VisibleMap.end(), index);
    // VisibleMap is filled in increasing record order, so it can be binary searched; a record that
    // is not shown gives -1.
    return it != VisibleMap.end() && *it == index ? static_cast<int>(it - VisibleMap.begin()) : -1;
}

void TQelDBGridModel::RebuildVisibleMap() {
    VisibleMap.clear();
    MapIdentity = true;
    TextCache.clear();
    FloatTotalsValid = false;
    if (!Active()) return;
    // Without a filter or a tree every record in the list is shown: nothing to walk, so a big
    // dataset opens in the time of the rows in view.
    if (Data->AllRecordsShown()) return;
    MapIdentity = false;
    const int n = Data->RecordCount();
    for (int i = 0; i < n; ++i)
        if (Data->RecordShown(i)) VisibleMap.push_back(i);
}

int TQelDBGridModel::LayoutRows() {
    const int count = ShownRecordCount();
    const int window = View.WindowRows();
    // Example: 10 records, 4 window rows, Top 8: Top is clamped to 6 so the last window is full,
    // and Rows becomes 1 + 4 = 5, row 0 being the title row.
    Top = std::clamp(Top, 0, std::max(0, count - window));
    Rows = 1 + std::clamp(count - Top, 0, window);
    TextCache.assign(static_cast<std::size_t>(Rows), std::nullopt);
    return Rows;
}

void TQelDBGridModel::FollowActive() {
    const int window = View.WindowRows();
    const int pos = ActivePos();
    if (pos < 0) return;
    if (pos < Top) Top = pos;
    // Scrolls only as far as needed: with a window of 4 and Top 0, active position 6 gives Top 3.
    if (pos >= Top + window) Top = pos - window + 1;
}

void TQelDBGridModel::FollowWindow() {
    // The window moves; the current record stays inside it, as in any data grid.
    const int window = View.WindowRows();
    const int pos = ActivePos();
    Guarded([&] {
        // MoveRecord tells the view itself when the record moves; otherwise the view is told here
        // so it redraws the scrolled window.
        if (pos >= 0 && pos < Top) MoveRecord(Top);
        else if (pos >= Top + window) MoveRecord(Top + window - 1);
        else View.ActiveMoved();
    });
}

int TQelDBGridModel::ActiveRow() const {
    const int pos = ActivePos();
    // Row 0, the title row, stands for no active record or one not shown; position 6 at Top 3 is
    // row 4.
    return pos >= 0 ? pos - Top + 1 : 0;
}

void TQelDBGridModel::MoveRecord(int pos) {
    if (!Active()) return;
    const int index = RecordAtPos(pos);
    // Only a real move calls BeforeMove and MoveTo; ActiveMoved is sent either way.
    if (index >= 0 && index != Data->ActiveRecord()) {
        View.BeforeMove();
        Data->MoveTo(index);
    }
    View.ActiveMoved();
}

// Clamped to the shown records, so moving past either end stays on the first or last one.
void TQelDBGridModel::MoveToPos(int pos) { MoveRecord(std::clamp(pos, 0, std::max(0, ShownRecordCount() - 1))); }

// ----------------------------------------------------------------------------------------------------
// Texts

const std::vector<std::string>& TQelDBGridModel::RowTexts(int row) const {
    static const std::vector<std::string> none;
    // Row 0 and rows outside the layout share one empty vector.
    if (row < 1 || row >= Rows) return none;
    // Rows may have changed since the cache was last sized.
    if (TextCache.size() != static_cast<std::size_t>(Rows)) TextCache.assign(static_cast<std::size_t>(Rows), std::nullopt);
    auto& slot = TextCache[static_cast<std::size_t>(row)];
    if (slot) return *slot;
    const int index = RecordAtRow(row);
    std::vector<int> fields;
    fields.reserve(Columns.size());
    for (const auto& c : Columns) fields.push_back(c->FieldNo);
    if (!Active() || index < 0) {
        // A closed dataset or a row without a record gives one empty text per column.
        slot.emplace(fields.size());
    } else if (index == Data->ActiveRecord() && Data->Editing()) {
        // The record being edited shows its buffer, not the stored record.
        std::vector<std::string> texts(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i] >= 0) texts[i] = Data->CurrentDisplayText(fields[i]);
        slot = std::move(texts);
    } else {
        // Other rows ask the dataset for every column's text in one call.
        slot = Data->DisplayTexts(index, fields);
    }
    return *slot;
}

void TQelDBGridModel::ForgetTexts() const { TextCache.assign(static_cast<std::size_t>(Rows), std::nullopt); }

std::string TQelDBGridModel::CellText(int column, int row) const {
    if (column < 0 || column >= ColumnCount()) return {};
    // The cache is cleared first, so each call reads the row afresh.
    ForgetTexts();
    const auto& texts = RowTexts(row);
    return static_cast<std::size_t>(column) < texts.size() ? texts[static_cast<std::size_t>(column)] : std::string();
}

bool TQelDBGridModel::CellBool(int column, int record, bool& value) const {
    const int f = Column(column).FieldNo;
    if (!Active() || f < 0 || record < 0) return false;
    const Variant v = record == Data->ActiveRecord() && Data->Editing() ? Data->CurrentValue(f) : Data->Value(record, f);
    try {
        // Empty, null and a value with no boolean form all read as false; true is returned because
        // the column is bound and the record exists.
        value = !v.IsEmptyOrNull() && v.ToBool();
    } catch (const std::exception&) {
        value = false;
    }
    return true;
}

std::string TQelDBGridModel::CurrentText(int column) const {
    const int f = Column(column).FieldNo;
    return f < 0 || !HasRecords() ? std::string() : Data->CurrentText(f);
}

bool TQelDBGridModel::ShowsTotal(int column) const {
    const int f = Column(column).FieldNo;
    return f >= 0 && Active() && Data->HasTotalSwitch(f) && Data->TotalSwitch(f);
}

std::optional<std::string> TQelDBGridModel::TotalText(int column, const std::string& bandFormat) const {
    if (column < 0 || column >= ColumnCount() || !ShowsTotal(column)) return std::nullopt;
    const TDBGridColumn& c = Column(column);
    Variant v;
    if (c.BoundType == ftFloat) {
        // Float totals are kept per field until the next contents or record change; the first
        // request after that empties the list.
        if (!FloatTotalsValid) {
            FloatTotals.clear();
            FloatTotalsValid = true;
        }
        auto it = std::find_if(FloatTotals.begin(), FloatTotals.end(), [&](const auto& p) { return p.first == c.FieldNo; });
        if (it == FloatTotals.end()) it = FloatTotals.insert(FloatTotals.end(), {c.FieldNo, Data->Total(c.FieldNo)});
        v = it->second;
    } else {
        v = Data->Total(c.FieldNo);
    }
    if (v.IsEmptyOrNull()) return std::nullopt;
    // The band's format, else the field's own, applied to the total as an amount.
    const std::string format = !bandFormat.empty() ? bandFormat : Data->Field(c.FieldNo).DisplayFormat;
    if (!format.empty()) {
        try {
            // With a format, the total is written as an amount; a value ToCurrency cannot take
            // falls through to the plain text below.
            return FormatCurrency(format, v.ToCurrency().Scaled);
        } catch (const std::exception&) {
            // beyond an amount: written as plain text below
        }
    }
    try {
        // With no format at all, float and BCD totals use the general float form and other types
        // their ANSI text.
        if (format.empty() && (c.BoundType == ftFloat || c.BoundType == ftBCD)) return FormatFloatGeneral(v.ToDouble());
        return v.ToAnsi();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ----------------------------------------------------------------------------------------------------
// Editing

bool TQelDBGridModel::CanEdit(int column) const {
    const TDBGridColumn& c = Column(column);
    // Boolean columns are toggled, never edited in place.
    return c.FieldNo >= 0 && c.BoundType != ftBoolean && !c.ReadOnly && Data->CanModify(c.FieldNo);
}

bool TQelDBGridModel::NothingToEdit() const { return Active() && (Data->IsEmpty() || ShownRecordCount() == 0); }

std::string TQelDBGridModel::TypedText(int column, std::string text) const {
    if (Column(column).FieldType() == ftBCD) {
        const char sep = FormatSettings::Current().DecimalSeparator;
        // Both ',' and '.' become the current decimal separator: with ',' as separator, "1.5"
        // becomes "1,5".
        std::replace(text.begin(), text.end(), ',', sep);
        std::replace(text.begin(), text.end(), '.', sep);
    }
    return text;
}

bool TQelDBGridModel::WriteText(int column, const std::string& text) {
    const int f = Column(column).FieldNo;
    if (f < 0) return false;
    bool written = false;
    Guarded([&] {
        Data->SetCurrentText(f, text);
        written = true;
    });
    // Sent even when writing threw, so the view shows what the dataset really holds.
    View.ValuesChanged();
    return written;
}

void TQelDBGridModel::RevertBooleanValue() {
    if (!HasRecords()) return;
    const int f = SelectedField();
    if (f < 0 || Column(SelectedIndex()).BoundType != ftBoolean || !Data->CanModify(f)) return;
    Data->ToggleCurrentBoolean(f);
    View.ValuesChanged();
}

// ----------------------------------------------------------------------------------------------------
// Input

bool TQelDBGridModel::KeyPressed(TDBGridKey key, bool editorOpen) {
    const int pos = ActivePos();
    const int window = View.WindowRows();
    // MoveToPos clamps, so Up on the first record stays put, and with no active position (-1) Down
    // goes to the first record.
    auto move = [&](int target) { Guarded([&] { MoveToPos(target); }); };
    switch (key) {
    case TDBGridKey::Search:
        View.SearchAsked();
        return true;
    case TDBGridKey::Delete:
        Guarded([&] { View.DeleteAsked(); });
        return true;
    case TDBGridKey::Toggle: {
        // Not handled while the editor is open, so the key reaches the editor.
        if (editorOpen) return false;
        const int column = SelectedIndex();
        if (column >= 0 && !Column(column).ReadOnly) Guarded([&] { RevertBooleanValue(); });
        return true;
    }
    case TDBGridKey::Down:
        move(pos + 1);
        return true;
    case TDBGridKey::Up:
        move(pos - 1);
        return true;
    case TDBGridKey::PageDown:
        move(pos + window);
        return true;
    case TDBGridKey::PageUp:
        move(pos - window);
        return true;
    case TDBGridKey::First:
        move(0);
        return true;
    case TDBGridKey::Last:
        move(ShownRecordCount() - 1);
        return true;
    case TDBGridKey::Cancel:
        if (editorOpen || !Editing()) return false;
        Guarded([&] { Data->Cancel(); });
        View.ValuesChanged();
        return true;
    }
    return false;
}

void TQelDBGridModel::CurrentCellMoved(int column, int row) {
    if (column >= 0) SelectedCol = column;
    // Row 1 is the first record row, so it maps to position Top.
    if (row >= 1) Guarded([&] { MoveRecord(Top + row - 1); });
}

void TQelDBGridModel::CellPressed(int column) {
    if (!Column(column).ReadOnly) Guarded([&] { RevertBooleanValue(); });
}

bool TQelDBGridModel::Wheel(bool down) {
    if (!Active()) return false;
    const int pos = ActivePos();
    Guarded([&] { MoveToPos(down ? pos + 1 : pos - 1); });
    return true;
}

// ----------------------------------------------------------------------------------------------------
// Search

bool TQelDBGridModel::Search(const std::function<bool(const std::string&)>& matches, bool byRows) {
    if (!Active()) return false;
    std::vector<int> fields;
    for (const auto& c : Columns) {
        // Only shown columns bound to data or lookup fields are searched, in column order.
        if (!c->IsVisible || c->FieldNo < 0) continue;
        const TFieldKind kind = Data->Field(c->FieldNo).FieldKind;
        if (kind == fkData || kind == fkLookup) fields.push_back(c->FieldNo);
    }
    // 64-bit counts keep n * f from overflowing int on a large dataset.
    const std::int64_t n = Data->RecordCount();
    const std::int64_t f = static_cast<std::int64_t>(fields.size());
    if (n == 0 || f == 0) return false;
    std::int64_t c0 = 0;
    for (std::int64_t i = 0; i < f; ++i)
        if (fields[static_cast<std::size_t>(i)] == SelectedField()) c0 = i;
    std::int64_t r0 = Data->IsEmpty() ? 0 : Data->ActiveRecord();
    if (r0 < 0 || r0 >= n) r0 = 0;
    // Cells are numbered so that every cell but the current one is visited once, wrapping.
    const std::int64_t start = byRows ? r0 * f + c0 : n * c0 + r0;
    for (std::int64_t k = 1; k < n * f; ++k) {
        const std::int64_t s = start + k;
        const int index = static_cast<int>(byRows ? (s / f) % n : s % n);
        const int field = fields[static_cast<std::size_t>(byRows ? s % f : (s / n) % f)];
        // Records not shown are stepped over but still take their place in the numbering.
        if (!Data->RecordShown(index)) continue;
        const Variant value = Data->Value(index, field);
        std::string text;
        try {
            if (!value.IsEmptyOrNull()) text = value.ToAnsi();
        } catch (const std::exception&) {
            continue;  // a value without a text form (an array, a blob) matches nothing
        }
        if (!matches(text)) continue;
        // A match selects the first column showing that field and makes its record active.
        SelectColumn(ColumnByField(field));
        if (index != Data->ActiveRecord()) Data->MoveTo(index);
        return true;
    }
    return false;
}

// ----------------------------------------------------------------------------------------------------
// Layout

TSavedColumnsLayout TQelDBGridModel::SaveLayout() const {
    TSavedColumnsLayout layout;
    for (int i = 0; i < ColumnCount(); ++i) {
        const TDBGridColumn& c = *Columns[static_cast<std::size_t>(i)];
        TSavedColumn s;
        s.FieldName = c.FieldNameText;
        s.Width = c.WidthPx;
        s.Index = i;
        s.Visible = c.IsVisible;
        s.Totals = ShowsTotal(i);
        s.FilterValue = c.FilterValue;
        layout.Columns.push_back(std::move(s));
    }
    layout.FixedCols = FixedColsValue;
    return layout;
}

std::optional<bool> TQelDBGridModel::RestoreLayout(const TSavedColumnsLayout& layout) {
    Restoring = true;
    bool sawTotals = false, anyTotals = false;
    for (const TSavedColumn& s : layout.Columns) {
        TDBGridColumn* c = nullptr;
        for (auto& candidate : Columns)
            if (candidate->FieldNameText == s.FieldName) {
                c = candidate.get();
                break;
            }
        if (!c) continue;
        c->WidthPx = std::clamp(s.Width, 0, TGridAxis::MaxSize);
        c->SetIndex(std::clamp(s.Index, 0, ColumnCount() - 1));
        // A saved visible flag shows the column only if it is offered in the editor; an entry
        // without the flag keeps the column's visibility.
        if (s.Visible) c->IsVisible = c->EnabledForEditor && *s.Visible;
        if (s.Totals && c->FieldNo >= 0 && Data->HasTotalSwitch(c->FieldNo)) {
            Data->SetTotalSwitch(c->FieldNo, *s.Totals);
            sawTotals = true;
            anyTotals = anyTotals || *s.Totals;
        }
        if (s.FilterValue) c->FilterValue = *s.FilterValue;
    }
    if (layout.FixedCols) FixedColsValue = std::clamp(*layout.FixedCols, 0, ColumnCount());
    Restoring = false;
    // nullopt when no totals switch was restored, else whether any of them was switched on.
    return sawTotals ? std::optional<bool>(anyTotals) : std::nullopt;
}

}  // namespace kubrix
