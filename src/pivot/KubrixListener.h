#pragma once
// What the pivot model tells those who show it or own it, apart from the model so that a
// listener needs none of the model's headers.

#include <cstdint>
#include <optional>
#include <vector>

namespace kubrix {

class TQelKubrix;
class TQelOLAPField;

//! What the model tells the views and its owner. Every member has an empty default, so a
//! listener implements only what it serves; the model keeps any number of listeners.
class IKubrixListener {
public:
    //! The model shows a new state (a layout, a toggle, a command, a restored state): views repaint.
    virtual void KubrixShown(TQelKubrix& /*grid*/) {}
    //! The top-left cell was pressed while CanEditGrid is set: the owner opens the report editor.
    virtual void KubrixEditGrid(TQelKubrix& /*grid*/) {}
    //! The filter button of the caption cell (col, row) of a placed field was pressed: the owner
    //! opens the field's value filter below that cell (it then sets the entries' Selected flags
    //! and calls UpdateGrid).
    virtual void KubrixValueFilter(TQelKubrix& /*grid*/, TQelOLAPField& /*field*/, int /*col*/, int /*row*/) {}
    //! A data or total cell was double-clicked: the owner narrows the dataset to records, given
    //! by their position in the full record list (nullopt: every record again).
    virtual void KubrixDrillDown(TQelKubrix& /*grid*/, const std::optional<std::vector<std::int32_t>>& /*records*/) {}

protected:
    ~IKubrixListener() = default;
};

}  // namespace kubrix
