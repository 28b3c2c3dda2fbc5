#pragma once
// What the parts of a pivot model (its field list, its two axes and its data list) see of the
// model they belong to: the records and which of them the value filters let through, whether an
// update bracket is open, the sibling lists, and the two calls up: lay the grid out anew, and a
// field is going. Nothing of the layout, the cells, the commands, the state or the listeners, so
// a part is read and built without the model's header.

#include <cstdint>
#include <vector>

#include "support/RecordSource.h"

namespace kubrix {

class TQelOLAPField;
class TQelOLAPFields;
class TQelOLAPVisibleFields;

class IPivotContext {
public:
    //! The record source while it is active, else nullptr.
    virtual const TRecordSource* Records() const = 0;
    //! Records held: every record of an active source, 0 without one.
    int RecordCount() const {
        const TRecordSource* records = Records();
        return records ? records->RecordCount() : 0;
    }
    //! Per record held: 1 when it passes the value filters of both axes; nullptr while the
    //! flags are not computed (no records, or no layout yet).
    virtual const std::vector<std::uint8_t>* IncludedRecords() const = 0;
    //! An update bracket is open: the sums wait for its end.
    virtual bool Updating() const = 0;

    //! The pivot fields.
    virtual TQelOLAPFields& FieldList() = 0;
    //! The vertical axis (values run down the rows).
    virtual TQelOLAPVisibleFields& VerticalAxis() = 0;
    //! The horizontal axis (values run across the columns).
    virtual TQelOLAPVisibleFields& HorizontalAxis() = 0;
    //! The fields summed into the cells.
    virtual TQelOLAPVisibleFields& DataList() = 0;

    //! Record inclusion, node visibility, layout, sums, repaint; nothing inside a bracket.
    virtual void UpdateGrid() = 0;
    //! A pivot field is about to be destroyed: no list may refer to it afterwards.
    virtual void ReleaseField(const TQelOLAPField* field) = 0;

protected:
    ~IPivotContext() = default;
};

}  // namespace kubrix
