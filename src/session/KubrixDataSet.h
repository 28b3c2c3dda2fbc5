#pragma once
// The dataset of a session (its qData).

#include "dataset/QelODBCClient.h"

namespace kubrix {

//! The control's dataset: an in-memory dataset whose field objects and definitions the
//! control can drop before it sets a new query.
class TKubrixDataSet : public TQelODBCClient {
public:
    //! Frees the field objects and the field definitions (the dataset must be closed).
    void ClearFields() {
        DestroyFields();
        FieldDefs().Clear();
    }
};

}  // namespace kubrix
