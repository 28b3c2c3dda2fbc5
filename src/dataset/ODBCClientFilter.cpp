// Record visibility of the in-memory dataset: the filter expression and OnFilterRecord, record
// subsets, and Locate (by halves while the records stand ordered by the key fields).
#include <algorithm>

#include "dataset/Collation.h"
#include "dataset/FieldCompare.h"
#include "dataset/ODBCClientTree2.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"
#include "support/Text.h"
#include "support/ValueCodec.h"
#include "support/VariantOps.h"

namespace kubrix {

namespace {

const std::string kNewVersion = "new";
const std::string kOldVersion = "old";

// Puts RecordPos back however the scope ends.
class RecordPosScope {
public:
    explicit RecordPosScope(int& pos) : pos_(pos), saved_(pos) {}
    ~RecordPosScope() { pos_ = saved_; }
    RecordPosScope(const RecordPosScope&) = delete;
    RecordPosScope& operator=(const RecordPosScope&) = delete;

private:
    int& pos_;
    int saved_;
};

class ControlsOffScope {
public:
    explicit ControlsOffScope(TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
    ~ControlsOffScope() { ds_.EnableControls(); }
    ControlsOffScope(const ControlsOffScope&) = delete;
    ControlsOffScope& operator=(const ControlsOffScope&) = delete;

private:
    TDataSet& ds_;
};

}  // namespace

// ---------------------------------------------------------------- the filter language's reads

const void* TQelODBCClient::ExprFindField(std::string_view name) const {
    TField* field = FindField(std::string(name));
    return field ? visibility_.FilterField(field) : nullptr;
}

void TQelODBCClient::ExprGetFieldValue(const void* field, bool old, Variant& value) {
    const auto& f = *static_cast<const TFilterField*>(field);
    if (f.Direct && RecordPos >= 0 && RecordPos < RealRecordCount()) {
        TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(RecordPos)];
        LoadRecord(rec);
        const std::uint8_t* area = old && rec->OldData() ? rec->OldData() : rec->Data;
        const std::int32_t ofs = f.Odbc->GetDataOfs();
        if (!area || ofs < 0 || TValueCodec::IsNull(area + ofs)) {
            value = Variant::Null();
        } else if (f.Codec.Type() == ftString) {
            // The buffer of the last text read is reused.
            value.AssignAnsi(f.Codec.Text(area + ofs));
        } else {
            value = f.Codec.Decode(area + ofs);
        }
        return;
    }
    GetFilterFieldValue(f.Field, old ? kOldVersion : kNewVersion, value);
}

void TQelODBCClient::GetFilterFieldValue(const TField* field, const std::string& version, Variant& value) {
    GetFieldValueFromBuffer(field, RecordPos, value, version);
}

// ---------------------------------------------------------------- applying the filter

void TQelODBCClient::FilterRecord(int index) {
    TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(index)];  // callers check the index
    // The record is the cursor's for the evaluation and the handler, so that both read it.
    RecordPosScope pos(RecordPos);
    RecordPos = index;
    const Variant& result = visibility_.Evaluate();
    // Null (an unknown outcome) does not let the record through.
    bool hide = result.IsEmptyOrNull() || !result.ToBool();
    if (OnFilterRecord()) OnFilterRecord()(*this, hide);
    rec->FilteredOut = hide;
}

void TQelODBCClient::ApplyFilterToRecord(int index, const std::string& text) {
    if (text.empty()) {
        GetMemoryRecord(index)->FilteredOut = false;
        return;
    }
    TQelExpration& expression = visibility_.Expression();
    if (!expression.Compiled() || expression.Code() != Trim(text)) expression.SetCode(text);
    GetMemoryRecord(index);  // the index must name a record
    FilterRecord(index);
}

void TQelODBCClient::ApplyFilter(const std::string& text) {
    BusyCursor busy;
    visibility_.Expression().SetCode(text);
    visibility_.SetVisibleCount(0);
    const int count = RealRecordCount();
    const bool empty = text.empty();
    for (int i = 0; i < count; ++i) {
        if (empty) store_.List()[static_cast<std::size_t>(i)]->FilteredOut = false;
        else FilterRecord(i);
        if (!store_.List()[static_cast<std::size_t>(i)]->FilteredOut) visibility_.CountVisible(1);
    }
}

void TQelODBCClient::FilterPostedRecord(int index) {
    if (!visibility_.CheckFilterAfterPost() || !visibility_.HasFilter()) return;
    if (index < 0 || index >= RealRecordCount()) return;
    TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(index)];
    const bool before = rec->FilteredOut;
    // By the expression the other records' flags came from: a text given since then is
    // compiled when it is applied to them all, never by a post, which has stored its record.
    FilterRecord(index);
    if (rec->FilteredOut != before) visibility_.CountVisible(rec->FilteredOut ? -1 : 1);
}

void TQelODBCClient::ResyncCursor() {
    Resync();
    DataEvent(TDataEvent::deDataSetChange);
}

void TQelODBCClient::SetFilterText(const std::string& text) {
    // The cursor's record is read again below: an edit in progress is posted first, as moving
    // the cursor posts it; a refused post leaves the filter as it was.
    if (Active()) CheckBrowseMode();
    const bool apply = text != Filter() && Active() && Filtered();
    if (apply) ApplyFilter(text);
    TDataSet::SetFilterText(text);
    if (apply) CalcTotals();
    if (Active()) ResyncCursor();
}

void TQelODBCClient::SetFiltered(bool value) {
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    const TQelExpration& expression = visibility_.Expression();
    const bool apply = value && (!expression.Compiled() || Trim(Filter()) != expression.Code());
    if (apply) ApplyFilter(Filter());
    CheckBrowseMode();
    if (value != Filtered()) {
        TDataSet::SetFiltered(value);
        CalcTotals();
        First();
    } else if (apply) {
        CalcTotals();
    }
}

void TQelODBCClient::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active()) {
        TDataSet::SetOnFilterRecord(std::move(handler));
        return;
    }
    CheckBrowseMode();
    TDataSet::SetOnFilterRecord(std::move(handler));
    if (Filtered()) First();
}

void TQelODBCClient::FindFieldList(std::vector<TField*>& list, const std::string& names) const {
    list.clear();
    for (const auto& name : SplitFieldNames(names))
        if (TField* f = FindField(name)) list.push_back(f);
}

// ---------------------------------------------------------------- record subsets

void TQelODBCClient::SetRecordFilter(const std::vector<std::int32_t>* indexes) {
    if (!indexes && !store_.HasSubset()) return;
    BusyCursor busy;
    if (indexes) {
        const std::vector<TMemoryRecord*>& full = AllRecords();
        for (std::int32_t i : *indexes)
            if (i < 0 || static_cast<std::size_t>(i) >= full.size()) ListIndexError(i);
        // The record list changes under the cursor: an edit in progress is posted first.
        if (Active()) CheckBrowseMode();
        // A record listed twice would sit twice in Records, and removing it would leave the
        // second entry dangling.
        std::vector<bool> taken(full.size(), false);
        std::vector<TMemoryRecord*> subset;
        subset.reserve(indexes->size());
        for (std::int32_t i : *indexes) {
            if (taken[static_cast<std::size_t>(i)]) continue;
            taken[static_cast<std::size_t>(i)] = true;
            subset.push_back(full[static_cast<std::size_t>(i)]);
        }
        // Records of the ordered full list taken in their own order keep the order.
        const bool keepsOrder = OrderHolds() && !store_.HasSubset() && std::is_sorted(indexes->begin(), indexes->end());
        store_.ShowSubset(std::move(subset));
        order_.Rearranged(keepsOrder);
        RecordPos = -1;
    } else {
        if (Active()) CheckBrowseMode();
        // The full list was not kept in order while the subset was shown.
        store_.ShowAll();
    }
    if (Filtered()) ApplyFilter(Filter());
    if (Active()) ResyncCursor();
}

// ---------------------------------------------------------------- locate

namespace {

// One key of a search by halves, held as the order compares the field's values: text by the
// locale, anything else in the stored form of the field.
struct THalvesKey {
    enum TKind { kText, kWide, kSlot } Kind = kSlot;
    std::int32_t Offset = -1;
    TValueCodec Codec;
    bool CaseInsensitive = true;
    bool Null = false;
    std::string Text;
    std::u16string Wide;
    std::vector<std::uint8_t> Slot;  // flag byte and value bytes
};

// The key as the order sees it; false when the order of this field cannot stand in for
// Locate's own comparison of this key.
bool MakeHalvesKey(const TField* field, const TOrderKey& orderKey, const Variant& key, THalvesKey& out) {
    const IODBCField* odbc = field->FieldKind() == fkData ? AsODBCField(field) : nullptr;
    out.Offset = odbc ? odbc->GetDataOfs() : -1;
    if (out.Offset < 0) return false;
    const TFieldType type = field->DataType();
    const TFieldTraits& traits = FieldTraits(type);
    out.Codec = field->Codec();
    out.CaseInsensitive = orderKey.CaseInsensitive || traits.Order == TOrderKind::TextNoCase;
    if (key.IsEmptyOrNull()) {
        out.Null = true;
        return traits.OrdersAsText() || traits.LocatesByOrder;
    }
    if (traits.OrdersAsText()) {
        // Locate compares these two as text whatever the key; the others compare a key that
        // is no text as a number.
        if (type != ftString && type != ftWideString && !key.IsText()) return false;
        out.Kind = type == ftWideString ? THalvesKey::kWide : THalvesKey::kText;
        out.Text = key.ToAnsi();
        if (out.Kind == THalvesKey::kWide) out.Wide = Utf8ToUtf16(out.Text);
        return true;
    }
    // A number in the field's stored form, only when storing it keeps it exactly: a key the
    // field cannot hold matches no record, and that is for the scan to find out.
    if (!traits.LocatesByOrder || !key.IsNumeric() || !out.Codec.Encodes() || !out.Codec.Decodes()) return false;
    out.Slot.assign(out.Codec.Length() + 1u, 0);
    try {
        out.Codec.Encode(out.Slot.data(), key);
        return VarCompare(key, out.Codec.Decode(out.Slot.data())) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Sign of key minus the value in a record's data area, as the order compares them (Null first).
int CompareInOrder(const THalvesKey& key, const std::uint8_t* data) {
    const std::uint8_t* slot = data ? data + key.Offset : nullptr;
    const bool present = slot && slot[0] != 0;
    if (key.Null || !present) return static_cast<int>(!key.Null) - static_cast<int>(present);
    switch (key.Kind) {
    case THalvesKey::kText: return CompareTextByLocale(key.Text, key.Codec.TextValue(slot + 1), key.CaseInsensitive);
    case THalvesKey::kWide: return CompareWideByLocale(key.Wide, key.Codec.WideTextValue(slot + 1), key.CaseInsensitive);
    case THalvesKey::kSlot: return key.Codec.CompareValues(key.Slot.data() + 1, slot + 1, true);
    }
    return 0;
}

}  // namespace

int TQelODBCClient::CompareLocateKeys(const std::vector<TField*>& fields, const std::vector<Variant>& keys, int index,
                                      const TLocateOptions& options) {
    Variant v;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        GetFieldValueFromBuffer(fields[k], index, v, "new");
        const Variant& key = keys[k];
        const bool vn = v.IsEmptyOrNull(), kn = key.IsEmptyOrNull();
        int c = 0;
        if (vn || kn) {
            c = vn && kn ? 0 : (vn ? 1 : -1);
        } else if (fields[k]->DataType() == ftString || fields[k]->DataType() == ftWideString) {
            std::string text = v.ToAnsi();
            const std::string keyText = key.ToAnsi();
            if (options.PartialKey) text.resize(Utf8PrefixBytes(text, Utf8Length(keyText)));
            // By the locale, as the order compares text.
            c = CompareTextByLocale(keyText, text, options.CaseInsensitive);
        } else {
            c = VarCompare(key, v);
        }
        if (c != 0) return c;
    }
    return 0;
}

bool TQelODBCClient::LocateSearchesByHalves(const std::vector<TField*>& keyFields) const {
    if (keyFields.empty()) return false;
    std::string order = " " + keyFields[0]->FieldName() + " ASC";
    for (std::size_t k = 1; k < keyFields.size(); ++k) order += ", " + keyFields[k]->FieldName() + " ASC";
    return OrderBy().compare(0, order.size(), order) == 0;
}

int TQelODBCClient::LocateByHalves(const std::vector<TField*>& fields, const std::vector<Variant>& keys,
                                   const TLocateOptions& options) {
    // Only while the records provably stand in the order of these keys: sorted by them, nothing
    // appended, moved or rewritten since, no tree arranging them. A partial key matches texts
    // that the locale's order need not keep together.
    if (!OrderHolds() || visibility_.TreeAttached() || (tree_ && tree_->Built()) || options.PartialKey) return -2;
    if (!LocateSearchesByHalves(fields) || order_.Keys().size() < fields.size()) return -2;
    std::vector<THalvesKey> halves(fields.size());
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const TOrderKey& orderKey = order_.Keys()[k];
        if (orderKey.Field != fields[k] || orderKey.Descending) return -2;
        if (!MakeHalvesKey(fields[k], orderKey, keys[k], halves[k])) return -2;
    }
    const auto compare = [&](int index) {
        TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(index)];
        LoadRecord(rec);
        for (const THalvesKey& key : halves)
            if (const int c = CompareInOrder(key, rec->Data)) return c;
        return 0;
    };
    // The first record not below the keys; the records equal to them in the order follow it,
    // and among those Locate's own comparison picks the first shown match.
    const int count = RealRecordCount();
    int low = 0, high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (compare(middle) > 0) low = middle + 1;
        else high = middle;
    }
    int found = -1;
    for (int i = low; i < count && compare(i) == 0; ++i)
        if (IsRecordVisible(store_.List()[static_cast<std::size_t>(i)]) && CompareLocateKeys(fields, keys, i, options) == 0) {
            found = i;
            break;
        }
    // A record read again on first access may have left the order meanwhile.
    return OrderHolds() ? found : -2;
}

bool TQelODBCClient::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    if (Trim(keyFields).empty()) throw Exception("Не задан список полей!");
    CheckBrowseMode();
    if (IsEmpty()) return false;
    std::vector<TField*> fields;
    for (const auto& name : SplitFieldNames(keyFields)) fields.push_back(FieldByName(name));
    const std::vector<Variant> keys = LocateKeys(fields.size(), keyValues);

    const int active = GetActiveRecordIndex();
    if (active >= 0 && active < RealRecordCount() && CompareLocateKeys(fields, keys, active, options) == 0) {
        DataEvent(TDataEvent::deDataSetChange);
        return true;
    }

    int found = -1;
    {
        ControlsOffScope disabled(*this);
        found = LocateByHalves(fields, keys, options);
        if (found == -2) {
            found = -1;
            const int count = RealRecordCount();
            for (int i = 0; i < count && found < 0; ++i)
                if (IsRecordVisible(store_.List()[static_cast<std::size_t>(i)]) &&
                    CompareLocateKeys(fields, keys, i, options) == 0)
                    found = i;
        }
    }
    if (found < 0) return false;
    if (BeforeScroll) BeforeScroll(*this);
    RecordPos = found;
    CursorMoved();
    DoAfterScroll();
    DataEvent(TDataEvent::deDataSetChange);
    return true;
}

}  // namespace kubrix
