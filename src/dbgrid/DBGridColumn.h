#pragma once
// One column of a data grid as its model keeps it: the field it shows (bound by name while the
// dataset is open), its title, width and visibility, the state the application keeps on it (a
// filter, a group path) and its place among the frozen columns. How it looks (colours, images,
// the editor's pick list) belongs to the view, which makes its columns from this class.

#include <optional>
#include <string>
#include <vector>

#include "support/FieldTypes.h"
#include "support/Variant.h"

namespace kubrix {

class TQelDBGridModel;

class TDBGridColumn {
public:
    explicit TDBGridColumn(TQelDBGridModel& model);
    virtual ~TDBGridColumn() = default;
    TDBGridColumn(const TDBGridColumn&) = delete;
    TDBGridColumn& operator=(const TDBGridColumn&) = delete;

    //! The grid model the column belongs to.
    TQelDBGridModel& Model() const { return Owner; }
    //! Position among the grid's columns.
    int Index() const;
    //! Moves the column to a position (clamped to the column count).
    void SetIndex(int index);

    const std::string& FieldName() const { return FieldNameText; }
    void SetFieldName(const std::string& name);
    //! The field shown: its index in the dataset's field list, -1 when the name names none or
    //! the dataset is closed.
    int FieldIndex() const { return FieldNo; }
    //! The bound field's type (ftUnknown without one).
    TFieldType FieldType() const { return FieldNo < 0 ? ftUnknown : BoundType; }

    //! The title set for the column (nullopt: none, the field's caption shows).
    const std::optional<std::string>& TitleText() const { return TitleValue; }
    void SetTitleText(std::optional<std::string> title) { TitleValue = std::move(title); }
    //! The caption shown: the title, else the field's display label, else the field name.
    std::string Title() const;

    //! Width in pixels: the current width, or for a hidden column the width it had while shown.
    int Width() const { return WidthPx; }
    //! Sets the width (clamped to what a grid line can be); the view hears it was set.
    void SetWidth(int width);
    bool Visible() const { return IsVisible; }
    void SetVisible(bool value);

    //! Not editable in the grid (no toggling of booleans, no in-place editor).
    bool ReadOnly = false;
    //! Offered in the columns editor; a restored layout shows the column only when set.
    bool EnabledForEditor = true;
    //! The title shows a filter button.
    bool LocalFilter = true;
    //! Kept for the application.
    std::string KeyField;
    //! The path of the column's group: one name per level, outermost first.
    std::vector<std::string> Group;
    //! Kept for the application (a new GUID text per column, given by the view).
    std::string Guid;

    //! The filter is on (switching it on shows the column).
    bool Filtered() const { return IsFiltered; }
    void SetFiltered(bool value);
    std::string FilterText;
    Variant FilterValue;

    //! The column's index is below the grid's FixedCols.
    bool Fixed() const;
    //! True adds the column to the frozen columns, moving it to the last frozen place (while
    //! FixedCols is below the column count - 1); false moves it out of them.
    void SetFixed(bool value);

    //! Copies every property and state of another column but its model (the field is bound
    //! again by name).
    void Assign(const TDBGridColumn& other);

private:
    friend class TQelDBGridModel;
    TQelDBGridModel& Owner;
    std::string FieldNameText;
    int FieldNo = -1;
    TFieldType BoundType = ftUnknown;
    std::optional<std::string> TitleValue;
    int WidthPx = 64;
    bool IsVisible = true;
    bool IsFiltered = false;
};

}  // namespace kubrix
