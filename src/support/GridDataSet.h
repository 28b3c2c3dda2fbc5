#pragma once
// A dataset as a data grid sees it: its fields, which records it shows and which one is
// active, their display texts and values, the few edits a grid makes (a typed text, a flipped
// boolean, cancelling) and the running totals. The grid's model reads nothing else, so it
// builds and is tested without the dataset and ODBC layers. Records are addressed by their
// index in the dataset's record list (the subset in force, if any), fields by their index in
// its field list.

#include <string>
#include <vector>

#include "support/FieldTypes.h"
#include "support/Variant.h"

namespace kubrix {

//! What a grid needs to know of a field to make and bind a column.
struct TGridFieldInfo {
    //! The field name: the key a column binds by.
    std::string Name;
    //! The caption of a column that has no title of its own.
    std::string DisplayLabel;
    TFieldType DataType = ftUnknown;
    //! Characters the field's text usually takes (sizes a default column).
    int DisplayWidth = 0;
    //! The field gets a default column.
    bool Visible = true;
    TFieldKind FieldKind = fkData;
    //! Formats the field's total when the totals band has no format of its own.
    std::string DisplayFormat;
};

//! What a grid data set tells its listener.
enum class TGridDataSetChange {
    Active,    //!< opened, closed, or the fields changed: columns bind anew
    Contents,  //!< the records shown or their values changed
    Scrolled,  //!< the active record moved
    Record,    //!< a value of the active record changed
    Editing,   //!< an edit began or ended
};

class IGridDataSetListener {
public:
    virtual void GridDataSetChanged(TGridDataSetChange change) = 0;

protected:
    ~IGridDataSetListener() = default;
};

class TGridDataSet {
public:
    TGridDataSet() = default;
    virtual ~TGridDataSet() = default;
    TGridDataSet(const TGridDataSet&) = delete;
    TGridDataSet& operator=(const TGridDataSet&) = delete;

    //! The one listener (nullptr: none); it hears every change as it happens.
    void SetListener(IGridDataSetListener* listener) { listener_ = listener; }

    // ---- state
    //! The records can be read.
    virtual bool Active() const = 0;
    //! Active with no record to stand on (and not inserting one).
    virtual bool IsEmpty() const = 0;
    //! The active record is being edited or inserted.
    virtual bool Editing() const = 0;

    // ---- fields
    virtual int FieldCount() const = 0;
    //! A field (0..FieldCount() - 1) as a column sees it.
    virtual TGridFieldInfo Field(int field) const = 0;
    //! Index of the first field named name (as the dataset matches names), -1 when none.
    virtual int FindField(const std::string& name) const = 0;
    //! The field may be written now.
    virtual bool CanModify(int field) const = 0;

    // ---- records
    //! Records in the record list, shown or not; 0 while not active.
    virtual int RecordCount() const = 0;
    //! No filter or tree hides any record, so every record in the list is shown.
    virtual bool AllRecordsShown() const = 0;
    virtual bool RecordShown(int record) const = 0;
    //! Index of the active record (-1 before the first, RecordCount() after the last).
    virtual int ActiveRecord() const = 0;
    //! Makes a record active, as the cursor moves (scroll events included).
    virtual void MoveTo(int record) = 0;

    // ---- values
    //! Display texts of fields of a stored record (an empty text for a field index of -1).
    virtual std::vector<std::string> DisplayTexts(int record, const std::vector<int>& fields) = 0;
    //! A stored value (the new version of an edited one); null when none.
    virtual Variant Value(int record, int field) = 0;
    //! The active record's buffer, edits included: display text, value, and the text to edit.
    virtual std::string CurrentDisplayText(int field) = 0;
    virtual Variant CurrentValue(int field) = 0;
    virtual std::string CurrentText(int field) = 0;

    // ---- edits of the active record (none is posted)
    //! Writes a typed text into a field, beginning an edit first when none is under way.
    virtual void SetCurrentText(int field, const std::string& text) = 0;
    //! Flips a boolean field, beginning an edit first unless one (or a key entry) is under way.
    virtual void ToggleCurrentBoolean(int field) = 0;
    //! Drops the edit under way.
    virtual void Cancel() = 0;

    // ---- totals
    //! The field carries a totals switch (a number field whose sum can be kept).
    virtual bool HasTotalSwitch(int field) const = 0;
    virtual bool TotalSwitch(int field) const = 0;
    virtual void SetTotalSwitch(int field, bool value) = 0;
    //! The field's total over the records that count; null when none is kept.
    virtual Variant Total(int field) = 0;

protected:
    void Notify(TGridDataSetChange change) {
        if (listener_) listener_->GridDataSetChanged(change);
    }

private:
    IGridDataSetListener* listener_ = nullptr;
};

}  // namespace kubrix
