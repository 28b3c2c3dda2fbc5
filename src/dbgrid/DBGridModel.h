#pragma once
// The data grid's model: what a data grid shows of a dataset and what its input means, with no
// widget in it. Rows are a window on the shown records: row r (from 1; row 0 holds the titles)
// shows the record at TopPos() + r - 1, and nothing is kept per record, so a million records
// cost what the rows in the window cost. The model keeps the columns (bound to fields by name),
// the frozen count, the column groups and the selected column, makes the display texts and the
// totals' texts, searches the records, restores and saves the column layout, and carries out
// keys, clicks and wheel turns on the records. It reads the dataset only through a grid data set
// and tells its view, through one listener, what to lay out and paint again.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbgrid/ColumnGroups.h"
#include "dbgrid/DBGridColumn.h"
#include "support/ColumnsLayout.h"
#include "support/GridDataSet.h"

namespace kubrix {

class TQelDBGridModel;

//! What the model asks of its view and tells it.
class IDBGridModelListener {
public:
    //! Makes a column of the view's own kind.
    virtual std::unique_ptr<TDBGridColumn> CreateColumn(TQelDBGridModel& model) = 0;
    //! Data rows that fit in the view (at least 1).
    virtual int WindowRows() const = 0;
    //! Width in pixels of a default column made for a field.
    virtual int DefaultColumnWidth(const TGridFieldInfo& field) const = 0;
    //! The columns are about to be dropped and made anew (an editor of them must go first).
    virtual void ColumnsDropping() {}
    //! Columns, their widths or visibility, or the frozen count changed: lay them out again.
    virtual void ColumnsChanged() {}
    //! A column's width was set by a caller or by the user's drag.
    virtual void ColumnWidthSet(TDBGridColumn& /*column*/) {}
    //! A column was made the selected one: bring it into view.
    virtual void ColumnSelected(int /*column*/) {}
    //! The dataset opened, closed or changed its fields: the columns were bound again (made
    //! anew when default) and the window went back to the first record.
    virtual void Rebound(bool /*active*/) {}
    //! The records shown changed (opened, filtered, narrowed, edited).
    virtual void RecordsChanged() {}
    //! The active record moved: put the current cell on it.
    virtual void ActiveMoved() {}
    //! A value or the edit state changed: paint again.
    virtual void ValuesChanged() {}
    //! The user is about to move the active record.
    virtual void BeforeMove() {}
    //! Keys that ask the view: open the search window, run the delete action.
    virtual void SearchAsked() {}
    virtual void DeleteAsked() {}

protected:
    ~IDBGridModelListener() = default;
};

//! Keys the model acts on; the view maps its key events to these.
enum class TDBGridKey {
    Down,
    Up,
    PageDown,
    PageUp,
    First,   //!< Ctrl+Home
    Last,    //!< Ctrl+End
    Toggle,  //!< Space: flips the selected column's boolean
    Cancel,  //!< Escape: drops the edit under way
    Search,  //!< Ctrl+F
    Delete,  //!< Ctrl+Delete
};

class TQelDBGridModel : private IGridDataSetListener {
public:
    explicit TQelDBGridModel(IDBGridModelListener& view);
    ~TQelDBGridModel();
    TQelDBGridModel(const TQelDBGridModel&) = delete;
    TQelDBGridModel& operator=(const TQelDBGridModel&) = delete;

    // ---- data
    //! The data set read (owned elsewhere; nullptr: none). Rebind follows a change of what it reads.
    TGridDataSet* DataSet() const { return Data; }
    void SetDataSet(TGridDataSet* data);
    //! Binds the columns to the fields again (makes them anew when default), goes back to the
    //! first record and tells the view (Rebound).
    void Rebind();
    //! The data set is open.
    bool Active() const { return Data && Data->Active(); }
    //! Open and not empty: there is an active record to show and edit.
    bool HasRecords() const { return Active() && !Data->IsEmpty(); }
    //! The active record is being edited or inserted.
    bool Editing() const { return Data && Data->Editing(); }

    // ---- columns
    int ColumnCount() const { return static_cast<int>(Columns.size()); }
    TDBGridColumn& Column(int index) const { return *Columns.at(static_cast<std::size_t>(index)); }
    //! Adds a column at the end (the columns are no longer the default ones).
    TDBGridColumn& AddColumn(const std::string& fieldName = {});
    void ClearColumns();
    //! The columns were made from the fields and are made anew when the dataset opens.
    bool DefaultColumns() const { return Defaults; }
    //! Index of the first column bound to a field, -1 when none.
    int ColumnByField(int field) const;
    //! The selected (current) column, -1 when none.
    int SelectedIndex() const;
    //! Selects a column (ignored outside the columns); the view brings it into view.
    void SelectColumn(int index);
    //! The field of the selected column, -1 when none.
    int SelectedField() const;
    //! Data columns frozen at the left (clamped to the column count).
    int FixedCols() const { return FixedColsValue; }
    void SetFixedCols(int value);
    //! The user dragged a column's border: the width is kept and the view told.
    void ColumnSized(int column, int width);
    //! Tells the view that the columns changed, unless a layout is being restored.
    void ColumnsChanged();
    TColumnGroups& Groups() { return GroupTree; }
    const TColumnGroups& Groups() const { return GroupTree; }
    //! The columns whose group path is the group's own (not its subgroups').
    std::vector<int> ColumnsOfGroup(const TColumnGroup& group) const;

    // ---- records and rows
    //! Records shown by the data set.
    int ShownRecordCount() const;
    //! Record index of the record at a shown position, -1 outside.
    int RecordAtPos(int pos) const;
    //! Record index of the record in a row, -1 for the titles and below the records.
    int RecordAtRow(int row) const { return row < 1 ? -1 : RecordAtPos(Top + row - 1); }
    //! Shown position of the active record, -1 when none.
    int ActivePos() const;
    //! First shown position in the window.
    int TopPos() const { return Top; }
    void SetTopPos(int pos) { Top = pos; }
    //! Rows of the window: the titles and the records in it.
    int RowCount() const { return Rows; }
    //! Fits the window to the records (the first position clamped) and returns the row count.
    int LayoutRows();
    //! Moves the window so that the active record lies in it.
    void FollowActive();
    //! After the window moved on its own (a scroll bar): the active record follows into it.
    void FollowWindow();
    //! The row of the active record in the window, 0 when none.
    int ActiveRow() const;
    //! Makes the record at a shown position active; the view puts the current cell on it.
    void MoveRecord(int pos);
    //! The same with the position clamped to the shown records.
    void MoveToPos(int pos);

    // ---- texts
    //! Display texts of a row's columns (the edited record's from its buffer); kept until
    //! ForgetTexts, so that a row is read once per paint.
    const std::vector<std::string>& RowTexts(int row) const;
    void ForgetTexts() const;
    //! The text a data cell shows now (read afresh), empty outside the records.
    std::string CellText(int column, int row) const;
    //! The value of a boolean cell; false when the column has no field or the record is none.
    bool CellBool(int column, int record, bool& value) const;
    //! The text the in-place editor starts with on the active record (empty without a field).
    std::string CurrentText(int column) const;
    //! A column whose field's totals switch is on: the totals band shows a cell for it.
    bool ShowsTotal(int column) const;
    //! The text of a column's total: with format (else the field's own) as an amount, else as
    //! plain text; nullopt when the column shows no total or it is null.
    std::optional<std::string> TotalText(int column, const std::string& format) const;

    // ---- editing
    //! The in-place editor may open on a column of the active record (the grid's own rule).
    bool CanEdit(int column) const;
    //! An open data set without a record to write into.
    bool NothingToEdit() const;
    //! The text as it is written into a column's field: either separator typed into a BCD
    //! field means the decimal separator.
    std::string TypedText(int column, std::string text) const;
    //! Writes a typed text into the column's field of the active record (edit state, no post);
    //! an error is shown, and false returned.
    bool WriteText(int column, const std::string& text);
    //! Flips the boolean field of the selected column in the active record (edit state, no post).
    void RevertBooleanValue();

    // ---- input
    //! Carries out a key (an error is shown, not passed on); false when the key means nothing
    //! here now and goes to the view's default handling. editorOpen: the in-place editor has it.
    bool KeyPressed(TDBGridKey key, bool editorOpen);
    //! The user made another cell current: its column (-1: none) is selected, its row's record
    //! (row 0: none) made active.
    void CurrentCellMoved(int column, int row);
    //! A left press on a data cell, after it became current: flips a boolean unless read-only.
    void CellPressed(int column);
    //! A wheel turn moves the active record one down or up; false when nothing is open.
    bool Wheel(bool down);

    // ---- search
    //! Finds the next cell after the current one, row by row or column by column, wrapping
    //! around, whose text matches (nulls give the empty text; records hidden are skipped), in
    //! the visible columns of data and lookup fields; selects its column and makes its record
    //! active. False when nothing matches.
    bool Search(const std::function<bool(const std::string& text)>& matches, bool byRows);

    // ---- layout
    //! The column records and the frozen count of the saved layout.
    TSavedColumnsLayout SaveLayout() const;
    //! Restores what the records hold (columns not found are skipped) and the frozen count;
    //! the totals band is to show when nullopt is not returned (a record carried a totals
    //! switch), with the value returned.
    std::optional<bool> RestoreLayout(const TSavedColumnsLayout& layout);

private:
    friend class TDBGridColumn;
    void GridDataSetChanged(TGridDataSetChange change) override;
    void BuildDefaultColumns();
    void BindFields();
    void Bind(TDBGridColumn& column) const;
    void RebuildVisibleMap();
    //! Runs an action of the user's: an error is shown instead of passed on.
    void Guarded(const std::function<void()>& action);

    IDBGridModelListener& View;
    TGridDataSet* Data = nullptr;
    std::vector<std::unique_ptr<TDBGridColumn>> Columns;
    bool Defaults = true;
    int FixedColsValue = 0;
    int SelectedCol = 0;
    TColumnGroups GroupTree;
    bool Restoring = false;
    // Shown records: identity over the record list unless something hides records, then the
    // indexes of the shown ones in order.
    bool MapIdentity = true;
    std::vector<int> VisibleMap;
    int Top = 0;
    int Rows = 1;
    mutable std::vector<std::optional<std::vector<std::string>>> TextCache;
    // Totals of float fields, which the data set sums on each call: summed once per change of
    // the records.
    mutable std::vector<std::pair<int, Variant>> FloatTotals;
    mutable bool FloatTotalsValid = false;
};

}  // namespace kubrix
