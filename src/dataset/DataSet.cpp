/*
 * Provides the generic dataset that the concrete in-memory datasets build on: a cursor with states
 * (inactive, browse, edit, insert, set-key, calculating), bof/eof flags and a small set of record
 * buffers, driven through virtual hooks such as InternalOpen, GetRecord, InternalPost and
 * InternalDelete. Opening creates or binds the fields and allocates the buffers, and closing
 * undoes both in reverse. Navigation reads records into a spare buffer and swaps it with the
 * active one. Post and Cancel end an edit, return to browse and re-read the current record. Every
 * change reaches the linked data sources through DataEvent, which DisableControls holds back until
 * the matching EnableControls.
 */
#include "dataset/DataSet.h"

#include <algorithm>

#include "dataset/DataSource.h"
#include "support/Errors.h"
#include "support/Text.h"
#include "support/ScopeGuard.h"

namespace kubrix {

namespace {

// Splits on ";" and trims each piece, dropping empty ones: " a ; ;b" gives {"a", "b"}, and an
// empty or all-blank text gives an empty list.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : names) {
        if (c == ';') {
            if (!Trim(cur).empty()) out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece has no ";" after it, so it is taken here.
    if (!Trim(cur).empty()) out.push_back(Trim(cur));
    return out;
}

}  // namespace

//! Whether a field value matches a search key (text compared as text, numbers as numbers).
bool LocateValueMatches(const Variant& value, const Variant& key, const TLocateOptions& options) {
    // Null or empty matches only null or empty: a Null key against a value of 0 is false.
    if (key.IsEmptyOrNull() || value.IsEmptyOrNull()) return key.IsEmptyOrNull() && value.IsEmptyOrNull();
    // Text comparison wins as soon as either side is text or any option is set, so the number 5
    // searched with PartialKey is compared as a string.
    if (value.IsText() || key.IsText() || options.CaseInsensitive || options.PartialKey) {
        std::string a = value.ToAnsi();
        std::string b = key.ToAnsi();
        // Keeps as many UTF-8 characters of the value as the key has: value "Иванов" with key "Ив"
        // compares "Ив" with "Ив", and a multi-byte character is never cut in half.
        if (options.PartialKey) a = a.substr(0, Utf8PrefixBytes(a, Utf8Length(b)));
        return options.CaseInsensitive ? CompareTextIgnoreCase(a, b) == 0 : a == b;
    }
    // Different numeric types meet as doubles, so an integer 2 matches a double 2.0.
    if (value.IsNumeric() && key.IsNumeric()) return value.ToDouble() == key.ToDouble();
    if (value.Type() == VT_DATE || key.Type() == VT_DATE) return value.ToDate() == key.ToDate();
    return value == key;
}

//! The key values of a search: one value, or the elements of an array for several fields.
std::vector<Variant> LocateKeys(std::size_t fieldCount, const Variant& keyValues) {
    std::vector<Variant> keys;
    // With one field the value is taken as it is, even when it is an array.
    if (fieldCount == 1) {
        keys.push_back(keyValues);
        return keys;
    }
    if (!keyValues.IsArray() || keyValues.ElementCount() != static_cast<std::int64_t>(fieldCount))
        DatabaseError("Wrong number of key values");
    // Keys are taken from LowBound to HighBound, so the i-th key belongs to the i-th field
    // whatever the array's lower bound is.
    for (std::int32_t i = keyValues.LowBound(); i <= keyValues.HighBound(); ++i) keys.push_back(keyValues.GetElement(i));
    return keys;
}

std::vector<std::string> SplitFieldNames(const std::string& names) { return SplitNames(names); }

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
    // Concrete datasets close in their own destructor; here only links are cut.
    for (TField* f : fields_) f->dataSet_ = nullptr;
    fields_.clear();
    // The list is copied and cleared before notifying, so each source is told of the change
    // (deUpdateState) with its dataset already cut.
    auto sources = dataSources_;
    dataSources_.clear();
    for (TDataSource* s : sources) {
        s->dataSet_ = nullptr;
        s->NotifyLinks(TDataEvent::deUpdateState, 0);
    }
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::SetActive(bool value) {
    if (value == Active()) return;
    if (value)
        DoOpen();
    else
        DoClose();
}

// A BeforeOpen handler that throws stops the open before anything is set up.
void TDataSet::DoOpen() {
    Fire(BeforeOpen, *this);
    {
        // If OpenCursor fails part way, CloseCursor undoes what it did; state_ is still inactive
        // because it is only set afterwards.
        ScopeFail closeOnFailure([this] { CloseCursor(); });
        OpenCursor(false);
    }
    state_ = dsBrowse;
    modified_ = false;
    InternalFirst();
    bof_ = true;
    // Reads the first record into the active buffer; with no records both bof_ and eof_ are true.
    eof_ = GetRecord(activeBuffer_, TGetMode::gmNext, true) != TGetResult::grOK;
    DataEvent(TDataEvent::deUpdateState);
    DataEvent(TDataEvent::deDataSetChange);
    Fire(AfterOpen, *this);
}

void TDataSet::DoClose() {
    Fire(BeforeClose, *this);
    // The state and flags are reset before the cursor is closed, so nothing sees a browse state
    // over freed buffers.
    state_ = dsInactive;
    modified_ = false;
    bof_ = eof_ = true;
    CloseCursor();
    DataEvent(TDataEvent::deUpdateState);
    Fire(AfterClose, *this);
}

// Without persistent fields, fields are made from the field definitions (asked for when there are
// none) and marked as default, so that CloseCursor destroys them; with persistent fields,
// definitions are made from them when missing. The bool argument is not used.
void TDataSet::OpenCursor(bool) {
    if (fields_.empty()) {
        if (fieldDefs_.Count() == 0) InternalInitFieldDefs();
        UpdateFieldDefList();
        CreateFields();
        defaultFields_ = true;
    } else {
        defaultFields_ = false;
        if (fieldDefs_.Count() == 0) InitFieldDefsFromFields();
        UpdateFieldDefList();
    }
    BindFields(true);
    InternalOpen();
    AllocateBuffers();
}

// Runs OpenCursor's steps in reverse; persistent fields survive and are only unbound.
void TDataSet::CloseCursor() {
    FreeBuffers();
    InternalClose();
    BindFields(false);
    if (defaultFields_) {
        DestroyFields();
        defaultFields_ = false;
    }
}

void TDataSet::AllocateBuffers() {
    // The active buffer holds the current record; MoveBy reads ahead into the spare one;
    // calcBuffer_ stays null until GetCalcFields points it at a buffer.
    activeBuffer_ = AllocRecordBuffer();
    tempBuffer_ = AllocRecordBuffer();
    spareBuffer_ = AllocRecordBuffer();
    calcBuffer_ = nullptr;
}

void TDataSet::FreeBuffers() {
    if (activeBuffer_) FreeRecordBuffer(activeBuffer_);
    if (tempBuffer_) FreeRecordBuffer(tempBuffer_);
    if (spareBuffer_) FreeRecordBuffer(spareBuffer_);
    activeBuffer_ = tempBuffer_ = spareBuffer_ = calcBuffer_ = nullptr;
}

// ---------------------------------------------------------------- structure

void TDataSet::UpdateFieldDefList() {
    fieldDefList_ = fieldDefs_.Flattened();
    // FieldNo is 1-based in flattened order: the third definition gets 3.
    for (std::size_t i = 0; i < fieldDefList_.size(); ++i) fieldDefList_[i]->FieldNo = static_cast<int>(i) + 1;
}

void TDataSet::AddField(TField* field) { fields_.push_back(field); }

void TDataSet::RemoveField(TField* field) {
    // Removes every occurrence of the field, then lets the subclass react.
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
    FieldRemoved(field);
}

// Case-insensitive; returns the first match, or nullptr, while FieldByName raises instead.
TField* TDataSet::FindField(const std::string& name) const {
    for (TField* f : fields_)
        if (CompareTextIgnoreCase(f->FieldName(), name) == 0) return f;
    return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
    TField* f = FindField(name);
    if (!f) DatabaseErrorFmt("Field '%s' not found", name);
    return f;
}

TField* TDataSet::FieldByNumber(int fieldNo) const {
    for (TField* f : fields_)
        if (f->fieldNo_ == fieldNo && fieldNo > 0) return f;
    return nullptr;
}

void TDataSet::InitFieldDefsFromFields() {
    // Only data fields become definitions, and only when there are none yet.
    if (fieldDefs_.Count() != 0) return;
    for (TField* f : fields_) {
        if (f->FieldKind() != fkData) continue;
        TFieldDef* d = fieldDefs_.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
        d->Precision = f->GetPrecision();
    }
    UpdateFieldDefList();
}

void TDataSet::CreateFields() {
    for (TFieldDef* d : fieldDefList_) {
        TField* f = GetFieldClass(d->DataType)(this);
        f->fieldName_ = d->FullName();
        f->dataType_ = d->DataType;
        f->size_ = d->Size;
        f->required_ = d->Required;
        f->SetPrecision(d->Precision);
        f->SetDataSet(this);
    }
}

void TDataSet::DestroyFields() {
    // Iterates over a copy because deleting a field unlinks it and changes fields_.
    auto list = fields_;
    for (TField* f : list)
        if (f->Owner() == this) delete f;  // unlinks itself
        else f->SetDataSet(nullptr);
}

void TDataSet::BindFields(bool binding) {
    calcFieldsSize_ = 0;
    int calcNo = 0;
    for (TField* f : fields_) {
        // Unbinding clears the number and offset of every field.
        if (!binding) {
            f->fieldNo_ = 0;
            f->offset_ = 0;
            continue;
        }
        if (f->FieldKind() == fkData) {
            TFieldDef* def = nullptr;
            // The loop does not stop, so if several definitions share a name the last one is
            // bound.
            for (TFieldDef* d : fieldDefList_)
                if (CompareTextIgnoreCase(d->FullName(), f->FieldName()) == 0) def = d;
            if (!def) DatabaseErrorFmt("Field '%s' not found", f->DisplayName());
            if (def->DataType != f->DataType()) DatabaseErrorFmt("Type mismatch for field '%s'", f->DisplayName());
            f->fieldNo_ = def->FieldNo;
            f->size_ = def->Size;
        } else {
            TFieldType t = f->DataType();
            // Types that cannot live in the fixed-size calculated area are refused.
            if (t == ftVariant || t == ftWideString || t == ftUnknown || t == ftADT || t == ftDataSet || (t >= ftBlob && t <= ftTypedBinary) || t == ftOraBlob || t == ftOraClob)
                DatabaseErrorFmt("Field '%s' cannot be a calculated or lookup field", f->DisplayName());
            // Calculated and lookup fields are numbered 0, -1, -2, ... and packed into the
            // calculated area, each slot one byte larger than its data: sizes 4 and 8 give offsets
            // 0 and 5 and a total of 14.
            f->fieldNo_ = -(calcNo++);
            f->offset_ = calcFieldsSize_;
            calcFieldsSize_ += f->GetDataSize() + 1;
        }
    }
}

// ---------------------------------------------------------------- navigation

void TDataSet::UpdateCursorPos() {
    // Moves the underlying cursor to the active buffer's record; this is skipped on an empty
    // dataset and while inserting, where the buffer has no stored record.
    if (activeBuffer_ && !(bof_ && eof_) && state_ != dsInsert) InternalSetToRecord(activeBuffer_);
}

void TDataSet::ReadCurrentRecord() {
    UpdateCursorPos();
    // Tries the current record, then the next, then the prior one, so after the last record is
    // deleted the cursor lands on the new last record; with none, the buffer is re-initialized and
    // the dataset counts as empty.
    TGetResult r = GetRecord(activeBuffer_, TGetMode::gmCurrent, false);
    if (r != TGetResult::grOK) r = GetRecord(activeBuffer_, TGetMode::gmNext, false);
    if (r != TGetResult::grOK) r = GetRecord(activeBuffer_, TGetMode::gmPrior, false);
    if (r == TGetResult::grOK) {
        if (bof_ && eof_) bof_ = eof_ = false;
    } else {
        bof_ = eof_ = true;
        InternalInitRecord(activeBuffer_);
    }
}

void TDataSet::First() {
    CheckActive();
    // A pending edit is posted or cancelled before the cursor moves.
    CheckBrowseMode();
    Fire(BeforeScroll, *this);
    InternalFirst();
    bof_ = true;
    eof_ = GetRecord(activeBuffer_, TGetMode::gmNext, true) != TGetResult::grOK;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    Fire(BeforeScroll, *this);
    InternalLast();
    eof_ = true;
    bof_ = GetRecord(activeBuffer_, TGetMode::gmPrior, true) != TGetResult::grOK;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

int TDataSet::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    int moved = 0;
    // Scrolling only starts when there is room in that direction; a distance of 0 does nothing and
    // fires no events.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        Fire(BeforeScroll, *this);
        UpdateCursorPos();
        bof_ = eof_ = false;
        while (distance > 0) {
            // Reading into the spare buffer and swapping only on success keeps the active buffer
            // on the last good record: MoveBy(5) with two records ahead returns 2 and sets eof_.
            if (GetRecord(spareBuffer_, TGetMode::gmNext, true) != TGetResult::grOK) {
                eof_ = true;
                break;
            }
            std::swap(spareBuffer_, activeBuffer_);
            ++moved;
            --distance;
        }
        while (distance < 0) {
            if (GetRecord(spareBuffer_, TGetMode::gmPrior, true) != TGetResult::grOK) {
                bof_ = true;
                break;
            }
            std::swap(spareBuffer_, activeBuffer_);
            --moved;
            ++distance;
        }
        // No scroll event is sent when nothing moved, but AfterScroll still fires.
        if (moved != 0) DataEvent(TDataEvent::deDataSetScroll, moved);
        DoAfterScroll();
    }
    return moved;
}

void TDataSet::CursorMoved() {
    // Used after an internal jump such as GotoBookmark; when the current record cannot be read,
    // ReadCurrentRecord falls back to a neighbour.
    TGetResult r = GetRecord(activeBuffer_, TGetMode::gmCurrent, false);
    if (r == TGetResult::grOK)
        bof_ = eof_ = false;
    else
        ReadCurrentRecord();
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Resync() {
    CheckActive();
    ReadCurrentRecord();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    Resync();
    DataEvent(TDataEvent::deDataSetChange);
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckEditState() const {
    // The set-key state counts as editable too.
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode");
}

void TDataSet::Edit() {
    CheckActive();
    // Already editing does nothing, and an empty dataset starts an insert instead.
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
    Fire(BeforeEdit, *this);
    UpdateCursorPos();
    InternalEdit();
    SetState(dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    Fire(AfterEdit, *this);
}

void TDataSet::Insert() { BeginInsert(false); }

void TDataSet::Append() { BeginInsert(true); }

void TDataSet::BeginInsert(bool append) {
    CheckActive();
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
    Fire(BeforeInsert, *this);
    Fire(BeforeScroll, *this);
    // Inserting goes before the current record; appending after the last one.
    if (append) InternalLast();
    else UpdateCursorPos();
    InternalInsert();
    InitRecord(activeBuffer_);
    // An appended record is flagged bfEOF, so GetBookmark gives nothing for it.
    if (append) SetBookmarkFlag(activeBuffer_, bfEOF);
    SetState(dsInsert);
    {
        // If the new-record handler throws, the insert is cancelled and the error passes on.
        ScopeFail cancelOnFailure([this] { Cancel(); });
        DoOnNewRecord();
    }
    // Values set by the new-record handler do not count as changes, so CheckBrowseMode cancels an
    // untouched new record instead of posting it.
    modified_ = false;
    DataEvent(TDataEvent::deDataSetChange);
    Fire(AfterInsert, *this);
    DoAfterScroll();
}

void TDataSet::UpdateRecord() {
    CheckEditState();
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::CheckRequiredFields() {
    for (TField* f : fields_)
        if (f->FieldKind() == fkData && f->Required() && !f->ReadOnly() && f->IsNull())
            DatabaseErrorFmt("Field '%s' must have a value", f->DisplayName());
}

void TDataSet::Post() {
    // Outside edit and insert states a post is silently skipped.
    if (state_ != dsEdit && state_ != dsInsert) return;
    // Controls write their values first (deUpdateRecord), and the required-field check comes after
    // DoBeforePost so that a BeforePost handler can still fill required fields.
    UpdateRecord();
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforePost();
    CheckRequiredFields();
    InternalPost();
    SetState(dsBrowse);
    ReadCurrentRecord();
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    Fire(BeforeCancel, *this);
    InternalCancel();
    SetState(dsBrowse);
    ReadCurrentRecord();
    DataEvent(TDataEvent::deDataSetChange);
    Fire(AfterCancel, *this);
}

void TDataSet::Delete() {
    CheckActive();
    // Deleting a record being inserted only cancels it.
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty()) DatabaseError("Cannot perform this operation on an empty dataset");
    if (state_ != dsEdit && state_ != dsBrowse) CheckBrowseMode();
    if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
    Fire(BeforeDelete, *this);
    Fire(BeforeScroll, *this);
    UpdateCursorPos();
    InternalDelete();
    SetState(dsBrowse);
    ReadCurrentRecord();
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (state_ == dsEdit || state_ == dsInsert) {
        UpdateRecord();
        // Modified records are posted and untouched ones cancelled; the set-key state simply
        // returns to browse.
        if (modified_)
            Post();
        else
            Cancel();
    } else if (state_ == dsSetKey) {
        SetState(dsBrowse);
    }
}

// ---------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() {
    // Empty when inactive, when there are no records, when bookmarks have no size, or when the
    // active buffer is not a stored record (for example an appended one).
    if (!Active() || (bof_ && eof_) || bookmarkSize_ <= 0) return {};
    if (GetBookmarkFlag(activeBuffer_) != bfCurrent) return {};
    TBookmark b(static_cast<std::size_t>(bookmarkSize_));
    GetBookmarkData(activeBuffer_, b.data());
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    if (static_cast<int>(bookmark.size()) < bookmarkSize_) DatabaseError("Invalid bookmark");
    Fire(BeforeScroll, *this);
    InternalGotoBookmark(bookmark.data());
    CursorMoved();
    DoAfterScroll();
}

// The base class reports every bookmark as invalid.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    // An empty bookmark sorts before any other; otherwise the bytes are compared in lexicographic
    // order.
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return -1;
    if (b.empty()) return 1;
    return a < b ? -1 : (b < a ? 1 : 0);
}

// ---------------------------------------------------------------- searching

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    for (const auto& n : SplitNames(keyFields)) fields.push_back(FieldByName(n));
    if (fields.empty()) DatabaseError("No key fields");
    auto keys = LocateKeys(fields.size(), keyValues);
    TBookmark saved = GetBookmark();
    bool found = false;
    DisableControls();
    // Controls are re-enabled on every exit, an exception included.
    ScopeExit enable([this] { EnableControls(); });
    First();
    // A linear scan from the first record; a match leaves the cursor on it.
    while (!eof_ && !found) {
        found = true;
        for (std::size_t i = 0; i < fields.size() && found; ++i)
            found = LocateValueMatches(fields[i]->GetAsVariant(), keys[i], options);
        if (!found) Next();
    }
    // When nothing matches the cursor goes back to where it was; without a saved bookmark it stays
    // at the end.
    if (!found && !saved.empty()) GotoBookmark(saved);
    return found;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultField) {
    TBookmark saved = GetBookmark();
    Variant result = Variant::Null();
    DisableControls();
    ScopeExit enable([this] { EnableControls(); });
    // Searches with default options; the result is Null when no record matches, and the cursor is
    // restored either way.
    if (Locate(keyFields, keyValues)) result = FieldByName(resultField)->GetAsVariant();
    if (!saved.empty()) GotoBookmark(saved);
    return result;
}

// ---------------------------------------------------------------- controls and events

void TDataSet::DisableControls() { ++disableCount_; }

void TDataSet::EnableControls() {
    // Extra calls at zero are ignored; when the count reaches zero after suppressed events, one
    // deUpdateState and one deDataSetChange stand in for all of them.
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0 && pendingChange_) {
        pendingChange_ = false;
        DataEvent(TDataEvent::deUpdateState);
        DataEvent(TDataEvent::deDataSetChange);
    }
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == TDataEvent::deFieldChange) {
        // For deFieldChange, info carries the TField pointer given by DataChanged.
        auto* field = reinterpret_cast<TField*>(info);
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
            modified_ = true;
            // In edit and insert states the calculated fields are recomputed after every data
            // field change.
            if (calcFieldsSize_ > 0 && activeBuffer_ && (state_ == dsEdit || state_ == dsInsert)) GetCalcFields(activeBuffer_);
        }
        // The field's own change handler runs even while controls are disabled.
        field->Change();
    }
    if (disableCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    // A copy, so that a source may unregister while events are being sent.
    auto sources = dataSources_;
    for (TDataSource* s : sources) s->DataEvent(event, info);
}

void TDataSet::DataChanged(TField* field) { DataEvent(TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(field)); }

void TDataSet::SetState(TDataSetState value) {
    if (state_ == value) return;
    state_ = value;
    // Any real state change clears the modified flag.
    modified_ = false;
    DataEvent(TDataEvent::deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
    // Sends no event and leaves modified_ alone; always paired with RestoreState.
    TDataSetState old = state_;
    state_ = value;
    return old;
}

void TDataSet::RestoreState(TDataSetState value) { state_ = value; }

// ---------------------------------------------------------------- records and fields

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
}

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    bool any = false;
    for (TField* f : fields_) any = any || f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup;
    // Skipped when there is no calculated or lookup field and no handler.
    if (!any && !OnCalcFields) return;
    TDataSetState saved = SetTempState(dsCalcFields);
    TRecordBuffer savedCalc = calcBuffer_;
    calcBuffer_ = buffer;
    // The previous state and calculation buffer come back even if a handler throws.
    ScopeExit restore([this, savedCalc, saved] {
        calcBuffer_ = savedCalc;
        RestoreState(saved);
    });
    ClearCalcFields(buffer);
    CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer) {
    for (TField* f : fields_) {
        if (f->FieldKind() != fkLookup || !f->LookupDataSet || !f->LookupDataSet->Active()) continue;
        auto names = SplitNames(f->KeyFields);
        if (names.empty()) continue;
        Variant key;
        // One key field gives a plain value; several give an array indexed from 0, in the layout
        // LocateKeys expects.
        if (names.size() == 1) {
            key = FieldByName(names[0])->GetAsVariant();
        } else {
            key = Variant::MakeArray(VT_VARIANT, 0, static_cast<std::int32_t>(names.size()) - 1);
            for (std::size_t i = 0; i < names.size(); ++i)
                key.PutElement(static_cast<std::int32_t>(i), FieldByName(names[i])->GetAsVariant());
        }
        // A null key leaves the lookup field as ClearCalcFields left it.
        if (key.IsEmptyOrNull()) continue;
        f->SetAsVariant(f->LookupDataSet->Lookup(f->LookupKeyFields, key, f->LookupResultField));
    }
    Fire(OnCalcFields, *this);
}

// The extra bool argument is ignored and the plain overload is used.
bool TDataSet::GetFieldData(TField* field, void* buffer, bool) { return GetFieldData(field, buffer); }

void TDataSet::SetFieldData(TField* field, const void* buffer, bool) { SetFieldData(field, buffer); }

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
    // Reads the field as it looks in another state (such as old values) without sending events,
    // and switches back even on an exception.
    TDataSetState saved = SetTempState(state);
    ScopeExit restore([this, saved] { RestoreState(saved); });
    return field->GetAsVariant();
}

}  // namespace kubrix
