#pragma once
// The guard around a write in place of a record's values, so that the key indexes of the
// datasets sharing the record's data never hold it under a value it no longer has. Defined
// with the dataset (QelODBCClient.cpp): it walks the dataset's family and their key indexes.

#include <cstdint>
#include <vector>

namespace kubrix {

class TField;
class TMemoryRecord;
class TQelODBCClient;
class TQelODBCClientIndex;

//! An in-place write of a record's values: the record leaves the key indexes of every dataset
//! sharing its data that hold it and key on what is written, and goes back under the values it
//! then has when the write is over, whatever happened in between.
class TRecordRewrite {
public:
    //! field: the one field written, nullptr for the whole record. othersOnly leaves the writer
    //! and its own views to the caller.
    TRecordRewrite(TQelODBCClient& writer, TMemoryRecord* record, const TField* field, bool othersOnly = false);
    ~TRecordRewrite();
    TRecordRewrite(const TRecordRewrite&) = delete;
    TRecordRewrite& operator=(const TRecordRewrite&) = delete;
    //! Whether a unique index holds the record (CheckUnique has something to ask).
    bool Unique() const;
    //! Raises the duplicate-key message when the keys of area (a data area of the record's
    //! layout) are held by another record of a unique index.
    void CheckUnique(const std::uint8_t* area) const;

private:
    struct THeld {
        TQelODBCClientIndex* Index;
        TMemoryRecord* Record;
    };
    std::vector<THeld> held_;
};

}  // namespace kubrix
