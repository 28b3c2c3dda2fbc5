/*
 * Adapts an in-memory client dataset, reached through a data source, to the grid data set
 * interface. Every query first resolves the dataset through the private data link. A missing
 * dataset, or one of another kind, reads as inactive, empty and without fields. The nested link
 * turns each data-link event into one Notify call, so the listener hears activation, layout,
 * content, scroll, record and editing changes in the order the source sends them. Field indexes
 * are positions in the dataset's field list, and record indexes count from 0 until MoveTo turns
 * them into the dataset's RecNo. The free functions at the end read and set a field's totals
 * switch.
 */
#include "dataset/ClientGridDataSet.h"

#include <algorithm>

#include "dataset/DataSource.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"

namespace kubrix {

// Forwards each event of the watched source to the owner's Notify; a layout change is reported as
// Active, the same change an activation sends, so the listener handles both alike.
class TClientGridDataSet::TLink : public TDataLink {
public:
    explicit TLink(TClientGridDataSet& owner) : owner_(owner) {}

protected:
    void ActiveChanged() override { owner_.Notify(TGridDataSetChange::Active); }
    void LayoutChanged() override { owner_.Notify(TGridDataSetChange::Active); }
    void DataSetChanged() override { owner_.Notify(TGridDataSetChange::Contents); }
    void DataSetScrolled(int) override { owner_.Notify(TGridDataSetChange::Scrolled); }
    void RecordChanged(TField*) override { owner_.Notify(TGridDataSetChange::Record); }
    void EditingChanged() override { owner_.Notify(TGridDataSetChange::Editing); }

private:
    TClientGridDataSet& owner_;
};

// The link keeps a reference back to this object, so the destructor must detach it from its source
// before the object goes.
TClientGridDataSet::TClientGridDataSet() : link_(std::make_unique<TLink>(*this)) {}

// Leaves the source first, so that the listener hears nothing of a half-destroyed object.
TClientGridDataSet::~TClientGridDataSet() {
    SetListener(nullptr);
    link_->SetDataSource(nullptr);
}

TDataSource* TClientGridDataSet::DataSource() const { return link_->DataSource(); }

void TClientGridDataSet::SetDataSource(TDataSource* source) { link_->SetDataSource(source); }

TQelODBCClient* TClientGridDataSet::Client() const { return dynamic_cast<TQelODBCClient*>(link_->DataSet()); }

int TClientGridDataSet::IndexOf(const TField* field) const {
    const TQelODBCClient* ds = Client();
    if (!ds || !field) return -1;
    const auto& fields = ds->Fields();
    // Matches by pointer identity, so an equally named field object of another dataset still gives
    // -1.
    const auto it = std::find(fields.begin(), fields.end(), field);
    return it == fields.end() ? -1 : static_cast<int>(it - fields.begin());
}

TField* TClientGridDataSet::FieldAt(int field) const {
    // With no client FieldCount is 0, so every index raises here; the unchecked Client()
    // dereference below relies on that.
    if (field < 0 || field >= FieldCount()) ListIndexError(field);
    return Client()->Fields()[static_cast<std::size_t>(field)];
}

bool TClientGridDataSet::Active() const {
    const TQelODBCClient* ds = Client();
    return ds && ds->Active();
}

bool TClientGridDataSet::IsEmpty() const {
    const TQelODBCClient* ds = Client();
    return ds && ds->IsEmpty();
}

bool TClientGridDataSet::Editing() const {
    const TQelODBCClient* ds = Client();
    // Only edit and insert count as editing; the SetKey state does not, although
    // ToggleCurrentBoolean accepts it.
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

int TClientGridDataSet::FieldCount() const {
    const TQelODBCClient* ds = Client();
    return ds ? static_cast<int>(ds->Fields().size()) : 0;
}

TGridFieldInfo TClientGridDataSet::Field(int field) const {
    const TField* f = FieldAt(field);
    TGridFieldInfo info;
    info.Name = f->FieldName();
    info.DisplayLabel = f->DisplayLabel();
    info.DataType = f->DataType();
    info.DisplayWidth = f->DisplayWidth();
    info.Visible = f->Visible();
    info.FieldKind = f->FieldKind();
    info.DisplayFormat = f->DisplayFormat();
    return info;
}

int TClientGridDataSet::FindField(const std::string& name) const {
    const TQelODBCClient* ds = Client();
    // The dataset's FindField yields a field pointer, which IndexOf turns into a list position; an
    // unknown name gives -1.
    return ds ? IndexOf(ds->FindField(name)) : -1;
}

bool TClientGridDataSet::CanModify(int field) const { return FieldAt(field)->CanModify(); }

// RealRecordCount is read only on an active dataset; a closed or absent one has 0 rows.
int TClientGridDataSet::RecordCount() const { return Active() ? Client()->RealRecordCount() : 0; }

bool TClientGridDataSet::AllRecordsShown() const {
    const TQelODBCClient* ds = Client();
    // With no client there is nothing to hide, so the answer is true; otherwise a set filter or an
    // attached visibility tree means some records may be hidden.
    return !ds || (!ds->Filtered() && !ds->Visibility().TreeAttached());
}

bool TClientGridDataSet::RecordShown(int record) const { return Client() && Client()->IsRecordVisible(record); }

int TClientGridDataSet::ActiveRecord() const {
    const TQelODBCClient* ds = Client();
    return ds ? ds->GetActiveRecordIndex() : -1;
}

void TClientGridDataSet::MoveTo(int record) {
    // Grid records count from 0 and SetRecNo from 1, so record 0 moves to RecNo 1.
    if (TQelODBCClient* ds = Client()) ds->SetRecNo(record + 1);
}

std::vector<std::string> TClientGridDataSet::DisplayTexts(int record, const std::vector<int>& fields) {
    TQelODBCClient* ds = Client();
    // Still one empty string per requested field, so callers can index the result by position.
    if (!ds) return std::vector<std::string>(fields.size());
    std::vector<TField*> list;
    list.reserve(fields.size());
    const int count = FieldCount();
    // Out-of-range indexes become nullptr entries instead of raising, keeping the list aligned
    // with fields.
    for (int i : fields) list.push_back(i >= 0 && i < count ? ds->Fields()[static_cast<std::size_t>(i)] : nullptr);
    return ds->RecordDisplayTexts(record, list);
}

Variant TClientGridDataSet::Value(int record, int field) {
    Variant v;
    // Reads the given record's buffer, not the current record; with no client FieldAt raises
    // before the buffer is touched.
    Client()->GetFieldValueFromBuffer(FieldAt(field), record, v, "new");
    return v;
}

std::string TClientGridDataSet::CurrentDisplayText(int field) { return FieldAt(field)->DisplayText(); }

Variant TClientGridDataSet::CurrentValue(int field) { return FieldAt(field)->AsVariant(); }

std::string TClientGridDataSet::CurrentText(int field) { return FieldAt(field)->Text(); }

void TClientGridDataSet::SetCurrentText(int field, const std::string& text) {
    TField* f = FieldAt(field);
    // Switches to edit mode unless already editing or inserting, so SetEditText acts on an
    // editable record.
    if (!Editing()) Client()->Edit();
    f->SetEditText(text);
}

void TClientGridDataSet::ToggleCurrentBoolean(int field) {
    TField* f = FieldAt(field);
    const TDataSetState s = Client()->State();
    // Unlike SetCurrentText, the SetKey state counts as writable here, so Edit is not called then.
    if (s != dsEdit && s != dsInsert && s != dsSetKey) Client()->Edit();
    f->SetAsBoolean(!f->AsBoolean());
}

void TClientGridDataSet::Cancel() {
    if (TQelODBCClient* ds = Client()) ds->Cancel();
}

bool TClientGridDataSet::HasTotalSwitch(int field) const { return kubrix::HasTotalSwitch(FieldAt(field)); }

bool TClientGridDataSet::TotalSwitch(int field) const { return kubrix::TotalSwitch(FieldAt(field)); }

void TClientGridDataSet::SetTotalSwitch(int field, bool value) { kubrix::SetTotalSwitch(FieldAt(field), value); }

Variant TClientGridDataSet::Total(int field) {
    TQelODBCClient* ds = Client();
    const TField* f = FieldAt(field);
    Variant v;
    // Only types whose FieldTraits total kind is Summed are added up here; any other kind takes
    // the dataset's own GetTotal.
    if (FieldTraits(f->DataType()).Total != TTotalKind::Summed) {
        ds->GetTotal(f, v);
        return v;
    }
    double sum = 0;
    // With cttAll every record counts, otherwise only visible ones. Example: visible values 2,
    // null and 3.5 sum to 5.5, a null or empty value adding nothing.
    const bool all = ds->CalcTotalsType() == cttAll;
    for (int i = 0; i < ds->RealRecordCount(); ++i) {
        if (!all && !ds->IsRecordVisible(i)) continue;
        // Reset before each read so a value left from the previous record never carries over.
        v = Variant::Null();
        ds->GetFieldValueFromBuffer(f, i, v);
        if (!v.IsEmptyOrNull()) sum += v.ToDouble();
    }
    return Variant::FromDouble(sum);
}

bool HasTotalSwitch(const TField* f) { return TotalField(f) != nullptr; }

bool TotalSwitch(const TField* f) {
    const IODBCTotalField* total = TotalField(f);
    return total && total->calc_total();
}

void SetTotalSwitch(TField* f, bool value) {
    IODBCTotalField* total = TotalField(f);
    if (!total) return;
    total->Setcalc_total(value);
    // Totals are recomputed only for a field of an open client dataset; otherwise only the switch
    // is stored.
    if (auto* ds = dynamic_cast<TQelODBCClient*>(f->DataSet()); ds && ds->Active()) ds->CalcTotals();
}

}  // namespace kubrix
