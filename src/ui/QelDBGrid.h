#pragma once
// The data grid: shows the records of an in-memory dataset row by row, one column per field.
// It is a base grid in windowed-rows mode over its model (TQelDBGridModel), which keeps the
// window of records, the columns, the texts and the totals and decides what input means; the
// widget paints what the model says and forwards keys, clicks and the wheel to it. On top of
// the base grid: boolean cells drawn as check images, filter buttons in titles, a totals band,
// column group rows above the titles, hints of cut texts, a frame around the current row,
// Ctrl+F search, a columns editor, and a saved column layout in the storage stream form.

#include "ui/QelCustomGrid.h"
#include "ui/QelDBGridInplaceEdit.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbgrid/DBGridModel.h"
#include "support/Variant.h"

namespace kubrix {

class TClientGridDataSet;
class TDataSource;
class TField;
class TQelDBGrid;
class TfrmLocalSearch;
class TfrmColumnsEditor;

//! A column's editor button: chosen from the column (pick list or not), always "...", or none.
enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

//! Images for boolean values and filter buttons; an index outside the list draws nothing.
using TImageList = std::vector<QImage>;

//! The standard images: 0 unchecked, 1 checked, 8 true (checked), 9 false (unchecked), 43 filter,
//! 44 active filter, 55 a filter defined but off; the others are empty.
std::shared_ptr<const TImageList> StandardImageList();

// One column of the data grid: the model's column (field, title, width, visibility, filter and
// group state) with its look (colour, images, text offset) and its editor's settings.
class TQelColumn : public TDBGridColumn {
public:
    explicit TQelColumn(TQelDBGrid& grid);

    //! The title caption (the field's display label unless set; a null text unsets it).
    QString Title() const;
    void SetTitle(const QString& title);

    //! Background of the column's data cells (invalid: the grid's colour).
    QColor Color;
    //! Items of the in-place editor's pick list.
    QStringList PickList;
    //! The editor's button for this column.
    TColumnButtonStyle ButtonStyle = cbsAuto;

    std::shared_ptr<const TImageList> ImageList;
    int ImageList_TrueInd = 8;
    int ImageList_FalseInd = 9;
    int ImageList_FilterInd = 43;
    int ImageList_ActFilterInd = 44;
    int ImageList_NActFilterInd = 55;
    //! Extra offset of the cell text (in/out).
    std::function<void(TQelColumn&, int&)> OnGetTextOfs;

    //! Copies every property and state of another column but its grid.
    void Assign(const TQelColumn& other);
};

enum TTotalsInfoPlace { tipBottom = 0, tipTop = 1 };

// How the totals band looks and where it sits.
class TTotalsInfo {
public:
    TTotalsInfo();

    bool show_totals() const { return Show; }
    void Setshow_totals(bool value);
    QFont Font() const { return FontValue; }
    void SetFont(const QFont& font);
    QColor Color() const { return ColorValue; }
    void SetColor(const QColor& color);
    QColor BackColor() const { return BackColorValue; }
    void SetBackColor(const QColor& color);
    int Height() const { return HeightValue; }
    void SetHeight(int height);
    //! Empty: the field's own display; else the text of the total.
    std::string Format() const { return FormatValue; }
    void SetFormat(const std::string& format);
    TTotalsInfoPlace Place() const { return PlaceValue; }
    void SetPlace(TTotalsInfoPlace place);
    //! Copies every setting (not the handler).
    void Assign(const TTotalsInfo& other);

    std::function<void()> OnChange;

private:
    void Changed();
    bool Show = false;
    QFont FontValue;
    QColor ColorValue{230, 230, 230};
    QColor BackColorValue;
    int HeightValue = 18;
    std::string FormatValue;
    TTotalsInfoPlace PlaceValue = tipTop;
};

class TQelDBGrid : public TQelCustomGrid, private IDBGridModelListener {
    Q_OBJECT

public:
    //! Width of the indicator column.
    static constexpr int IndicatorWidth = 11;
    //! Longest hint text before it is cut and "..." follows.
    static constexpr int MaxHintLength = 800;
    //! Longest group name kept.
    static constexpr int MaxGroupName = TColumnGroups::MaxGroupName;

    explicit TQelDBGrid(QWidget* parent = nullptr);
    ~TQelDBGrid() override;

    //! The model: rows, texts, columns, search and input, with no widget in it.
    TQelDBGridModel& Model() { return GridModel; }
    const TQelDBGridModel& Model() const { return GridModel; }
    //! The data source watched (owned elsewhere); its dataset must be an in-memory one to show.
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    //! The dataset shown, as the model reads it.
    TGridDataSet& GridData() const;

    // ---- columns
    int ColumnCount() const { return GridModel.ColumnCount(); }
    TQelColumn& Column(int index) const { return static_cast<TQelColumn&>(GridModel.Column(index)); }
    //! Adds a column at the end.
    TQelColumn& AddColumn(const std::string& fieldName = {}) { return static_cast<TQelColumn&>(GridModel.AddColumn(fieldName)); }
    //! The first column whose field is field, nullptr when none.
    TQelColumn* ColumnByField(const TField* field) const;
    //! The selected (current) column, -1 when none.
    int SelectedIndex() const { return GridModel.SelectedIndex(); }
    void SetSelectedIndex(int index) { GridModel.SelectColumn(index); }

    // ---- properties
    TTotalsInfo& TotalsInfo() { return Totals; }
    void SetTotalsInfo(const TTotalsInfo& other) { Totals.Assign(other); }
    //! Data columns frozen at the left (the base grid's fixed columns are these and the indicator).
    int FixedCols() const { return GridModel.FixedCols(); }
    void SetFixedCols(int value) { GridModel.SetFixedCols(value); }
    bool ShowVerticalScroll() const { return VScroll; }
    void SetShowVerticalScroll(bool value);
    bool CanEditCols = true;
    QString ColumnsGroups() const;
    void SetColumnsGroups(const QString& text);
    bool ShowColumnsGroups() const { return ShowGroups; }
    void SetShowColumnsGroups(bool value);
    //! Depth of the column group tree (the number of group rows).
    int GroupDepth() const { return GridModel.Groups().Depth(); }
    std::function<void()> DeleteAction;
    bool CanExportToExcel = false;
    int WhatSave = 0;
    int SaveIndex = 0;
    //! The columns editor's window properties, kept between editor sessions.
    Variant EditorFormProps;

    // ---- events
    std::function<void(TQelColumn&, Qt::MouseButton)> OnFilterBtnClick;
    std::function<void(TQelColumn&, QStringList&)> OnGetPickListitems;
    //! May change the in-place editor's style for a column (in/out).
    std::function<void(TQelColumn&, TEditStyle&)> OnGetEditStyle;
    //! The "..." button of the in-place editor was pressed.
    std::function<void(TQelDBGrid&)> OnEditButtonClick;
    std::function<void(TQelColumn&)> OnColWidthChange;
    std::function<void()> OnEditColumns;
    std::function<void(TQelDBGrid&, TQelColumn&, bool&)> OnCanEditShow;
    std::function<void(TQelDBGrid&, TfrmLocalSearch&)> OnInitSearchForm;
    std::function<void(TQelDBGrid&, int col, int row, bool&)> OnDoHint;
    std::function<void()> BevoreMoveBy;
    std::function<void()> OnResize;
    //! Asked first about a wheel turn down (up); setting handled keeps the record where it is.
    std::function<void(TQelDBGrid&, Qt::KeyboardModifiers, QPoint, bool& handled)> OnMouseWheelDown, OnMouseWheelUp;

    // ---- operations
    //! The saved column layout (seven-element array, column records in the storage stream form).
    Variant GetColumnsAsVariant() const;
    //! Restores what a layout holds; malformed parts are skipped.
    void SetColumnsAsVariant(const Variant& layout);
    //! Flips the boolean field of the selected column in the current record (edit state, no post).
    void RevertBooleanValue() { GridModel.RevertBooleanValue(); }
    //! Opens the columns editor (or calls OnEditColumns).
    void EditColumns();
    //! The open columns editor, nullptr when none.
    TfrmColumnsEditor* ColumnsEditor() const;
    //! Shows the search window (made on first use).
    void ShowSearch();
    TfrmLocalSearch* SearchForm() const { return Search; }

    //! The in-place editor's style for a column: from its button style and pick list, then
    //! OnGetEditStyle.
    TEditStyle GetEditStyle(TQelColumn& column) const;
    //! The in-place editor, nullptr until it first opened.
    TQelDBGridInplaceEdit* InplaceEdit() const;

    // ---- records and rows
    //! Records shown by the dataset.
    int ShownRecordCount() const { return GridModel.ShownRecordCount(); }
    //! First shown position in the window.
    int TopPos() const { return GridModel.TopPos(); }
    //! Data rows that fit in the window.
    int WindowRows() const override;
    //! Makes the record at a shown position current (scrolling it into view).
    void MoveToPos(int pos) { GridModel.MoveToPos(pos); }
    //! Grid column of a column (the indicator is grid column 0), and back (-1 for the indicator).
    int GridColOf(int column) const { return column + 1; }
    int ColumnOfGridCol(int col) const { return col - 1; }
    //! The text a data cell shows (grid row from 1), empty outside the records.
    QString CellText(int column, int row) const;
    //! The hint text for a viewport point (empty: no hint there).
    QString HintAt(const QPoint& pos);
    //! The rectangle of a title's filter button (empty when the column shows none).
    QRect FilterButtonRect(int column) const;
    //! The text the totals band shows for a column (empty when it shows none).
    QString TotalText(int column) const;
    //! Band rectangle of the totals (empty when not shown).
    QRect TotalsRect() const;
    //! The title row shows the columns' captions; without it the records start at the top.
    bool ShowTitles() const { return Titles; }
    void SetShowTitles(bool value);

signals:
    //! A data cell was double-clicked.
    void recordDoubleClicked(int column, int recordIndex);
    //! The dataset opened and the columns were bound to its fields (made anew when default).
    void columnsRebound();
    //! The records shown changed (opened, filtered, narrowed, edited).
    void recordsChanged();
    //! A column's title was clicked with the left button (not on its filter button or border).
    void titleClicked(int column);

protected:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, TCellState state) override;
    QString GetEditText(int col, int row) const override;
    bool CanEditShow() const override;
    QLineEdit* CreateEditor() override;
    void EditorShowing() override;
    void MouseDown(QMouseEvent* event, TGridCoord cell) override;
    void MouseMove(QMouseEvent* event, TGridCoord cell) override;
    void MouseUp(QMouseEvent* event, TGridCoord cell) override;
    void DblClick(QMouseEvent* event, TGridCoord cell) override;
    void MouseLeave() override;
    void PaintBands(QPainter& painter, const QRect& top, const QRect& bottom) override;
    void GeometryChanged(TGridChange kind) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // What the model asks and tells.
    std::unique_ptr<TDBGridColumn> CreateColumn(TQelDBGridModel& model) override;
    int DefaultColumnWidth(const TGridFieldInfo& field) const override;
    void ColumnsDropping() override;
    void ColumnsChanged() override;
    void ColumnWidthSet(TDBGridColumn& column) override;
    void ColumnSelected(int column) override;
    void Rebound(bool active) override;
    void RecordsChanged() override;
    void ActiveMoved() override;
    void ValuesChanged() override;
    void BeforeMove() override;
    void SearchAsked() override { ShowSearch(); }
    void DeleteAsked() override;

    void LayoutColumns();
    void LayoutRows();
    void UpdateBands();
    void UpdateVScroll();
    void SyncCurrent();
    void CommitEditor();
    void PrepareEditor();
    int TitleRowHeight() const;
    int GroupBandHeight() const;
    void PaintGroups(QPainter& painter, const QRect& band);
    void PaintTotals(QPainter& painter, const QRect& band);

    std::unique_ptr<TClientGridDataSet> Data;
    TQelDBGridModel GridModel{*this};
    TTotalsInfo Totals;
    bool VScroll = true;
    bool ShowGroups = false;
    bool Titles = true;
    bool Syncing = false;
    bool LayingOut = false;
    bool FilterPressed = false;
    bool HandCursor = false;
    QPointer<QWidget> Editor_;
    TfrmLocalSearch* Search = nullptr;
    QString EditorStartText;
};

}  // namespace kubrix
