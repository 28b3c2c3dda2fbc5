/*
 * Builds the window's menu bar and status bar around the pivot control and carries out their
 * commands: copying cells, opening and saving state files, exporting the grid or the records
 * through a file dialog, the chart window and the recent connections. As a listener of the grid it
 * keeps the record count current and ties a drill-down to the cell it came from.
 * RememberDrilledCell stores that cell's row and column value paths, data field and layout key.
 * After each showing of the grid, FollowDrilledCell looks them up again and either takes the
 * records anew or drops the drill-down. Files are written through WriteFile, and every failure
 * goes through ShowError, which writes to standard error or opens a message box depending on the
 * window's ReportErrorsToStream flag.
 */
#include "WindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>

#include <iostream>
#include <sstream>

#include "MainWindow.h"
#include "PivotChart.h"
#include "export/XlsxExport.h"
#include "RecordsPanel.h"
#include "session/GridCopy.h"
#include "session/KubrixDataSet.h"
#include "session/KubrixSession.h"
#include "session/RecordsExport.h"
#include "support/FormatSettings.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"
#include "ui/QelKubrixView.h"

namespace kubrix::app {
namespace {

// 1500 ms becomes FormatNumber2(1.5) followed by the seconds unit.
QString Seconds(qint64 ms) { return QString::fromStdString(FormatNumber2(static_cast<double>(ms) / 1000.0)) + " с"; }

//! The names of the placed fields and where the data runs: a drilled cell belongs to one layout.
std::string LayoutKey(const TQelKubrix& grid) {
    std::string key;
    // Each axis closes with "|", so moving a field between axes changes the key: "a;|b;|" differs
    // from "a;b;||". An example key is "region;|year;|amount;|1,0".
    for (const TQelOLAPVisibleFields* list : {&grid.XAxis, &grid.YAxis, &grid.DataFields}) {
        for (int i = 0; i < list->Count(); ++i) key += list->Field(i).FieldName + ";";
        key += "|";
    }
    return key + std::to_string(grid.DataPlace) + "," + std::to_string(grid.DataIndex);
}

//! The shown line of the grid (place 0 a row, 1 a column) that stands for node with the data
//! field dataIndex, -1 when none does.
int LineOfNode(const TQelKubrix& grid, int place, const TOLAPNode* node, int dataIndex) {
    const TKubrixDims d = grid.Dims();
    const TGridAxis& lines = place == 0 ? grid.Geometry().Rows() : grid.Geometry().Cols();
    // The scan starts after the fixed header lines.
    const int first = place == 0 ? d.FixedRows : d.FixedCols;
    for (int line = first; line < lines.Count(); ++line) {
        // Collapsed or hidden lines are skipped, so a node counts only where it is actually shown.
        if (!lines.Visible(line)) continue;
        // LineNode writes the data field it finds into index, so index is reset on every line. A
        // line matches only when both the node and that field agree.
        int index = dataIndex;
        if (grid.LineNode(place, line, index) == node && index == dataIndex) return line;
    }
    return -1;
}

}  // namespace

QString CountText(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    const std::string& sep = FormatSettings::Current().ThousandSeparator;
    // Separators are inserted from the right end leftward, so positions still to be visited stay
    // valid, and the loop stops before position 0 so no separator leads. For -1234567 with a space
    // separator, digits "1234567" get inserts at 4 and then 1, giving "-1 234 567". An empty
    // separator leaves the digits as they are.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0 && !sep.empty(); at -= 3)
        digits.insert(static_cast<std::size_t>(at), sep);
    return QString::fromStdString((n < 0 ? "-" : "") + digits);
}

QString FileWriteProblem(const QString& fileName) {
    const QFileInfo file(fileName);
    const QFileInfo folder(file.absolutePath());
    // This cause is the default when none of the checks below finds another one.
    QString why = "Диск полон или недоступен.";
    // A missing folder is tested first because the other checks say nothing useful without it.
    if (!folder.exists()) why = QString("Папки \"%1\" нет.").arg(folder.filePath());
    else if (file.isDir()) why = "Это папка.";
    else if (file.exists() && !file.isWritable()) why = "Нет права изменять этот файл.";
    else if (!folder.isWritable()) why = QString("Нет права создавать файлы в папке \"%1\".").arg(folder.filePath());
    return QString("Не удалось записать файл \"%1\".\n%2").arg(fileName, why);
}

QString FileReadProblem(const QString& fileName) {
    const QFileInfo file(fileName);
    // This cause is the default when the file exists, is readable and is not a folder, yet opening
    // it still failed.
    QString why = "Его не удалось открыть.";
    if (!file.exists()) why = "Такого файла нет.";
    else if (file.isDir()) why = "Это папка.";
    else if (!file.isReadable()) why = "Нет права читать этот файл.";
    return QString("Не удалось прочитать файл \"%1\".\n%2").arg(fileName, why);
}

WindowCommands::WindowCommands(MainWindow& window, QBoxLayout& layout)
    : QObject(&window), window_(window), progress_(&window) {
    menuBar_ = new QMenuBar(&window);
    menuBar_->setObjectName("menuBar");
    // setMenuBar puts the bar above every widget of the layout.
    layout.setMenuBar(menuBar_);
    BuildMenus();

    statusBar_ = new QStatusBar(&window);
    statusBar_->setObjectName("statusBar");
    records_ = new QLabel(statusBar_);
    records_->setObjectName("recordCount");
    times_ = new QLabel(statusBar_);
    times_->setObjectName("timings");
    // Permanent widgets stay at the right, and showMessage texts never cover them.
    statusBar_->addPermanentWidget(records_);
    statusBar_->addPermanentWidget(times_);
    layout.addWidget(statusBar_);

    // Cells are selected for copying as in a spreadsheet.
    TQelKubrixView* view = window_.Control().ogData();
    view->SetOptions(view->Options() | TQelCustomGrid::goRangeSelect);
    // The lambda captures this, so the destructor clears the callback. Whatever Step returns goes
    // back to the dataset.
    window_.Control().Session().qData().OnLoadProgress = [this](std::int64_t rows) { return progress_.Step(rows); };
    // This subscription delivers KubrixShown and KubrixDrillDown, and the destructor removes it.
    window_.Control().Grid().AddListener(this);
    connect(window_.records_, &RecordsPanel::exportAsked, this, &WindowCommands::AskExportRecords);
    // This sets the first text, which reads "no data" until a dataset is active.
    UpdateRecordCount();
}

WindowCommands::~WindowCommands() {
    // The chart listens to the model too.
    delete chart_.data();
    window_.Control().Grid().RemoveListener(this);
    window_.Control().Session().qData().OnLoadProgress = nullptr;
}

void WindowCommands::BuildMenus() {
    QMenu* file = menuBar_->addMenu("&Файл");
    file->setObjectName("fileMenu");
    // This helper takes any callable as the slot and names the action, so it can be looked up by
    // objectName.
    auto add = [this](QMenu* menu, const char* name, const char* text, auto slot) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(file, "openState", "&Открыть состояние...", [this] { AskOpenState(); });
    add(file, "saveState", "&Сохранить состояние...", [this] { AskSaveState(); });
    file->addSeparator();
    add(file, "exportCsv", "Экспорт в &CSV...", [this] { AskExport(TExportFormat::Csv); });
    add(file, "exportHtml", "Экспорт в &HTML...", [this] { AskExport(TExportFormat::Html); });
    add(file, "exportXlsx", "Экспорт в &книгу Excel (xlsx)...", [this] {
        const QString name = AskFile("Экспорт в книгу xlsx", "Книга (*.xlsx)", true, "xlsx");
        if (!name.isEmpty()) ExportXlsx(name);
    });
    file->addSeparator();
    recentMenu_ = file->addMenu("&Последние соединения");
    recentMenu_->setObjectName("recentMenu");
    connect(recentMenu_, &QMenu::aboutToShow, this, &WindowCommands::FillRecentMenu);
    // The menu is filled once now and again on every aboutToShow, so it reflects connections added
    // since.
    FillRecentMenu();
    file->addSeparator();
    add(file, "quit", "В&ыход", [this] { window_.close(); })->setShortcut(QKeySequence::Quit);

    QMenu* edit = menuBar_->addMenu("&Правка");
    edit->setObjectName("editMenu");
    QAction* copy = add(edit, "copy", "&Копировать", [this] { CopyCells(); });
    copy->setShortcut(QKeySequence::Copy);
    // The text boxes keep their own Ctrl+C: a shortcut the focused widget takes is not run here.
    copy->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window makes Ctrl+C work while the menu is closed.
    window_.addAction(copy);

    QMenu* view = menuBar_->addMenu("&Вид");
    view->setObjectName("viewMenu");
    add(view, "chart", "&Диаграмма...", [this] { ShowChart(); });

    QMenu* help = menuBar_->addMenu("&Справка");
    help->setObjectName("helpMenu");
    add(help, "about", "&О программе", [this] { window_.Check(window_.control_->AboutBox()); });
}

void WindowCommands::FillRecentMenu() {
    recentMenu_->clear();
    // The stored list is read again each time, so another instance's additions also show.
    recent_.Load();
    if (recent_.Items().isEmpty()) {
        recentMenu_->addAction("(пусто)")->setEnabled(false);
        return;
    }
    for (const QString& connection : recent_.Items()) {
        // Long connections are cut to 80 characters (77 plus "..."), and the full text goes to the
        // tooltip.
        const QString shown = connection.size() > 80 ? connection.left(77) + "..." : connection;
        QAction* action = recentMenu_->addAction(shown);
        action->setToolTip(connection);
        // The connection is captured by value, so the action acts as if it had been typed into the
        // connection box and then connected.
        connect(action, &QAction::triggered, this, [this, connection] {
            window_.connection_->setText(connection);
            window_.OnConnect();
        });
    }
}

TChartWindow* WindowCommands::ShowChart() {
    // A destroyed chart window leaves chart_ null, and a new one is built on the next call.
    // Otherwise the existing window is shown and raised.
    if (!chart_) chart_ = new TChartWindow(window_.Control().Grid(), &window_);
    chart_->show();
    chart_->raise();
    return chart_;
}

// ---- the status bar

void WindowCommands::QueryDone(qint64 ms, bool cancelled) {
    // The query time is kept so LayoutDone can show both times.
    queryMs_ = ms;
    layoutMs_ = -1;
    times_->setText("Запрос: " + Seconds(ms));
    if (cancelled) statusBar_->showMessage("Загрузка отменена");
    else statusBar_->clearMessage();
    UpdateRecordCount();
}

void WindowCommands::LayoutDone(qint64 ms) {
    layoutMs_ = ms;
    QString text = "Раскладка: " + Seconds(ms);
    // With a 2000 ms query and a 300 ms layout, the text reads query then layout, and toLower
    // lowercases the layout word that now sits mid-line.
    if (queryMs_ >= 0) text = "Запрос: " + Seconds(queryMs_) + ", " + text.toLower();
    times_->setText(text);
    UpdateRecordCount();
}

void WindowCommands::UpdateRecordCount() {
    TKubrixSession& session = window_.Control().Session();
    if (!session.qData().Active()) {
        records_->setText("Нет данных");
        return;
    }
    QString text = "Записей: " + CountText(window_.Control().Grid().RecordCount());
    // While a drill-down is in force, the count of its records follows the total.
    if (const auto& drill = session.DrillDownRecords())
        text += ", отобрано: " + CountText(static_cast<std::int64_t>(drill->size()));
    records_->setText(text);
}

void WindowCommands::KubrixShown(TQelKubrix&) {
    // Following comes first so the count shows the drill-down it may have just changed.
    FollowDrilledCell();
    UpdateRecordCount();
}

void WindowCommands::KubrixDrillDown(TQelKubrix&, const std::optional<std::vector<std::int32_t>>&) {
    // The control, listening before us, has narrowed the dataset already; the double-click put
    // the current cell on the drilled one.
    const TGridCoord cell = window_.Control().ogData()->Current();
    RememberDrilledCell(cell.Col, cell.Row);
    UpdateRecordCount();
}

void WindowCommands::RememberDrilledCell(int col, int row) {
    const TQelKubrix& grid = window_.Control().Grid();
    // The old cell is dropped first, so when there is no drill-down, none is remembered.
    drilled_.reset();
    if (!window_.Control().Session().DrillDownRecords()) return;
    TDrilledCell cell;
    // cell.DataIndex goes to both calls, so the column call sees what the row call left in it, and
    // the value after both calls is kept.
    const TOLAPNode* rowNode = grid.LineNode(0, row, cell.DataIndex);
    const TOLAPNode* colNode = grid.LineNode(1, col, cell.DataIndex);
    // Value paths are stored instead of node pointers, so they can be found again after the grid
    // rebuilds its nodes.
    cell.RowPath = grid.NodeToValues(grid.XAxis, rowNode);
    cell.ColPath = grid.NodeToValues(grid.YAxis, colNode);
    cell.Layout = LayoutKey(grid);
    drilled_ = std::move(cell);
}

void WindowCommands::FollowDrilledCell() {
    TKubrixSession& session = window_.Control().Session();
    // following_ stops a nested call, made while this one changes the drill-down, from starting
    // another follow. ScopeExit clears it on every return.
    if (following_ || !session.DrillDownRecords() || !session.qData().Active()) return;
    following_ = true;
    ScopeExit done([this] { following_ = false; });
    const TQelKubrix& grid = window_.Control().Grid();
    int col = -1, row = -1;
    // If the layout key differs, row and col stay -1 and the cell counts as gone.
    if (drilled_ && drilled_->Layout == LayoutKey(grid)) {
        auto lineOf = [&](int place, const TQelOLAPVisibleFields& axis, const Variant& path) {
            const TOLAPNode* node = axis.FindNodeByValue(path);
            // The found node counts only if its own path equals the stored path exactly.
            if (!(grid.NodeToValues(axis, node) == path)) return -1;
            return LineOfNode(grid, place, node, drilled_->DataIndex);
        };
        row = lineOf(0, grid.XAxis, drilled_->RowPath);
        col = lineOf(1, grid.YAxis, drilled_->ColPath);
    }
    if (row < 0 || col < 0) {
        // The cell is gone (another layout, a filtered or collapsed line): no records stand for it.
        drilled_.reset();
        session.DrillDown(std::nullopt);
        return;
    }
    // Its records again: a value filter may have changed what the cell adds up.
    auto records = grid.DrillDownRecords(col, row);
    // The session is drilled again only when the set of records differs.
    if (records != session.DrillDownRecords()) session.DrillDown(records);
    // A cell that no longer yields records is forgotten.
    if (!records) drilled_.reset();
}

void WindowCommands::ConnectionOpened(const QString& connection) {
    QString error;
    // Not remembering a connection is no reason to stop the user's work: a line in the status bar.
    if (!recent_.Add(connection, &error))
        statusBar_->showMessage(QString("Не удалось запомнить соединение: %1").arg(error));
}

// ---- copying

void WindowCommands::CopyCells() {
    // In the records panel Ctrl+C copies its records.
    const QWidget* focus = QApplication::focusWidget();
    // isAncestorOf is true for any widget inside the panel, such as its table.
    if (focus && window_.records_->isAncestorOf(focus)) {
        window_.records_->CopyRecords();
        return;
    }
    TQelKubrixView* view = window_.Control().ogData();
    const TQelKubrix& grid = window_.Control().Grid();
    std::string text;
    if (view->HasSelection()) {
        const TGridRange r = view->Selection();
        // The selection is passed as the rectangle left, top, right, bottom.
        text = CellsAsTabText(grid, {r.Left, r.Top, r.Right, r.Bottom});
    } else {
        text = GridAsTabText(grid);
    }
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

// ---- files

void WindowCommands::ShowError(const QString& text) {
    // When errors go to the stream, each one becomes a single stderr line prefixed with "kubrix:".
    if (window_.ReportErrorsToStream)
        std::cerr << "kubrix: " << text.toStdString() << std::endl;
    else
        QMessageBox::critical(&window_, "Kubrix", text);
}

bool WindowCommands::OpenState(const QString& fileName) {
    // The control leaves a missing file alone and says little of an unreadable one: the user
    // who chose the file hears why it cannot be read.
    QFile file(fileName);
    // A folder can sometimes be opened for reading, so it is rejected explicitly.
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(fileName).isDir()) {
        ShowError(FileReadProblem(fileName));
        return false;
    }
    // The test handle is closed before LoadState reads the file by its name.
    file.close();
    QElapsedTimer clock;
    clock.start();
    // The timing covers the control's state and the records layout. The state file name is shown
    // only after every step succeeds.
    if (!window_.Check(window_.control_->LoadState(Utf8ToUtf16(fileName.toStdString())))) return false;
    window_.records_->LoadLayout(fileName.toStdString());
    window_.records_->FollowLayout();
    LayoutDone(clock.elapsed());
    window_.ShowLayoutOfControl();
    window_.stateFile_->setText(fileName);
    return true;
}

bool WindowCommands::SaveState(const QString& fileName) {
    if (!window_.SaveStateFile(fileName)) return false;
    // The name is set once the control's state is written, even if the records layout below then
    // fails.
    window_.stateFile_->setText(fileName);
    try {
        window_.records_->SaveLayout(fileName.toStdString());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool WindowCommands::WriteFile(const QString& fileName, const std::string& bytes) {
    // A new file renamed over the old one: a failed export keeps what was there.
    QSaveFile file(fileName);
    // A short write or a failed commit counts as failure. QSaveFile then discards the temporary
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                                                static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        ShowError(FileWriteProblem(fileName));
        return false;
    }
    return true;
}

bool WindowCommands::ExportGrid(const QString& fileName, TExportFormat format) {
    std::ostringstream out;
    WriteGrid(window_.Control().Grid(), {format, false}, out);
    if (!WriteFile(fileName, out.str())) return false;
    // The status message clears after 5000 ms.
    statusBar_->showMessage(QString("Таблица записана в %1").arg(fileName), 5000);
    return true;
}

bool WindowCommands::ExportXlsx(const QString& fileName) {
    std::ostringstream out;
    try {
        // The whole workbook is built in memory first, so a build error writes nothing.
        WriteGridXlsx(window_.Control().Grid(), out);
    } catch (const std::exception& e) {
        ShowError(QString("Не удалось составить книгу: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    if (!WriteFile(fileName, out.str())) return false;
    statusBar_->showMessage(QString("Таблица записана в %1").arg(fileName), 5000);
    return true;
}

bool WindowCommands::ExportRecords(const QString& fileName, TExportFormat format) {
    TKubrixDataSet& data = window_.Control().Session().qData();
    std::ostringstream out;
    {
        // Writing walks the records; the panel stays on the record it showed.
        const TBookmark at = data.Active() && !data.IsEmpty() ? data.GetBookmark() : TBookmark{};
        // ScopeExit returns to the record before the file is written, even if WriteRecords throws.
        ScopeExit back([&] {
            // The bookmark is used only if it is still valid.
            if (!at.empty() && data.BookmarkValid(at)) data.GotoBookmark(at);
        });
        WriteRecords(data, format, out);
    }
    if (!WriteFile(fileName, out.str())) return false;
    statusBar_->showMessage(QString("Записи сохранены в %1").arg(fileName), 5000);
    return true;
}

QString WindowCommands::AskFile(const QString& title, const QString& filter, bool save, const QString& suffix) {
    QFileDialog dialog(&window_, title, lastFolder_, filter);
    dialog.setObjectName("fileDialog");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(suffix);
    // A cancelled dialog or no chosen file yields an empty string, which every caller treats as
    // cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString name = dialog.selectedFiles().front();
    lastFolder_ = QFileInfo(name).absolutePath();
    return name;
}

void WindowCommands::AskOpenState() {
    const QString name = AskFile("Открыть состояние", "Состояние (*.state);;Все файлы (*)", false, "state");
    if (!name.isEmpty()) OpenState(name);
}

void WindowCommands::AskSaveState() {
    const QString name = AskFile("Сохранить состояние", "Состояние (*.state);;Все файлы (*)", true, "state");
    if (!name.isEmpty()) SaveState(name);
}

void WindowCommands::AskExportRecords() {
    const QString name = AskFile("Экспорт записей", "CSV (*.csv);;HTML (*.html *.htm);;Текст (*.txt)", true, "csv");
    if (name.isEmpty()) return;
    const QString suffix = QFileInfo(name).suffix().toLower();
    // For example, "report.HTM" gives Html and "notes.txt" gives Text. Any other suffix, including
    // the default "csv" added to a bare name, gives Csv.
    const TExportFormat format = suffix == "html" || suffix == "htm" ? TExportFormat::Html
                                 : suffix == "txt"                   ? TExportFormat::Text
                                                                     : TExportFormat::Csv;
    ExportRecords(name, format);
}

void WindowCommands::AskExport(TExportFormat format) {
    const bool html = format == TExportFormat::Html;
    // Every format other than Html gets the CSV dialog.
    const QString name = html ? AskFile("Экспорт в HTML", "HTML (*.html *.htm)", true, "html")
                              : AskFile("Экспорт в CSV", "CSV (*.csv)", true, "csv");
    if (!name.isEmpty()) ExportGrid(name, format);
}

}  // namespace kubrix::app
