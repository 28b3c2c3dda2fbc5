// The connection box offers the data sources and drivers unixODBC knows: a data source chosen
// from the drop-down with the mouse connects and runs.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QTemporaryDir>

#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "WindowDriver.h"

namespace kubrix::test {
namespace {

TEST(ConnectionSources, OfferUnixOdbcsDataSourcesAndDrivers) {
    Window w;
    QTemporaryDir dir;
    const QString ini = dir.filePath("odbc.ini");
    std::ofstream(ini.toStdString()) << "[kubrix_sales]\nDriver=SQLite3\nDatabase=" << w.db.Path() << "\n";
    const QByteArray before = qgetenv("ODBCINI");
    qputenv("ODBCINI", ini.toUtf8());
    auto* box = w.window.findChild<QComboBox*>("odbcSources");
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    EXPECT_TRUE(items.contains("Источник kubrix_sales (SQLite3)")) << items.join("|").toStdString();
    EXPECT_TRUE(items.contains("Драйвер SQLite3")) << items.join("|").toStdString();
    EXPECT_TRUE(items.contains("Драйвер PostgreSQL ANSI")) << items.join("|").toStdString();

    // Down to the item in the open list, then Enter (the offscreen popup takes no clicks).
    auto choose = [&](int index) {
        for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    };
    choose(items.indexOf("Источник kubrix_sales (SQLite3)"));
    EXPECT_EQ(w.Box("connection")->text(), "DSN=kubrix_sales;");
    {
#if defined(__SANITIZE_ADDRESS__)
        // The SQLite driver keeps what it reads of a data source's settings and is unloaded
        // at disconnect, so the leak checker can't name it or be told to pass over it.
        __lsan::ScopedDisabler driverAllocations;
#endif
        w.Press("Подключить");
        w.Press("Выполнить");
    }
    EXPECT_EQ(w.Status("recordCount"), "Записей: 5");

    // A driver gives the start of a connection string to complete.
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    choose(items.indexOf("Драйвер SQLite3"));
    EXPECT_EQ(w.Box("connection")->text(), "Driver=SQLite3;");
    if (before.isEmpty()) qunsetenv("ODBCINI");
    else qputenv("ODBCINI", before);
}

}  // namespace
}  // namespace kubrix::test
