#pragma once
// The in-memory dataset as its own helpers reach it: the fields, the key indexes, the second
// index and the blob streams. They see its record store and totals, the cursor's record buffer and position, and
// the blob values of a buffer through this interface alone, so that each can be read and
// built without the whole dataset class.

#include <string>
#include <vector>

#include "dataset/DataSet.h"

namespace kubrix {

class TField;
class TMemoryRecord;
class TQelODBCClientIndex;
class TQelODBCClientIndex2;
class TRecordStore;
class TRecordTotals;

//! How a blob stream opens a value: read 0, write 1, read-write 2.
enum TBlobStreamMode : int { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

class IMemDataSet {
public:
    virtual ~IMemDataSet() = default;

    //! The dataset itself, as the framework sees it.
    virtual TDataSet& AsDataSet() = 0;
    //! Its records and their layout.
    virtual const TRecordStore& Store() const = 0;
    //! Its running totals.
    virtual TRecordTotals& Totals() = 0;
    //! Sums every total field anew over the counting records.
    virtual void CalcTotals() = 0;
    //! Whether field may be written (the dataset's, the field's and the column rights' say).
    virtual bool FieldReadOnly(const TField* field) const = 0;
    //! The records are there to read (from the moment the open loads them).
    virtual bool IsCursorOpen() const = 0;
    //! Index of the cursor's record; -1 before the first, the record count after the last.
    virtual int CursorIndex() const = 0;
    //! Each posted change is written to the database (else kept as a pending change).
    virtual bool GetDoPostToDB() const = 0;
    //! The key indexes kept up to date by the dataset (not owned).
    virtual std::vector<TQelODBCClientIndex*>& KeyIndexes() = 0;
    //! The second index whose table of groups the dataset shows (not owned), nullptr for none.
    virtual TQelODBCClientIndex2* GetSecondIndex() const = 0;
    virtual void SetSecondIndex(TQelODBCClientIndex2* index) = 0;
    //! The component is being set up: its Loaded is still to come.
    virtual bool Loading() const = 0;
    //! Appends a new record.
    virtual TMemoryRecord* AddRecord() = 0;
    //! Writes value into field's slot of record (the key indexes and the order follow).
    virtual void SetFieldValueInBuffer(const TField* field, TMemoryRecord* record, const Variant& value) = 0;

    //! The record buffer of the dataset's state; false when there is none.
    virtual bool GetActiveRecBuf(TRecordBuffer& buffer) const = 0;
    //! Writes value into the active buffer as the user's change.
    virtual void SetFieldValueToActiveBuffer(TField* field, const Variant& value) = 0;
    //! The value of field's blob slot in buffer (decompressed for a DoZip field).
    virtual void GetBlobData(const TField* field, TRecordBuffer buffer, std::string& value) = 0;
    //! Stores value into buffer's blob slot (compressed for a DoZip field).
    virtual void SetBlobData(TField* field, TRecordBuffer buffer, const std::string& value) = 0;
    //! Record index's stored blob value of field; nullptr when the record keeps none.
    virtual const std::string* RecordBlob(const TField* field, int index) = 0;
    //! The bytes held in buffer's blob slot of field, as stored.
    virtual const std::string& StoredBlob(const TField* field, TRecordBuffer buffer) const = 0;
};

//! The in-memory dataset behind dataSet, nullptr when there is none or it is another kind.
inline IMemDataSet* AsMemDataSet(TDataSet* dataSet) { return dynamic_cast<IMemDataSet*>(dataSet); }
inline const IMemDataSet* AsMemDataSet(const TDataSet* dataSet) { return dynamic_cast<const IMemDataSet*>(dataSet); }

}  // namespace kubrix
