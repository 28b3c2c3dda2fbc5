/*
 * Keeps records in memory in their stored form: each record is one block of recordSize_ bytes in
 * data_, split into per-column slots, and each memo column takes a string in blobs_ beside it,
 * blobCount_ strings per record. SetColumns fixes the slot offsets and codecs, AddRecord grows
 * both areas and writes through SetValue, and readers reach the data through Value, RecordData and
 * BlobData. Columns can be laid out only while the source is closed, and laying them out, Clear
 * and Close all drop every record. Each path that changes stored data calls Touch before the
 * change.
 */
#include "support/MemoryRecordSource.h"

#include <stdexcept>

#include "support/Errors.h"
#include "support/ScopeGuard.h"

namespace kubrix {

namespace {

// Date and time columns bypass the codec's general Encode and Decode: SetValue stores them with
// SetDateTime and Value reads them back as a date-time.
bool IsDatePart(TFieldType type) { return type == ftDate || type == ftTime; }

}  // namespace

TMemoryRecordSource::TMemoryRecordSource(const std::vector<TColumn>& columns) { SetColumns(columns); }

TMemoryRecordSource::~TMemoryRecordSource() { Close(); }

void TMemoryRecordSource::SetColumns(const std::vector<TColumn>& columns) {
    // Existing records are dropped and every offset changes, so the layout may only change while
    // closed.
    if (active_) throw Exception("Cannot perform this operation on an open dataset");
    fields_.clear();
    codecs_.clear();
    blobOf_.clear();
    blobCount_ = 0;
    recordSize_ = 0;
    for (const TColumn& c : columns) {
        TRecordField f;
        f.Name = f.DisplayLabel = c.Name;
        f.DataType = c.DataType;
        f.Size = c.Size;
        // A slot is one byte longer than the codec's length; for example, columns with codec
        // lengths 4 and 8 get offsets 0 and 5, giving a record size of 14.
        const TValueCodec codec(c.DataType, c.Size);
        // A memo column takes no bytes in the record, only the next index among the record's
        // texts.
        if (IsBlobType(c.DataType)) {
            f.Blob = true;
            blobOf_.push_back(blobCount_++);
        } else {
            f.Offset = static_cast<std::int32_t>(recordSize_);
            f.SlotSize = static_cast<std::int32_t>(codec.Length()) + 1;
            recordSize_ += static_cast<std::size_t>(f.SlotSize);
            blobOf_.push_back(-1);
        }
        fields_.push_back(std::move(f));
        codecs_.push_back(codec);
    }
    // Records laid out by the old column set no longer fit, so they go.
    Clear();
}

void TMemoryRecordSource::Open() {
    if (active_) return;
    active_ = true;
    // Opening does not change the records; RecordCount reports them only while active.
    Notify(TRecordSourceChange::Opened);
}

void TMemoryRecordSource::Close() {
    if (!active_) return;
    active_ = false;
    Clear();
    Notify(TRecordSourceChange::Closed);
}

void TMemoryRecordSource::Clear() {
    Touch();
    data_.clear();
    blobs_.clear();
    count_ = 0;
}

void TMemoryRecordSource::Reserve(int records) {
    // Zero or a negative count reserves nothing.
    if (records <= 0) return;
    data_.reserve(recordSize_ * static_cast<std::size_t>(records));
    blobs_.reserve(static_cast<std::size_t>(blobCount_) * static_cast<std::size_t>(records));
}

int TMemoryRecordSource::AddRecord(const std::vector<Variant>& values) {
    if (values.size() > fields_.size()) throw Exception("Too many values for a record");
    Touch();
    // The new record's bytes start as zeros and its texts as empty strings; columns left out of
    // values keep that state, and an empty text reads back as Null.
    data_.resize(data_.size() + recordSize_, 0);
    blobs_.resize(blobs_.size() + static_cast<std::size_t>(blobCount_));
    const int record = count_++;
    // A value that does not convert adds no half-written record.
    ScopeFail dropped([this] {
        // The rollback shrinks both areas by exactly one record, which holds because nothing else
        // grows them between the resize and the failing SetValue.
        --count_;
        data_.resize(data_.size() - recordSize_);
        blobs_.resize(blobs_.size() - static_cast<std::size_t>(blobCount_));
    });
    for (std::size_t k = 0; k < values.size(); ++k) SetValue(record, static_cast<int>(k), values[k]);
    return record;
}

void TMemoryRecordSource::CheckRecord(int record) const {
    if (record < 0 || record >= count_) ListIndexError(record);
}

void TMemoryRecordSource::CheckColumn(int column) const {
    if (column < 0 || column >= FieldCount()) ListIndexError(column);
}

void TMemoryRecordSource::SetValue(int record, int column, const Variant& value) {
    CheckRecord(record);
    CheckColumn(column);
    // A text's place is record times blobCount_ plus the column's blob index; for example, with 2
    // texts per record, record 3 and blob 1 give index 7.
    const int blob = blobOf_[static_cast<std::size_t>(column)];
    if (blob >= 0) {
        Touch();
        blobs_[static_cast<std::size_t>(record) * static_cast<std::size_t>(blobCount_) + static_cast<std::size_t>(blob)] =
            value.IsEmptyOrNull() ? std::string() : value.ToAnsi();
        return;
    }
    // Slot checks the slot's offset again and calls Touch before the codec writes.
    std::uint8_t* slot = Slot(record, column);
    const TValueCodec& codec = codecs_[static_cast<std::size_t>(column)];
    if (value.IsEmptyOrNull()) {
        codec.SetNull(slot);
    } else if (IsDatePart(codec.Type())) {
        // A date-time the codec does not store raises, naming the column.
        if (codec.SetDateTime(slot, value.ToDate()) != TStoreResult::Stored)
            throw Exception("Необрабатываемый тип поля." + fields_[static_cast<std::size_t>(column)].Name);
    } else {
        codec.Encode(slot, value);
    }
}

Variant TMemoryRecordSource::Value(int record, int column) const {
    CheckRecord(record);
    CheckColumn(column);
    if (const int blob = blobOf_[static_cast<std::size_t>(column)]; blob >= 0) {
        const std::string& text = *BlobData(record, column);
        return text.empty() ? Variant::Null() : Variant::FromAnsi(text);
    }
    const TValueCodec& codec = codecs_[static_cast<std::size_t>(column)];
    // Reading goes through RecordData instead of Slot, so no Touch happens and the method stays
    // const.
    const std::uint8_t* slot = RecordData(record) + fields_[static_cast<std::size_t>(column)].Offset;
    // The codec leaves these to the dataset's date fields.
    if (IsDatePart(codec.Type()))
        return TValueCodec::IsNull(slot) ? Variant::Null() : Variant::FromDate(codec.AsDouble(slot));
    return codec.Decode(slot);
}

std::uint8_t* TMemoryRecordSource::Slot(int record, int column) {
    CheckRecord(record);
    CheckColumn(column);
    const std::int32_t offset = fields_[static_cast<std::size_t>(column)].Offset;
    // Raises, naming the column, for a field whose offset is negative.
    if (offset < 0) throw Exception("Необрабатываемый тип поля." + fields_[static_cast<std::size_t>(column)].Name);
    Touch();  // the caller writes through it
    return data_.data() + static_cast<std::size_t>(record) * recordSize_ + static_cast<std::size_t>(offset);
}

const TValueCodec& TMemoryRecordSource::Codec(int column) const {
    CheckColumn(column);
    return codecs_[static_cast<std::size_t>(column)];
}

// The search is linear and the comparison exact, so with duplicate names the first one wins.
int TMemoryRecordSource::ColumnIndex(const std::string& name) const {
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        if (fields_[k].Name == name) return static_cast<int>(k);
    }
    return -1;
}

void TMemoryRecordSource::SetDisplayLabel(int column, const std::string& label) {
    CheckColumn(column);
    fields_[static_cast<std::size_t>(column)].DisplayLabel = label;
}

void TMemoryRecordSource::SetDisplayFormat(int column, const std::string& format) {
    CheckColumn(column);
    fields_[static_cast<std::size_t>(column)].DisplayFormat = format;
}

TRecordField TMemoryRecordSource::Field(int index) const {
    CheckColumn(index);
    // Returns a copy, so changing it does not alter the layout.
    return fields_[static_cast<std::size_t>(index)];
}

const std::uint8_t* TMemoryRecordSource::RecordData(int record) const {
    CheckRecord(record);
    return data_.data() + static_cast<std::size_t>(record) * recordSize_;
}

const std::string* TMemoryRecordSource::BlobData(int record, int field) const {
    CheckRecord(record);
    CheckColumn(field);
    const int blob = blobOf_[static_cast<std::size_t>(field)];
    // Slot columns have no text, so this returns nullptr for them.
    if (blob < 0) return nullptr;
    return &blobs_[static_cast<std::size_t>(record) * static_cast<std::size_t>(blobCount_) + static_cast<std::size_t>(blob)];
}

}  // namespace kubrix
