// Faults of the window found by trying it as a new user, each driven with real mouse and key
// events: the boxes after "Загрузить состояние", the state kept by "Выполнить", the records
// panel after a layout change, its totals, copying, ordering and context menu, Qt's texts in
// Russian, and numbers in the user's locale.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLocale>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTranslator>

#include <sstream>

#include "WindowDriver.h"
#include "kubrix/Localization.h"
#include "kubrix/RecordsPanel.h"
#include "pivot/OLAPField.h"
#include "session/GridExport.h"
#include "session/RecordsExport.h"
#include "support/FormatSettings.h"
#include "ui/KubrixXAbout.h"
#include "ui/QelDBGrid.h"

namespace kubrix::test {
namespace {

struct Panel : Window {
    TQelDBGrid& Records() { return window.Records().Grid(); }
    QString Caption() {
        QApplication::processEvents();  // the caption follows the records queued
        return window.findChild<QLabel*>("recordsCaption")->text();
    }
    int Column(const char* field) {
        TQelColumn* c = Records().ColumnByField(Data().FindField(field));
        return c ? c->Index() : -1;
    }
    //! The first grid cell showing text, by row then column; (-1, -1) when none.
    std::pair<int, int> Find(const std::string& text) {
        const TGridGeometry& g = Grid().Geometry();
        for (int r = 0; r < g.Rows().Count(); ++r)
            for (int c = 0; c < g.Cols().Count(); ++c)
                if (g.Rows().Visible(r) && g.Cols().Visible(c) && Grid().CellInfo(c, r).Text == text) return {c, r};
        return {-1, -1};
    }
    //! The data cell of the row showing rowText and the column showing colText.
    std::pair<int, int> Cell(const std::string& rowText, const std::string& colText) {
        return {Find(colText).first, Find(rowText).second};
    }
    void DoubleClick(std::pair<int, int> cell) {
        ASSERT_GE(cell.first, 0);
        ASSERT_GE(cell.second, 0);
        QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, CellPoint(cell.first, cell.second));
    }
    //! The grid row of the grand totals.
    int TotalRow() {
        for (int r = 0; r < Grid().Geometry().Rows().Count(); ++r)
            for (int c = 0; c < Grid().Geometry().Cols().Count(); ++c)
                if (Grid().CellInfo(c, r).Case == TKubrixCellCase::TotalRowLabel) return r;
        return -1;
    }
    //! Sets a value's check as the values popup does.
    void Check(const char* field, const char* value, bool selected) {
        TQelOLAPField* f = Grid().OLAPFields().FindField(field);
        ASSERT_NE(f, nullptr);
        for (const auto& e : f->Values)
            if (f->ValueToText(e->Buffer()) == value) e->Selected = selected;
        Grid().UpdateGrid();
    }
    std::string Texts() {
        std::ostringstream out;
        WriteGrid(Grid(), {TExportFormat::Text, false}, out);
        return out.str();
    }
    std::string Copied(QWidget* target) {
        QApplication::clipboard()->setText("-");
        QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->text().toStdString();
    }
    QPoint RecordPoint(const char* field, int row) { return Records().CellRect(Records().GridColOf(Column(field)), row).center(); }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "Загрузить состояние" shows the loaded layout in the boxes, so that "Применить" keeps it.
TEST(WindowFaults, LoadingAStateFillsTheLayoutBoxes) {
    Panel w;
    QTemporaryDir dir;
    w.Box("stateFile")->setText(dir.filePath("w.state"));
    w.Box("rows")->setText("manager;");
    w.Box("cols")->setText("");
    ASSERT_TRUE(w.window.RunAll());
    w.Press("Сохранить состояние");
    w.Box("rows")->setText("region;");
    w.Box("cols")->setText("year;");
    w.Press("Применить");
    ASSERT_EQ(w.Grid().XAxis.Field(0).FieldName, "region");

    w.Press("Загрузить состояние");
    EXPECT_EQ(w.Box("rows")->text(), "manager;");
    EXPECT_EQ(w.Box("cols")->text(), "");
    EXPECT_EQ(w.Box("data")->text(), "amount;");
    w.Press("Применить");
    ASSERT_EQ(w.Grid().XAxis.Count(), 1);
    EXPECT_EQ(w.Grid().XAxis.Field(0).FieldName, "manager");
    EXPECT_EQ(w.Grid().YAxis.Count(), 0);
}

// "Выполнить" keeps value filters and collapsed groups where their fields still exist.
TEST(WindowFaults, RunningAgainKeepsFiltersAndExpansion) {
    Panel w;
    w.Box("rows")->setText("region;manager;");
    ASSERT_TRUE(w.window.RunAll());
    w.Check("year", "2022", false);
    w.DoubleClick(w.Find("Москва"));  // collapses Moscow's managers
    ASSERT_FALSE(Has(w.Texts(), "Петрова")) << w.Texts();
    const std::string before = w.Texts();

    w.Press("Выполнить");
    EXPECT_EQ(w.Texts(), before);

    // A result without the manager column: region and the year filter stay.
    w.SetSql("SELECT region, year, amount FROM sales");
    w.Press("Выполнить");
    const std::string texts = w.Texts();
    EXPECT_TRUE(Has(texts, "2023")) << texts;
    EXPECT_FALSE(Has(texts, "2022")) << texts;
    ASSERT_EQ(w.Grid().XAxis.Count(), 1);
    EXPECT_EQ(w.Grid().XAxis.Field(0).FieldName, "region");
    EXPECT_EQ(w.Box("rows")->text(), "region;");

    // Boxes changed by the user win over the kept state.
    w.Box("rows")->setText("year;");
    w.Box("cols")->setText("");
    w.Press("Выполнить");
    EXPECT_EQ(w.Grid().XAxis.Field(0).FieldName, "year");
}

// The records panel shows the records of a cell that still stands for them after the layout
// changed (taken again), and every record once the cell is gone.
TEST(WindowFaults, TheRecordsPanelFollowsTheDrilledCell) {
    Panel w;
    ASSERT_TRUE(w.window.RunAll());
    w.DoubleClick(w.Cell("Москва", "Итог"));
    ASSERT_EQ(w.Caption(), "Записи ячейки: 3");

    struct Step {
        const char* name;
        std::function<void()> act;
        const char* caption;
    };
    const Step steps[] = {
        {"a filter that leaves the cell: its records again", [&] { w.Check("year", "2022", false); }, "Записи ячейки: 2"},
        {"a filter that removes the cell", [&] { w.Check("region", "Москва", false); }, "Все записи: 5"},
        {"a drill-down again", [&] { w.Check("region", "Москва", true); w.DoubleClick(w.Cell("Казань", "2023")); },
         "Записи ячейки: 1"},
        {"another layout", [&] { w.Box("rows")->setText("manager;"); w.Press("Применить"); }, "Все записи: 5"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(w.Caption().toStdString(), step.caption);
        EXPECT_EQ(w.Status("recordCount").contains("отобрано"), QString(step.caption).startsWith("Записи ячейки"));
    }
}

// The totals row writes what the pivot writes for the same records, whatever the locale, in
// columns wide enough for it.
TEST(WindowFaults, PanelTotalsAreWrittenAsThePivotWritesThem) {
    const FormatSettings ru = [] {
        FormatSettingsScope keep(FormatSettings::Current());
        app::UseLocaleNumbers(QLocale(QLocale::Russian, QLocale::Russia));
        return FormatSettings::Current();
    }();
    for (const FormatSettings& settings : {DotSettings(), ru}) {
        SCOPED_TRACE(std::string("decimal separator ") + settings.DecimalSeparator);
        FormatSettingsScope scope(settings);
        Panel w;
        // Sums of floating-point values carry noise in their last digits.
        w.SetSql("SELECT region, manager, year, amount * 1000003.3 AS amount FROM sales");
        ASSERT_TRUE(w.window.RunAll());
        w.Records().Column(w.Column("amount")).SetWidth(30);
        const auto cell = w.Cell("Москва", "Итог");
        w.DoubleClick(cell);
        ASSERT_EQ(w.Caption(), "Записи ячейки: 3");
        const QString expected = QString::fromStdString(w.Grid().CellInfo(cell.first, cell.second).Text);
        EXPECT_EQ(w.Records().TotalText(w.Column("amount")), expected);
        EXPECT_GE(w.Records().Column(w.Column("amount")).Width(),
                  QFontMetrics(w.Records().TotalsInfo().Font()).horizontalAdvance(expected));
    }
}

// In the records panel Ctrl+C and its context menu copy its records; a title click orders them.
TEST(WindowFaults, TheRecordsPanelCopiesOrdersAndExportsItsRecords) {
    Panel w;
    ASSERT_TRUE(w.window.RunAll());
    const std::string pivot = w.Texts();
    QTest::mouseClick(w.Records().viewport(), Qt::LeftButton, {}, w.RecordPoint("region", 1));
    std::vector<std::string> lines = Lines(w.Copied(&w.Records()));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "region\tmanager\tyear\tamount");

    // Two records selected with Shift+click.
    QTest::mouseClick(w.Records().viewport(), Qt::LeftButton, Qt::ShiftModifier, w.RecordPoint("year", 2));
    lines = Lines(w.Copied(&w.Records()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')), "Москва");

    // The amount title orders by amount, a second click reverses; the pivot stays as it was.
    const QPoint title = w.Records().CellRect(w.Records().GridColOf(w.Column("amount")), 0).center();
    auto amounts = [&] {
        std::vector<std::string> column;
        for (const std::string& line : Lines(w.window.Records().RecordsAsTabText()))
            column.push_back(line.substr(line.rfind('\t') + 1));
        return std::vector<std::string>(column.begin() + 1, column.end());
    };
    QTest::mouseClick(w.Records().viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(amounts(), (std::vector<std::string>{"", "33.75", "100.25", "200.5", "1000"}));
    QTest::mouseClick(w.Records().viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(amounts(), (std::vector<std::string>{"1000", "200.5", "100.25", "33.75", ""}));
    EXPECT_TRUE(w.Caption().endsWith("по полю amount (убывание)")) << w.Caption().toStdString();
    EXPECT_EQ(w.Texts(), pivot);
    w.DoubleClick(w.Cell("Москва", "2023"));
    EXPECT_EQ(amounts(), (std::vector<std::string>{"1000", "200.5"}));
    // Back to every record (the grand total): still in the chosen order, the pivot as it was.
    w.DoubleClick({w.Find("Итог").first, w.TotalRow()});
    EXPECT_TRUE(w.Caption().startsWith("Все записи: 5"));
    EXPECT_EQ(amounts(), (std::vector<std::string>{"1000", "200.5", "100.25", "33.75", ""}));
    EXPECT_EQ(w.Texts(), pivot);
    w.DoubleClick(w.Cell("Москва", "2023"));

    // The context menu: copy, and export through a file dialog.
    auto menuItem = [&](const char* name) {
        // What the window system sends for a right click (the offscreen platform makes none).
        const QPoint at = w.RecordPoint("region", 1);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.Records().viewport()->mapToGlobal(at));
        QApplication::sendEvent(w.Records().viewport(), &event);
        QMenu* menu = w.window.Records().ContextMenu();
        if (!QTest::qWaitForWindowExposed(menu)) return ADD_FAILURE() << "no context menu";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->findChild<QAction*>(name)).center());
    };
    QApplication::clipboard()->setText("-");
    menuItem("copyRecords");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), w.window.Records().RecordsAsTabText());
    QTemporaryDir dir;
    ChooseFile(dir.filePath("records.csv"));
    menuItem("exportRecords");
    QFile file(dir.filePath("records.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::ostringstream expected;
    WriteRecords(w.Data(), TExportFormat::Csv, expected);
    EXPECT_EQ(file.readAll().toStdString(), expected.str());
    EXPECT_EQ(Lines(expected.str()).size(), 3u);
}

// Qt's own texts come in Russian, and so do the window's messages about files.
TEST(WindowFaults, DialogsAndMessagesAreInRussian) {
    QTranslator* translator = app::InstallRussianTranslations(*qApp);
    ASSERT_NE(translator, nullptr) << "Qt's Russian translations are not installed";
    Panel w;
    ASSERT_TRUE(w.window.RunAll());
    QStringList buttons;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        for (QAbstractButton* b : d->findChild<QDialogButtonBox*>()->buttons()) buttons << b->text().remove('&');
        d->reject();
    });
    w.ClickMenu("fileMenu", "exportCsv");
    EXPECT_TRUE(buttons.contains("Сохранить")) << buttons.join(",").toStdString();
    EXPECT_TRUE(buttons.contains("Отмена")) << buttons.join(",").toStdString();
    EXPECT_EQ(TKubrixXAbout().windowTitle(), "О программе");

    w.Box("stateFile")->setText("/no/such/folder/w.state");
    testing::internal::CaptureStderr();
    w.Press("Сохранить состояние");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Has(errors, "Не удалось записать файл \"/no/such/folder/w.state\".\nПапки \"/no/such/folder\" нет."))
        << errors;
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// Under a Russian locale the grid, the panel, the status bar and the text export write a decimal
// comma and group digits; CSV keeps "." and no grouping for programs.
TEST(WindowFaults, NumbersFollowTheLocale) {
    FormatSettingsScope keep(FormatSettings::Current());
    const FormatSettings before = FormatSettings::Current();
    app::UseLocaleNumbers(QLocale::c());
    EXPECT_EQ(FormatSettings::Current().ThousandSeparator, before.ThousandSeparator) << "C changes nothing";
    EXPECT_EQ(FormatSettings::Current().DecimalSeparator, before.DecimalSeparator);
    app::UseLocaleNumbers(QLocale(QLocale::Russian, QLocale::Russia));
    const std::string sep = FormatSettings::Current().ThousandSeparator;
    ASSERT_EQ(FormatSettings::Current().DecimalSeparator, ',');
    ASSERT_FALSE(sep.empty());

    Panel w;
    ASSERT_TRUE(w.window.RunAll());
    const std::string total = "1" + sep + "334,50";
    EXPECT_EQ(w.Grid().CellInfo(w.Find("Итог").first, w.TotalRow()).Text, total) << w.Texts();
    EXPECT_EQ(w.Records().TotalText(w.Column("amount")).toStdString(), total);
    EXPECT_TRUE(w.Status("timings").contains(QRegularExpression("^Запрос: \\d+,\\d\\d с, раскладка: \\d+,\\d\\d с$")))
        << w.Status("timings").toStdString();
    EXPECT_TRUE(Has(w.Texts(), total));
    std::ostringstream csv;
    WriteGrid(w.Grid(), {TExportFormat::Csv, false}, csv);
    EXPECT_TRUE(Has(csv.str(), ",1334.50\r\n")) << csv.str();
    EXPECT_FALSE(Has(csv.str(), sep)) << csv.str();
    std::ostringstream records;
    WriteRecords(w.Data(), TExportFormat::Csv, records);
    EXPECT_TRUE(Has(records.str(), ",200.5\r\n")) << records.str();
}

}  // namespace
}  // namespace kubrix::test
