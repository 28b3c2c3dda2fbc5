/*
 * Implements a data grid over a dataset, with a TQelDBGridModel that reads the records and keeps
 * the current record, row window, texts and totals. Grid column 0 is the record indicator and
 * column i+1 shows TQelColumn i. Grid row 0 holds the titles and the rows below it show a window
 * of records. The widget turns the model's callbacks (records changed, active record moved,
 * rebinding) into layouts of the geometry and moves of the current cell. A Syncing flag keeps
 * those programmatic moves from being sent back to the model as user moves. The widget also paints
 * a column-group band and a totals band, edits cells in place by writing typed text through the
 * model, and saves and restores the column layout along with the totals settings.
 */
#include "ui/QelDBGrid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QUuid>
#include <QWheelEvent>

#include <algorithm>

#include "dataset/ClientGridDataSet.h"
#include "support/ColumnsLayout.h"
#include "support/ValueCodec.h"
#include "ui/FrmColumnsEditor.h"
#include "ui/FrmLocalSearch.h"

namespace kubrix {

namespace {

// The explicit length keeps any embedded null bytes in the text.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Colours travel in layouts as 0x00BBGGRR; negative values name system colours.
std::int32_t ColorToInt(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
// A colour number 0x00336699 gives red 0x99, green 0x66 and blue 0x33; any negative number gives
// the supplied system colour.
QColor IntToColor(std::int32_t v, const QColor& system) {
    if (v < 0) return system;
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// A 13×13 white box with a grey border, plus a two-stroke tick when checked.
QImage CheckImage(bool checked) {
    QImage img(13, 13, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(0, 0, 12, 12);
    if (checked) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(3, 6, 5, 9);
        p.drawLine(5, 9, 10, 3);
    }
    return img;
}

// A 10×10 funnel shape in the given colour on a transparent background.
QImage FunnelImage(const QColor& color) {
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPoint funnel[] = {{0, 1}, {9, 1}, {6, 5}, {6, 9}, {3, 9}, {3, 5}};
    p.drawPolygon(funnel, 6);
    return img;
}

}  // namespace

// Builds a 56-slot list once, on first call, and shares it read-only. Slots 0 and 9 hold empty
// boxes, 1 and 8 ticked boxes, and 43, 44 and 55 funnels in three colours. The other slots are
// left as the list created them.
std::shared_ptr<const TImageList> StandardImageList() {
    static const std::shared_ptr<const TImageList> list = [] {
        auto images = std::make_shared<TImageList>(56);
        (*images)[0] = CheckImage(false);
        (*images)[1] = CheckImage(true);
        (*images)[8] = CheckImage(true);
        (*images)[9] = CheckImage(false);
        (*images)[43] = FunnelImage(QColor(0x40, 0x40, 0x40));
        (*images)[44] = FunnelImage(QColor(0xE0, 0x20, 0x20));
        (*images)[55] = FunnelImage(QColor(0xB0, 0xB0, 0xB0));
        return std::shared_ptr<const TImageList>(images);
    }();
    return list;
}

// ----------------------------------------------------------------------------------------------------
// TQelColumn

TQelColumn::TQelColumn(TQelDBGrid& grid) : TDBGridColumn(grid.Model()) {
    // Each new column gets a fresh upper-case UUID in braces.
    Guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
}

QString TQelColumn::Title() const { return Q(TDBGridColumn::Title()); }

// A null QString is passed as no title at all, which is kept apart from an empty title.
void TQelColumn::SetTitle(const QString& title) {
    SetTitleText(title.isNull() ? std::nullopt : std::optional<std::string>(title.toStdString()));
}

// Copies the grid-specific settings here, then hands the rest to the base column's Assign.
void TQelColumn::Assign(const TQelColumn& o) {
    Color = o.Color;
    PickList = o.PickList;
    ButtonStyle = o.ButtonStyle;
    ImageList = o.ImageList;
    ImageList_TrueInd = o.ImageList_TrueInd;
    ImageList_FalseInd = o.ImageList_FalseInd;
    ImageList_FilterInd = o.ImageList_FilterInd;
    ImageList_ActFilterInd = o.ImageList_ActFilterInd;
    ImageList_NActFilterInd = o.ImageList_NActFilterInd;
    OnGetTextOfs = o.OnGetTextOfs;
    TDBGridColumn::Assign(o);
}

// ----------------------------------------------------------------------------------------------------
// TTotalsInfo

TTotalsInfo::TTotalsInfo() : BackColorValue(QApplication::palette().color(QPalette::Button)) {}

// The grid sets OnChange to UpdateBands, so each change of a setting lays the bands out again.
void TTotalsInfo::Changed() {
    if (OnChange) OnChange();
}

void TTotalsInfo::Setshow_totals(bool value) {
    // Each setter returns early when the value is unchanged, so there is no needless relayout.
    if (Show == value) return;
    Show = value;
    Changed();
}

// Always notifies, and can only raise the height. For example, a font 14 pixels high makes the
// height at least 16, but a smaller font never shrinks it.
void TTotalsInfo::SetFont(const QFont& font) {
    FontValue = font;
    HeightValue = std::max(HeightValue, QFontMetrics(font).height() + 2);
    Changed();
}

void TTotalsInfo::SetColor(const QColor& color) {
    if (ColorValue == color) return;
    ColorValue = color;
    Changed();
}

void TTotalsInfo::SetBackColor(const QColor& color) {
    if (BackColorValue == color) return;
    BackColorValue = color;
    Changed();
}

void TTotalsInfo::SetHeight(int height) {
    // For example, 1500 becomes 1000 and -5 becomes 0, and the early return then compares the
    // clamped value.
    height = std::clamp(height, 0, 1000);
    if (HeightValue == height) return;
    HeightValue = height;
    Changed();
}

void TTotalsInfo::SetFormat(const std::string& format) {
    if (FormatValue == format) return;
    FormatValue = format;
    Changed();
}

void TTotalsInfo::SetPlace(TTotalsInfoPlace place) {
    if (PlaceValue == place) return;
    PlaceValue = place;
    Changed();
}

// Copies every setting and then notifies once, rather than once per setting.
void TTotalsInfo::Assign(const TTotalsInfo& o) {
    Show = o.Show;
    FontValue = o.FontValue;
    ColorValue = o.ColorValue;
    BackColorValue = o.BackColorValue;
    HeightValue = o.HeightValue;
    FormatValue = o.FormatValue;
    PlaceValue = o.PlaceValue;
    Changed();
}

// ----------------------------------------------------------------------------------------------------
// TQelDBGrid: set-up

TQelDBGrid::TQelDBGrid(QWidget* parent) : TQelCustomGrid(parent), Data(std::make_unique<TClientGridDataSet>()) {
    SetRowsWindowed(true);
    // The rows are windowed, meaning only the visible records get grid rows. Column sizing and
    // editing are allowed, the totals start white on white, and the grid owns its
    // TClientGridDataSet.
    SetOptions(goColSizing | goEditing);
    Totals.SetColor(Qt::white);
    Totals.SetBackColor(Qt::white);
    Totals.OnChange = [this] { UpdateBands(); };
    SetFixedRows(0);
    GridModel.SetDataSet(Data.get());
    connect(this, &TQelCustomGrid::currentChanged, this, [this](int col, int row) {
        // The model hears only the user's moves: during Syncing the move came from the grid
        // itself. A move onto the indicator column is reported as column -1.
        if (!Syncing) GridModel.CurrentCellMoved(col >= 1 ? ColumnOfGridCol(col) : -1, row);
    });
    LayoutColumns();
    LayoutRows();
}

// Unhooks the source so the dataset stops following it once the grid is gone.
TQelDBGrid::~TQelDBGrid() { Data->SetDataSource(nullptr); }

TDataSource* TQelDBGrid::DataSource() const { return Data->DataSource(); }

void TQelDBGrid::SetDataSource(TDataSource* source) {
    // The model rebinds after the dataset takes its new source, and reaches the grid through
    // Rebound.
    Data->SetDataSource(source);
    GridModel.Rebind();
}

TGridDataSet& TQelDBGrid::GridData() const { return *Data; }

TQelColumn* TQelDBGrid::ColumnByField(const TField* field) const {
    // Returns null when the field is shown by no column.
    const int column = GridModel.ColumnByField(Data->IndexOf(field));
    return column < 0 ? nullptr : &Column(column);
}

std::unique_ptr<TDBGridColumn> TQelDBGrid::CreateColumn(TQelDBGridModel&) { return std::make_unique<TQelColumn>(*this); }

// Takes the field's display width as a character count, at least 12 for numeric fields, then
// clamped to 4..24. The result is that many average characters plus 8, at least the title's width
// plus 8, and at most 200. For example, a 5-wide number with a 7-pixel average character gives 12
// × 7 + 8 = 92.
int TQelDBGrid::DefaultColumnWidth(const TGridFieldInfo& f) const {
    const QFontMetrics fm(font());
    const int chars = std::clamp(IsNumericType(f.DataType) ? std::max(f.DisplayWidth, 12) : f.DisplayWidth, 4, 24);
    const int titleWidth = fm.horizontalAdvance(Q(f.DisplayLabel)) + 8;
    return std::min(std::max(chars * fm.averageCharWidth() + 8, titleWidth), 200);
}

// An open columns editor refers to the columns that go now.
void TQelDBGrid::ColumnsDropping() {
    if (Editor_) delete Editor_.data();
}

void TQelDBGrid::ColumnsChanged() {
    // Changes made while the grid lays out its own columns do not start another layout.
    if (LayingOut) return;
    LayoutColumns();
}

void TQelDBGrid::ColumnWidthSet(TDBGridColumn& column) {
    if (OnColWidthChange) OnColWidthChange(static_cast<TQelColumn&>(column));
}

void TQelDBGrid::ColumnSelected(int column) {
    // Scrolls the selected column into view on the current row, or on row 0 when there is no
    // current row.
    SyncCurrent();
    ScrollToCell(GridColOf(column), std::max(0, Current().Row));
}

// After a rebinding, columns, rows and the current cell are all rebuilt. columnsRebound is emitted
// only when the new dataset is active, while recordsChanged is always emitted.
void TQelDBGrid::Rebound(bool active) {
    LayoutColumns();
    LayoutRows();
    SyncCurrent();
    if (active) emit columnsRebound();
    emit recordsChanged();
}

// Records added, removed or filtered change the number of rows, so the rows are laid out again
// before the current cell follows.
void TQelDBGrid::RecordsChanged() {
    LayoutRows();
    SyncCurrent();
    viewport()->update();
    emit recordsChanged();
}

// Only the current record moved, so syncing the current cell and repainting is enough.
void TQelDBGrid::ActiveMoved() {
    SyncCurrent();
    viewport()->update();
}

void TQelDBGrid::ValuesChanged() { viewport()->update(); }

void TQelDBGrid::BeforeMove() {
    // Passes the model's notice, sent before the current record moves, to the BevoreMoveBy handler
    // if one is set.
    if (BevoreMoveBy) BevoreMoveBy();
}

void TQelDBGrid::DeleteAsked() {
    if (DeleteAction) DeleteAction();
}

void TQelDBGrid::SetShowVerticalScroll(bool value) {
    VScroll = value;
    // With the scroll bar off, the policy hides it for good, not just when it has nothing to
    // scroll.
    setVerticalScrollBarPolicy(value ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TQelDBGrid::SetShowColumnsGroups(bool value) {
    ShowGroups = value;
    UpdateBands();
}

// ----------------------------------------------------------------------------------------------------
// Layout of columns and rows

int TQelDBGrid::TitleRowHeight() const { return Titles ? DefaultRowHeight() : 0; }

// Titles change the height of row 0, so the rows and the current cell are laid out again.
void TQelDBGrid::SetShowTitles(bool value) {
    if (Titles == value) return;
    Titles = value;
    LayoutRows();
    SyncCurrent();
    viewport()->update();
}

// Grid column 0 is the indicator and column i+1 is TQelColumn i. A hidden column keeps its Width
// but gets an actual size of 0. The fixed count is zeroed while the count changes, then set to the
// indicator plus FixedCols; for example, 3 columns with one frozen give 4 grid columns, 2 of them
// fixed. Syncing and LayingOut are raised so the grid's own notices are ignored, and cached texts
// are dropped because the columns changed.
void TQelDBGrid::LayoutColumns() {
    const bool wasSyncing = Syncing;
    Syncing = true;
    LayingOut = true;
    {
        TGridUpdateGuard batch(Geometry());
        TGridAxis& cols = Geometry().Cols();
        const int n = ColumnCount();
        cols.SetFixedCount(0);
        cols.SetCount(1 + n);
        cols.SetSize(0, IndicatorWidth);
        for (int i = 0; i < n; ++i) {
            const TQelColumn& c = Column(i);
            cols.SetSize(i + 1, c.Width());
            if (!c.Visible()) cols.SetActualSize(i + 1, 0);
        }
        cols.SetFixedCount(1 + FixedCols());
    }
    LayingOut = false;
    Syncing = wasSyncing;
    GridModel.ForgetTexts();
    SyncCurrent();
    viewport()->update();
}

// Only column changes the user makes count. Each visible column whose grid width differs from its
// own width is reported to the model; a width of 0 means hidden and is skipped.
void TQelDBGrid::GeometryChanged(TGridChange kind) {
    if (LayingOut || kind != TGridChange::ColsChanged) return;
    // A column border dragged by the user.
    for (int i = 0; i < ColumnCount(); ++i) {
        const int w = ColWidth(i + 1);
        if (Column(i).Visible() && w > 0 && w != Column(i).Width()) GridModel.ColumnSized(i, w);
    }
}

// For example, a 200-pixel row area under a 20-pixel title row with 18-pixel rows gives 180 / 18 =
// 10 rows. The result is never less than 1, and a row height of 0 cannot divide by zero.
int TQelDBGrid::WindowRows() const {
    const int h = RowAreaHeight() - TitleRowHeight();
    return std::max(1, h / std::max(1, DefaultRowHeight()));
}

void TQelDBGrid::LayoutRows() {
    // The count includes the title row, so a value of 1 means no record is shown.
    const int rows = GridModel.LayoutRows();
    // The base grid clamps its current cell to the new rows; that is no move of the user's.
    const bool wasSyncing = Syncing;
    Syncing = true;
    LayingOut = true;
    {
        TGridUpdateGuard batch(Geometry());
        TGridAxis& axis = Geometry().Rows();
        // Counts set to what they are already would still tell the grid that its lines changed,
        // and drop the user's selection at every move of the record.
        if (axis.Count() != rows || axis.FixedCount() != 1) {
            axis.SetFixedCount(0);
            if (axis.Count() != rows) axis.SetCount(rows);
            axis.SetFixedCount(1);
        }
        axis.SetSize(0, TitleRowHeight());
    }
    LayingOut = false;
    Syncing = wasSyncing;
    // With no record left the current cell falls back onto the titles; an editor there would
    // show a caption and write into no record.
    if (rows == 1) HideEditor();
    UpdateVScroll();
}

// For example, 100 shown records with a 10-row window give a range of 0..90 and a page step of 10.
// Syncing is raised so that setting the value is not taken for a user scroll in scrollContentsBy.
void TQelDBGrid::UpdateVScroll() {
    const bool was = Syncing;
    Syncing = true;
    QScrollBar* v = verticalScrollBar();
    const int window = WindowRows();
    v->setRange(0, std::max(0, ShownRecordCount() - window));
    v->setPageStep(window);
    v->setSingleStep(1);
    v->setValue(TopPos());
    Syncing = was;
}

// Nested calls return at once. The model first moves to the active record, the rows are laid out
// with Syncing down (LayoutRows raises it for itself), and then the current cell goes to the
// selected column and the active row, held to the last row.
void TQelDBGrid::SyncCurrent() {
    if (Syncing) return;
    Syncing = true;
    GridModel.FollowActive();
    Syncing = false;
    LayoutRows();
    Syncing = true;
    const int col = ColumnCount() == 0 ? 0 : GridColOf(SelectedIndex());
    SetCurrent(col, std::min(GridModel.ActiveRow(), RowCount() - 1));
    Syncing = false;
}

// The top band is the group band, plus the totals when they sit on top; the bottom band is the
// totals when they sit at the bottom. For example, 2 group levels with 18-pixel rows and 1-pixel
// lines, and 20-pixel totals on top, give 38 + 20 = 58.
void TQelDBGrid::UpdateBands() {
    const bool totals = Totals.show_totals();
    const int top = GroupBandHeight() + (totals && Totals.Place() == tipTop ? Totals.Height() : 0);
    const int bottom = totals && Totals.Place() == tipBottom ? Totals.Height() : 0;
    SetBands(top, bottom);
    LayoutRows();
    SyncCurrent();
    viewport()->update();
}

// The number of window rows depends on the height. OnResize runs last, so its handler sees the new
// layout.
void TQelDBGrid::resizeEvent(QResizeEvent* event) {
    TQelCustomGrid::resizeEvent(event);
    LayoutRows();
    SyncCurrent();
    if (OnResize) OnResize();
}

// Only a vertical scroll made by the user moves the model's window; scrolls set during Syncing are
// the grid's own.
void TQelDBGrid::scrollContentsBy(int dx, int dy) {
    TQelCustomGrid::scrollContentsBy(dx, dy);
    if (dy == 0 || Syncing) return;
    GridModel.SetTopPos(verticalScrollBar()->value());
    LayoutRows();
    GridModel.FollowWindow();
    viewport()->update();
}

// ----------------------------------------------------------------------------------------------------
// Column groups

QString TQelDBGrid::ColumnsGroups() const { return Q(GridModel.Groups().Text()); }

// Sets the groups from their text form; the band height may change, so the bands are laid out
// again.
void TQelDBGrid::SetColumnsGroups(const QString& text) {
    GridModel.Groups().SetText(text.toStdString());
    UpdateBands();
}

// One row and one grid line per level of nesting, or 0 when groups are off or there are none.
int TQelDBGrid::GroupBandHeight() const {
    const int depth = GroupDepth();
    return ShowGroups && depth > 0 ? depth * (DefaultRowHeight() + GridLineWidth()) : 0;
}

void TQelDBGrid::PaintGroups(QPainter& painter, const QRect& band) {
    // Each group spans its own columns and its subgroups, in tree order (a group before its
    // subgroups); groups whose columns are all out of view are not placed.
    struct TEdges {
        const TColumnGroup* Group;
        int Depth, Left = 0, Right = 0;
        bool Placed = false;
    };
    std::vector<TEdges> edges;
    // Returns the span of g: each of its own visible columns widened by a grid line, joined with
    // the spans of its placed children.
    std::function<TEdges(const TColumnGroup&, int)> place = [&](const TColumnGroup& g, int depth) {
        const std::size_t at = edges.size();
        // The entry is reserved before recursing, so a parent comes before its subgroups in edges.
        edges.push_back({&g, depth});
        TEdges e{&g, depth};
        auto widen = [&](int left, int right) {
            e.Left = e.Placed ? std::min(e.Left, left) : left;
            e.Right = e.Placed ? std::max(e.Right, right) : right;
            e.Placed = true;
        };
        for (int i : GridModel.ColumnsOfGroup(g)) {
            const QRect r = CellRect(GridColOf(i), 0);
            if (!r.isEmpty()) widen(r.left(), r.right() + 1 + GridLineWidth());
        }
        for (const auto& child : g.Children) {
            const TEdges c = place(*child, depth + 1);
            if (c.Placed) widen(c.Left, c.Right);
        }
        // push_back inside the recursion may move the vector, so the span is built in a local copy
        // and written back by index.
        edges[at] = e;
        return e;
    };
    for (const auto& top : GridModel.Groups().Root().Children) place(*top, 0);
    const int rowH = DefaultRowHeight() + GridLineWidth();
    // The width of the fixed columns, the indicator included, which sets the left edge of the
    // scrolling area.
    const int fixedRight = [&] {
        int x = 0;
        for (int c = 0; c < Geometry().Cols().FixedCount(); ++c) x += ColWidth(c);
        return x;
    }();
    // The right edge of the rightmost visible column; the band beyond it is painted in the grid
    // colour, not the fixed colour.
    int lastRight = 0;
    for (int i = ColumnCount() - 1; i >= 0; --i) {
        const QRect r = CellRect(GridColOf(i), 0);
        if (!r.isEmpty()) {
            lastRight = std::max(lastRight, r.right() + 1 + GridLineWidth());
            break;
        }
    }
    painter.save();
    painter.setClipRect(band);
    painter.fillRect(band, FixedColor());
    if (lastRight < band.right()) painter.fillRect(QRect(QPoint(lastRight, band.top()), band.bottomRight()), Color());
    painter.setFont(font());
    for (const TEdges& g : edges) {
        if (!g.Placed) continue;
        // Each level is one row lower than its parent. For example, level 1 starts rowH pixels
        // below the band's top.
        const QRect r(g.Left, band.top() + g.Depth * rowH, g.Right - g.Left, rowH);
        painter.save();
        // Scrolled groups never draw over the frozen columns.
        const bool frozen = g.Right <= fixedRight;
        if (!frozen) painter.setClipRect(QRect(QPoint(fixedRight, band.top()), band.bottomRight()) & band);
        painter.setPen(GridLineColor());
        painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(r, Qt::AlignCenter, Q(g.Group->Name));
        painter.restore();
    }
    painter.restore();
}

// ----------------------------------------------------------------------------------------------------
// Totals

QString TQelDBGrid::TotalText(int column) const {
    // A column with no total text gives a null QString.
    const std::optional<std::string> text = GridModel.TotalText(column, Totals.Format());
    return text ? Q(*text) : QString();
}

// On top, the totals sit just under the group band; at the bottom, they start BottomBand pixels
// above the viewport's lower edge.
QRect TQelDBGrid::TotalsRect() const {
    if (!Totals.show_totals()) return {};
    if (Totals.Place() == tipTop) return QRect(0, GroupBandHeight(), viewport()->width(), Totals.Height());
    return QRect(0, viewport()->height() - BottomBand(), viewport()->width(), Totals.Height());
}

// Each cell lines up under its column's title cell, widened by a grid line. Columns the model
// gives no total, or that are out of view, are left in the band's background colour.
void TQelDBGrid::PaintTotals(QPainter& painter, const QRect& band) {
    painter.save();
    painter.setClipRect(band);
    painter.fillRect(band, Totals.BackColor());
    painter.setFont(Totals.Font());
    for (int i = 0; i < ColumnCount(); ++i) {
        if (!GridModel.ShowsTotal(i)) continue;
        const QString text = TotalText(i);
        const QRect title = CellRect(GridColOf(i), 0);
        if (title.isEmpty()) continue;
        const QRect cell(title.left(), band.top(), title.width() + GridLineWidth(), band.height());
        painter.fillRect(cell, Totals.Color());
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(cell.adjusted(2, 2, -2, 0), Qt::AlignRight | Qt::AlignTop, text);
        painter.setPen(GridLineColor());
        painter.drawLine(cell.left(), cell.top(), cell.left(), cell.bottom());
        painter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    }
    painter.restore();
}

void TQelDBGrid::PaintBands(QPainter& painter, const QRect& top, const QRect& bottom) {
    // The group band is always drawn from the viewport's top-left corner, across the width of the
    // top band.
    if (ShowGroups && GroupDepth() > 0) PaintGroups(painter, QRect(0, 0, top.width(), GroupBandHeight()));
    if (Totals.show_totals()) PaintTotals(painter, Totals.Place() == tipTop ? TotalsRect() : bottom);
}

// ----------------------------------------------------------------------------------------------------
// Cells

QString TQelDBGrid::CellText(int column, int row) const { return Q(GridModel.CellText(column, row)); }

// A button needs LocalFilter, an image list, and both the plain and active filter indexes. Its
// width is the widest of the first image and those two filter images. For example, a title ending
// at x = 99 with a 10-pixel image gives x from 84 to 95, inset one pixel from the cell's top and
// bottom.
QRect TQelDBGrid::FilterButtonRect(int column) const {
    if (column < 0 || column >= ColumnCount()) return {};
    const TQelColumn& c = Column(column);
    if (!c.LocalFilter || !c.ImageList || c.ImageList_FilterInd < 0 || c.ImageList_ActFilterInd < 0) return {};
    const QRect cell = CellRect(GridColOf(column), 0);
    if (cell.isEmpty()) return {};
    const int imageWidth = c.ImageList->empty() ? 0 : c.ImageList->front().width();
    int w = imageWidth;
    for (int i : {c.ImageList_FilterInd, c.ImageList_ActFilterInd})
        if (i < static_cast<int>(c.ImageList->size())) w = std::max(w, (*c.ImageList)[static_cast<std::size_t>(i)].width());
    const int right = cell.right() + 1;
    return QRect(QPoint(right - w - 6, cell.top() + 1), QPoint(right - 4 - 1, cell.bottom() - 1));
}

void TQelDBGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, TCellState state) {
    const int column = ColumnOfGridCol(col);
    // A negative column is the indicator: a bar marks a record being edited and a triangle marks
    // the current one, both only when there are records.
    if (column < 0) {
        // The indicator: the current record's mark.
        if (row >= 1 && row == Current().Row && GridModel.HasRecords()) {
            painter.setBrush(palette().color(QPalette::Text));
            painter.setPen(Qt::NoPen);
            const QPoint c = rect.center();
            if (GridModel.Editing()) {
                painter.drawRect(c.x() - 1, c.y() - 4, 2, 9);
            } else {
                const QPoint tri[] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
                painter.drawPolygon(tri, 3);
            }
        }
        return;
    }
    const TQelColumn& c = Column(column);
    if (row == 0) {
        QRect textRect = rect.adjusted(2, 0, -2, 0);
        const QRect button = FilterButtonRect(column);
        if (!button.isEmpty()) {
            textRect.setRight(button.left() - 1);
            // The active filter image shows when the column is filtered, the not-active image when
            // it has filter text but no filter, and the plain image otherwise. A negative choice
            // falls back to the plain image.
            int image = c.Filtered() ? c.ImageList_ActFilterInd
                                     : (!c.FilterText.empty() ? c.ImageList_NActFilterInd : c.ImageList_FilterInd);
            if (image < 0) image = c.ImageList_FilterInd;
            painter.fillRect(button, palette().color(QPalette::Button));
            if (image >= 0 && image < static_cast<int>(c.ImageList->size())) {
                const QImage& img = (*c.ImageList)[static_cast<std::size_t>(image)];
                painter.drawImage(button.center() - QPoint(img.width() / 2, img.height() / 2) + QPoint(1, 1), img);
            }
        }
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, c.Title());
        return;
    }
    const int recordIndex = GridModel.RecordAtRow(row);
    // A row with no record behind it stays blank.
    if (recordIndex < 0) return;
    if (c.Color.isValid()) painter.fillRect(rect, c.Color);
    const TFieldType type = c.FieldType();
    bool drawn = false;
    // A boolean column with images draws the image for its value. A negative image index falls
    // through to drawing text, and an index past the list draws nothing.
    if (type == ftBoolean && c.ImageList) {
        bool value = false;
        GridModel.CellBool(column, recordIndex, value);
        const int image = value ? c.ImageList_TrueInd : c.ImageList_FalseInd;
        if (image >= 0) {
            if (state & csFocused) {
                painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
                painter.drawRect(rect.adjusted(0, 0, -1, -1));
            }
            if (image < static_cast<int>(c.ImageList->size())) {
                const QImage& img = (*c.ImageList)[static_cast<std::size_t>(image)];
                painter.drawImage(rect.center() - QPoint(img.width() / 2, img.height() / 2) + QPoint(0, 1), img);
            }
            drawn = true;
        }
    }
    if (!drawn) {
        // Texts come from the model's per-row cache, which paintEvent clears; a column beyond the
        // cached texts draws no text.
        const auto& texts = GridModel.RowTexts(row);
        if (static_cast<std::size_t>(column) < texts.size()) {
            int offset = 0;
            if (c.OnGetTextOfs) c.OnGetTextOfs(const_cast<TQelColumn&>(c), offset);
            const Qt::Alignment align = IsNumericType(type) ? Qt::AlignRight : Qt::AlignLeft;
            painter.drawText(rect.adjusted(2 + offset, 0, -2, 0), align | Qt::AlignVCenter,
                             Q(texts[static_cast<std::size_t>(column)]));
        }
    }
    // The current row's frame, except on the focused current cell, which has its own.
    if (row == Current().Row && GridModel.HasRecords() && !((state & csSelected) && (state & csFocused))) {
        painter.setPen(QColor(Qt::blue));
        painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    }
}

void TQelDBGrid::paintEvent(QPaintEvent* event) {
    // Each paint reads fresh texts from the model instead of showing texts cached since the last
    // change.
    GridModel.ForgetTexts();
    TQelCustomGrid::paintEvent(event);
}

// Row 0 edits the title. The current row takes the model's current-record text, while other rows
// take the cached row texts. A column with no field, or an empty dataset, gives an empty text.
QString TQelDBGrid::GetEditText(int col, int row) const {
    const int column = ColumnOfGridCol(col);
    if (column < 0 || column >= ColumnCount()) return {};
    if (row == 0) return Column(column).Title();
    if (Column(column).FieldIndex() < 0 || !GridModel.HasRecords()) return {};
    if (row == Current().Row) return Q(GridModel.CurrentText(column));
    const auto& texts = GridModel.RowTexts(row);
    return static_cast<std::size_t>(column) < texts.size() ? Q(texts[static_cast<std::size_t>(column)]) : QString();
}

// An OnCanEditShow handler replaces the model's rule entirely; the indicator, the title row and an
// empty dataset never edit.
bool TQelDBGrid::CanEditShow() const {
    const int column = ColumnOfGridCol(Current().Col);
    if (column < 0 || column >= ColumnCount() || Current().Row < 1) return false;
    if (!GridModel.HasRecords()) return false;
    if (OnCanEditShow) {
        bool allow = true;
        OnCanEditShow(const_cast<TQelDBGrid&>(*this), Column(column), allow);
        return allow;
    }
    return GridModel.CanEdit(column);
}

QLineEdit* TQelDBGrid::CreateEditor() { return new TQelDBGridInplaceEdit(*this, viewport()); }

TQelDBGridInplaceEdit* TQelDBGrid::InplaceEdit() const { return static_cast<TQelDBGridInplaceEdit*>(InplaceEditor()); }

// An ellipsis button style gives an ellipsis editor. The automatic style gives a pick list only
// when the column has one. The handler, if set, has the last word.
TEditStyle TQelDBGrid::GetEditStyle(TQelColumn& column) const {
    TEditStyle style = esSimple;
    if (column.ButtonStyle == cbsEllipsis)
        style = esEllipsis;
    else if (column.ButtonStyle == cbsAuto && !column.PickList.isEmpty())
        style = esPickList;
    if (OnGetEditStyle) OnGetEditStyle(column, style);
    return style;
}

void TQelDBGrid::EditorShowing() {
    TQelDBGridInplaceEdit* editor = InplaceEdit();
    const int column = ColumnOfGridCol(Current().Col);
    // Off the data cells the editor is a plain text box.
    if (column < 0 || column >= ColumnCount() || Current().Row < 1) {
        editor->SetEditStyle(esSimple);
        return;
    }
    editor->SetEditStyle(GetEditStyle(Column(column)));
}

// Nothing is written when the editor is closed or the text is unchanged. The typed text is first
// converted by the model. On success the start text becomes the written value, so a second Enter
// does not write again.
void TQelDBGrid::CommitEditor() {
    QLineEdit* editor = InplaceEditor();
    if (!editor || !EditorMode()) return;
    const int column = ColumnOfGridCol(Current().Col);
    if (column < 0 || column >= ColumnCount() || Column(column).FieldIndex() < 0) return;
    if (editor->text() == EditorStartText) return;
    const std::string text = GridModel.TypedText(column, editor->text().toStdString());
    if (GridModel.WriteText(column, text)) EditorStartText = Q(text);
}

// ----------------------------------------------------------------------------------------------------
// Columns editor and search window

void TQelDBGrid::EditColumns() {
    // A handler replaces the built-in editor. An open editor is brought to the front rather than
    // opened twice. A new one opens at the grid's top-left cell with the saved form properties.
    if (OnEditColumns) {
        OnEditColumns();
        return;
    }
    if (Editor_) {
        Editor_->raise();
        Editor_->activateWindow();
        return;
    }
    auto* editor = new TfrmColumnsEditor(this);
    Editor_ = editor;
    editor->move(viewport()->mapToGlobal(CellRect(0, 0).topLeft()));
    editor->SetFormProps(EditorFormProps);
    editor->show();
}

TfrmColumnsEditor* TQelDBGrid::ColumnsEditor() const { return static_cast<TfrmColumnsEditor*>(Editor_.data()); }

void TQelDBGrid::ShowSearch() {
    // The window is created once and the init handler runs only then; later calls show the same
    // window again.
    if (!Search) {
        Search = new TfrmLocalSearch(this);
        if (OnInitSearchForm) OnInitSearchForm(*this, *Search);
    }
    Search->setEnabled(true);
    Search->show();
    Search->raise();
    Search->activateWindow();
}

// ----------------------------------------------------------------------------------------------------
// Layout saving

Variant TQelDBGrid::GetColumnsAsVariant() const {
    // The model's layout is saved together with the editor's form properties and the totals' place
    // and colours.
    TSavedColumnsLayout layout = GridModel.SaveLayout();
    layout.FormProps = EditorFormProps;
    layout.TotalsPlace = static_cast<std::int8_t>(Totals.Place());
    layout.TotalsColor = ColorToInt(Totals.Color());
    layout.TotalsBackColor = ColorToInt(Totals.BackColor());
    return SaveColumnsLayout(layout);
}

void TQelDBGrid::SetColumnsAsVariant(const Variant& stored) {
    // Only the values present in the stored layout are applied. A TotalsPlace of 0 means the
    // bottom and any other value means the top, and a negative colour gives white or the button
    // colour.
    const TSavedColumnsLayout layout = ReadColumnsLayout(stored);
    const std::optional<bool> totals = GridModel.RestoreLayout(layout);
    if (!layout.FormProps.IsEmpty()) EditorFormProps = layout.FormProps;
    if (layout.TotalsPlace) Totals.SetPlace(*layout.TotalsPlace == 0 ? tipBottom : tipTop);
    if (layout.TotalsColor) Totals.SetColor(IntToColor(*layout.TotalsColor, Qt::white));
    if (layout.TotalsBackColor) Totals.SetBackColor(IntToColor(*layout.TotalsBackColor, palette().color(QPalette::Button)));
    if (totals) Totals.Setshow_totals(*totals);
    LayoutColumns();
}

// ----------------------------------------------------------------------------------------------------
// Mouse and keys

QString TQelDBGrid::HintAt(const QPoint& pos) {
    // The indicator column gets no hint, and OnDoHint can refuse one. The text is cut to
    // MaxHintLength plus "...". It is shown only when it is wider than the column minus the text
    // offset: for example, 120 pixels in a 100-pixel column shows a hint, and 80 does not.
    const TGridCoord cell = MouseCoord(pos);
    if (!cell.Valid() || cell.Col == 0) return {};
    bool doHint = true;
    if (OnDoHint) OnDoHint(*this, cell.Col, cell.Row, doHint);
    if (!doHint) return {};
    const int column = ColumnOfGridCol(cell.Col);
    TQelColumn& c = Column(column);
    QString text = cell.Row == 0 ? c.Title() : CellText(column, cell.Row);
    int offset = 0;
    if (c.OnGetTextOfs) c.OnGetTextOfs(c, offset);
    if (text.size() > MaxHintLength) text = text.left(MaxHintLength) + "...";
    if (QFontMetrics(font()).horizontalAdvance(text) <= ColWidth(cell.Col) - offset) return {};
    return text;
}

void TQelDBGrid::MouseDown(QMouseEvent* event, TGridCoord cell) {
    const QPoint pos = event->position().toPoint();
    // A left click on the indicator's title cell opens the columns editor only when CanEditCols
    // allows it; the click is consumed either way.
    if (cell.Col == 0 && cell.Row == 0 && event->button() == Qt::LeftButton) {
        if (CanEditCols) EditColumns();
        return;
    }
    if (cell.Row == 0 && cell.Col >= 1 && OnFilterBtnClick && SizingColAt(pos) < 0) {
        const int column = ColumnOfGridCol(cell.Col);
        if (FilterButtonRect(column).contains(pos)) {
            // FilterPressed makes MouseUp swallow the release of this click, which the base grid
            // never saw pressed.
            FilterPressed = true;
            OnFilterBtnClick(Column(column), event->button());
            return;
        }
    }
    // Worked out before the base grid handles the press, so a click on a column border, being a
    // resize, is not reported as a title click.
    const bool title = cell.Row == 0 && cell.Col >= 1 && event->button() == Qt::LeftButton && SizingColAt(pos) < 0;
    TQelCustomGrid::MouseDown(event, cell);
    if (title) emit titleClicked(ColumnOfGridCol(cell.Col));
    if (event->button() == Qt::LeftButton && cell.Row >= 1 && cell.Col >= 1) GridModel.CellPressed(ColumnOfGridCol(cell.Col));
}

void TQelDBGrid::MouseUp(QMouseEvent* event, TGridCoord cell) {
    // Releases the filter button's click without passing it to the base grid.
    if (FilterPressed) {
        FilterPressed = false;
        return;
    }
    TQelCustomGrid::MouseUp(event, cell);
}

void TQelDBGrid::MouseMove(QMouseEvent* event, TGridCoord cell) {
    TQelCustomGrid::MouseMove(event, cell);
    const QPoint pos = event->position().toPoint();
    const bool overButton = cell.Row == 0 && cell.Col >= 1 && FilterButtonRect(ColumnOfGridCol(cell.Col)).contains(pos);
    // The cursor changes only when the pointer crosses a filter button's edge.
    if (overButton != HandCursor) {
        HandCursor = overButton;
        if (overButton) viewport()->setCursor(Qt::PointingHandCursor);
        else viewport()->unsetCursor();
    }
    // No hints are shown while a button is held, for example during a drag.
    if (event->buttons() != Qt::NoButton) return;
    const QString hint = HintAt(pos);
    if (hint.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(viewport()->mapToGlobal(pos), hint, viewport());
}

void TQelDBGrid::MouseLeave() {
    if (HandCursor) viewport()->unsetCursor();
    HandCursor = false;
}

void TQelDBGrid::DblClick(QMouseEvent* event, TGridCoord cell) {
    TQelCustomGrid::DblClick(event, cell);
    // Reports the data column and the record index behind the clicked row.
    if (event->button() == Qt::LeftButton && cell.Row >= 1 && cell.Col >= 1)
        emit recordDoubleClicked(ColumnOfGridCol(cell.Col), GridModel.RecordAtRow(cell.Row));
}

void TQelDBGrid::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    if (dy != 0) {
        bool handled = false;
        // The handler for the wheel's direction gets the first say; if it handles the event, the
        // grid does nothing more.
        if (const auto& ask = dy < 0 ? OnMouseWheelDown : OnMouseWheelUp)
            ask(*this, event->modifiers(), event->position().toPoint(), handled);
        if (handled) {
            event->accept();
            return;
        }
    }
    // A horizontal turn, or one the model does not take, goes to the base grid.
    if (dy == 0 || !GridModel.Wheel(dy < 0)) {
        TQelCustomGrid::wheelEvent(event);
        return;
    }
    event->accept();
}

void TQelDBGrid::focusInEvent(QFocusEvent* event) {
    TQelCustomGrid::focusInEvent(event);
    viewport()->update();
}

void TQelDBGrid::focusOutEvent(QFocusEvent* event) {
    TQelCustomGrid::focusOutEvent(event);
    viewport()->update();
}

void TQelDBGrid::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The keys the model acts on, some only with Ctrl; the others take the base grid's way.
    static const struct {
        int Code;
        bool NeedsCtrl;
        TDBGridKey Key;
    } keys[] = {{Qt::Key_Space, false, TDBGridKey::Toggle},     {Qt::Key_Down, false, TDBGridKey::Down},
                {Qt::Key_Up, false, TDBGridKey::Up},             {Qt::Key_PageDown, false, TDBGridKey::PageDown},
                {Qt::Key_PageUp, false, TDBGridKey::PageUp},     {Qt::Key_Escape, false, TDBGridKey::Cancel},
                {Qt::Key_F, true, TDBGridKey::Search},           {Qt::Key_Delete, true, TDBGridKey::Delete},
                {Qt::Key_Home, true, TDBGridKey::First},         {Qt::Key_End, true, TDBGridKey::Last}};
    std::optional<TDBGridKey> key;
    for (const auto& k : keys)
        if (event->key() == k.Code && (ctrl || !k.NeedsCtrl)) key = k.Key;
    // The model gets the key first and, if it handles it, the base grid never sees it.
    if (key && GridModel.KeyPressed(*key, EditorMode())) return;
    // Enter writes the editor's text before the base grid moves on.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && EditorMode()) CommitEditor();
    const bool wasEditing = EditorMode();
    const QString typed = event->text();
    // A printable key typed outside editing opens the editor, with that key's text replacing the
    // cell text.
    if (!wasEditing && !ctrl && !typed.isEmpty() && typed[0].isPrint() && (Options() & goEditing)) {
        ShowEditor();
        if (EditorMode()) {
            PrepareEditor();
            InplaceEditor()->setText(typed);
            return;
        }
    }
    TQelCustomGrid::keyPressEvent(event);
    // An editor the base grid opened for this key is readied to write its field.
    if (!wasEditing && EditorMode()) PrepareEditor();
}

void TQelDBGrid::PrepareEditor() {
    // The base editor only shows a text; here it writes the field.
    QLineEdit* editor = InplaceEditor();
    editor->setReadOnly(false);
    EditorStartText = editor->text();
    // Old connections are dropped first, so returnPressed calls CommitEditor just once each time
    // the editor is prepared.
    editor->disconnect(this);
    connect(editor, &QLineEdit::returnPressed, this, [this] { CommitEditor(); });
}

}  // namespace kubrix
