#pragma once
// The window's records panel: a data grid over the control's dataset showing the records behind
// the last drill-down (every record when none is in force), with the totals row on for the
// layout's number data fields (in the pivot's number format, its columns widened to show them),
// Ctrl+F search and the columns editor. A click on a title orders the records by its field (a
// second click reverses); a drag or Shift+click selects records, which Ctrl+C and the context
// menu copy as tab-separated text. Its column layout is saved beside the window's state file.

#include <QWidget>

#include <string>

#include "support/Variant.h"

class QLabel;
class QMenu;

namespace kubrix {
class TKubrixX;
class TQelDBGrid;
}  // namespace kubrix

namespace kubrix::app {

class RecordsPanel : public QWidget {
    Q_OBJECT

public:
    explicit RecordsPanel(TKubrixX& control, QWidget* parent = nullptr);
    ~RecordsPanel() override;

    TQelDBGrid& Grid() { return *grid_; }
    //! Switches the totals of the layout's data fields on (and only those) and shows the totals
    //! row when any of them carries totals.
    void FollowLayout();
    //! The file the column layout is kept in beside a state file.
    static std::string LayoutFileOf(const std::string& stateFile);
    //! Writes the column layout beside the state file (a new file renamed over the old one).
    void SaveLayout(const std::string& stateFile);
    //! Restores the column layout kept beside the state file; a missing file changes nothing.
    void LoadLayout(const std::string& stateFile);

    //! The records of the selected block (every shown record when no block of two or more cells
    //! is selected) as tab-separated text:
    //! a line of the shown columns' titles, then a line per record.
    std::string RecordsAsTabText() const;
    //! Puts RecordsAsTabText on the clipboard.
    void CopyRecords();
    //! Orders the records by the column's field, ascending, or descending when they are ordered
    //! ascending by it already.
    void OrderByColumn(int column);
    //! The context menu (copy, export of the records).
    QMenu* ContextMenu() const { return menu_; }

signals:
    //! The user asked to write the records to a file.
    void exportAsked();

private:
    void UpdateCaption();
    //! Widens the columns whose total does not fit.
    void FitTotals();
    //! After the whole record list was ordered: the pivot is laid out again over it.
    void PivotFollowsOrder();

    TKubrixX& control_;
    TQelDBGrid* grid_ = nullptr;
    QLabel* caption_ = nullptr;
    QMenu* menu_ = nullptr;
    bool wasDrilled_ = false;
    Variant layout_;  // the last restored layout, applied again when the dataset opens anew
};

//! Drills down at the cell of "ROW,COL" (addressed as `kubrix export --drill` does: lines and
//! cells of the output without numbers, header lines included). False with a message otherwise.
//! The grid cell drilled is given in col and row when they are not null.
bool DrillAt(TKubrixX& control, const std::string& spec, std::string& error, int* col = nullptr, int* row = nullptr);

}  // namespace kubrix::app
