// The chart of the pivot, opened from the window's menu: one series per shown row over the shown
// columns with the grid's sums, following filters, as bars, lines or a pie, saved as PNG and SVG.

#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPieSeries>

#include "WindowDriver.h"
#include "kubrix/PivotChart.h"
#include "pivot/OLAPField.h"

namespace kubrix::test {
namespace {

//! Series names and values of the chart's bar series (name: values).
std::map<QString, QList<double>> Bars(QChart* chart) {
    std::map<QString, QList<double>> bars;
    for (QAbstractSeries* s : chart->series())
        if (auto* b = qobject_cast<QBarSeries*>(s))
            for (QBarSet* set : b->barSets()) {
                QList<double> values;
                for (int i = 0; i < set->count(); ++i) values << set->at(i);
                bars[set->label()] = values;
            }
    return bars;
}

TEST(PivotChart, ShowsTheLayoutsRowsOverItsColumnsAndFollowsIt) {
    Window w;
    ASSERT_TRUE(w.window.RunAll());
    w.ClickMenu("viewMenu", "chart");
    auto* chart = w.window.findChild<app::TChartWindow*>("chartWindow");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->Data().Categories, QStringList({"2022", "2023"}));
    using Bars_ = std::map<QString, QList<double>>;
    EXPECT_EQ(Bars(chart->Chart()), (Bars_{{"Казань", {33.75, 0}}, {"Москва", {100.25, 1200.5}}}));
    auto* axis = qobject_cast<QBarCategoryAxis*>(chart->Chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->categories(), QStringList({"2022", "2023"}));

    // A value filter and another layout: the chart follows the grid.
    TQelOLAPField* region = w.Grid().OLAPFields().FindField("region");
    for (const auto& e : region->Values)
        if (region->ValueToText(e->Buffer()) == "Казань") e->Selected = false;
    w.Grid().UpdateGrid();
    EXPECT_EQ(Bars(chart->Chart()), (Bars_{{"Москва", {100.25, 1200.5}}}));
    w.Box("rows")->setText("manager;");
    w.Box("cols")->setText("");
    w.Press("Применить");
    EXPECT_EQ(chart->Data().Categories, QStringList({"Итог"}));
    EXPECT_EQ(Bars(chart->Chart()).size(), 3u);  // Иванов, Новиков, Петрова

    // Lines and a pie, chosen with the keyboard.
    auto* kind = chart->findChild<QComboBox*>("chartKind");
    w.Box("rows")->setText("region;");
    w.Box("cols")->setText("year;");
    w.Press("Применить");
    QTest::keyClick(kind, Qt::Key_Down);
    QList<QString> lines;
    for (QAbstractSeries* s : chart->Chart()->series())
        if (auto* l = qobject_cast<QLineSeries*>(s)) lines << l->name();
    EXPECT_EQ(lines, QList<QString>({"Москва"}));
    QTest::keyClick(kind, Qt::Key_Down);
    auto* pie = qobject_cast<QPieSeries*>(chart->Chart()->series().value(0));
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->count(), 2);
    EXPECT_DOUBLE_EQ(pie->sum(), 1300.75);

    QTemporaryDir dir;
    ASSERT_TRUE(chart->SaveImage(dir.filePath("chart.png")));
    EXPECT_FALSE(QImage(dir.filePath("chart.png")).isNull());
    ASSERT_TRUE(chart->SaveImage(dir.filePath("chart.svg")));
    QFile svg(dir.filePath("chart.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}

}  // namespace
}  // namespace kubrix::test
