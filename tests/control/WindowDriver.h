#pragma once
// Driving the program's window in a test as a user does: a window on the sales table with a fresh
// configuration folder, buttons, menus and cells clicked with the mouse, and modal dialogs
// answered from the event loop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "ControlTestEnv.h"
#include "kubrix/MainWindow.h"
#include "kubrix/WindowCommands.h"
#include "pivot/Kubrix.h"
#include "session/KubrixDataSet.h"
#include "session/KubrixSession.h"
#include "ui/QelKubrixView.h"

namespace kubrix::test {

//! The user's configuration folder is a fresh one for the test.
struct ConfigHome {
    QTemporaryDir dir;
    QByteArray before = qgetenv("XDG_CONFIG_HOME");
    ConfigHome() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    ~ConfigHome() {
        if (before.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", before);
    }
};

inline const char* kSales = "SELECT region, manager, year, amount FROM sales";

struct Window {
    ConfigHome config;
    TempSqliteDb db;
    app::MainWindow window;

    Window() {
        FillSales(db.ConnStr());
        window.ReportErrorsToStream = true;  // no dialog waits for a click in a test
        Box("connection")->setText(QString::fromStdString(db.ConnStr()));
        SetSql(kSales);
        Box("rows")->setText("region;");
        Box("cols")->setText("year;");
        Box("data")->setText("amount;");
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QLineEdit* Box(const char* name) { return window.findChild<QLineEdit*>(name); }
    void SetSql(const char* sql) { window.findChild<QPlainTextEdit*>("sql")->setPlainText(QString::fromUtf8(sql)); }
    void Press(const char* caption) {
        for (auto* b : window.findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(caption)) return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no button " << caption;
    }
    TQelKubrix& Grid() { return window.Control().Grid(); }
    TQelKubrixView* View() { return window.Control().ogData(); }
    TKubrixDataSet& Data() { return window.Control().Session().qData(); }
    QString Status(const char* label) { return window.findChild<QLabel*>(label)->text(); }
    //! The middle of a cell of the grid view, in its viewport.
    QPoint CellPoint(int col, int row) { return View()->CellRect(col, row).center(); }
    void ClickCell(int col, int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, mods, CellPoint(col, row));
    }
    //! Opens a menu of the menu bar with the mouse and clicks one of its items.
    void ClickMenu(const char* menuName, const char* actionName) {
        QMenuBar* bar = window.Commands().MenuBar();
        auto* menu = bar->findChild<QMenu*>(menuName);
        ASSERT_NE(menu, nullptr) << menuName;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << menuName;
        auto* action = menu->findChild<QAction*>(actionName);
        ASSERT_NE(action, nullptr) << actionName;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
};

//! Runs handle on the first modal dialog of type T that shows (from the event loop, while the
//! caller is blocked in it). Whatever is still modal after ten seconds is closed, so that a
//! failing test ends.
template <class T>
void WhenModal(std::function<void(T*)> handle) {
    // Owned by the application, so that a timer still watching when the test ends goes with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    auto ticks = std::make_shared<int>(0);
    auto handled = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, handled, handle] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!*handled) {
            if (T* dialog = qobject_cast<T*>(modal)) {
                *handled = true;
                handle(dialog);
                return;
            }
        } else if (!modal) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (++*ticks < 500) return;
        ADD_FAILURE() << "a modal dialog did not close";
        if (modal) modal->close();
        timer->stop();
        timer->deleteLater();
    });
    timer->start(20);
}

//! Goes to the folder of path in a file dialog, types the file's name and presses Open or Save.
inline void ChooseFile(const QString& path) {
    WhenModal<QFileDialog>([path](QFileDialog* d) {
        // Typed whole, a path would have the dialog complete and select each folder on the way.
        d->setDirectory(QFileInfo(path).absolutePath());
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QFileInfo(path).fileName());
        auto* buttons = d->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        for (QAbstractButton* b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no Open or Save button";
    });
}

}  // namespace kubrix::test
