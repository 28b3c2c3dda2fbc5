#pragma once
// The data grid's in-place editor: a line edit with, by its edit style, a "..." button that runs
// the grid's button action or a drop-down button opening the column's pick list.

#include <QLineEdit>

class QListWidget;
class QToolButton;

namespace kubrix {

class TQelDBGrid;

//! How the in-place editor offers values: typing only, a button with an action, or a drop-down list.
enum TEditStyle { esSimple, esEllipsis, esPickList };

class TQelDBGridInplaceEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TQelDBGridInplaceEdit(TQelDBGrid& grid, QWidget* parent);
    ~TQelDBGridInplaceEdit() override;

    TEditStyle EditStyle() const { return Style; }
    void SetEditStyle(TEditStyle style);
    //! The button at the right edge (hidden in the simple style).
    QToolButton* Button() const { return Btn; }
    //! The drop-down list (made on first drop-down) and whether it shows.
    QListWidget* PickListWidget() const { return List; }
    bool ListVisible() const;
    //! Fills the list from the column (and OnGetPickListitems) and shows it below the editor.
    void DropDown();
    //! Hides the list; accept takes its current item as the editor's text.
    void CloseUp(bool accept);
    //! The button's action: the drop-down, or the grid's button action.
    void EditButtonClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceButton();
    TQelDBGrid& Grid;
    TEditStyle Style = esSimple;
    QToolButton* Btn = nullptr;
    QListWidget* List = nullptr;
};

}  // namespace kubrix
