/*
 * Tool window floating above its grid that searches the grid's model without regard to case. The
 * button and the Enter key both run bSearchClick. It uppercases the pattern and each text offered
 * by the model's Search, which walks by rows or by columns as the radio buttons choose. An empty
 * pattern or no match shows a message. Escape only hides the window, and showing or reactivating
 * it puts focus on the pattern with its text selected.
 */
#include "ui/FrmLocalSearch.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

#include "support/CursorStack.h"
#include "support/UiServices.h"
#include "ui/QelDBGrid.h"

namespace kubrix {

TfrmLocalSearch::TfrmLocalSearch(TQelDBGrid* grid) : QWidget(grid, Qt::Tool | Qt::WindowStaysOnTopHint), Grid(grid) {
    setWindowTitle(QString::fromUtf8("Поиск"));
    setObjectName("frmLocalSearch");
    auto* top = new QVBoxLayout(this);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QString::fromUtf8("Найти:")));
    eFind = new QLineEdit;
    eFind->setObjectName("eFind");
    findRow->addWidget(eFind, 1);
    top->addLayout(findRow);
    auto* rgDirection = new QGroupBox(QString::fromUtf8("Направление поиска"));
    rgDirection->setObjectName("rgDirection");
    auto* radios = new QVBoxLayout(rgDirection);
    rbByRows = new QRadioButton(QString::fromUtf8("по строкам"));
    rbByColumns = new QRadioButton(QString::fromUtf8("по столбцам"));
    radios->addWidget(rbByRows);
    radios->addWidget(rbByColumns);
    // The search runs by columns unless the user chooses rows.
    rbByColumns->setChecked(true);
    top->addWidget(rgDirection);
    bSearch = new QPushButton(QString::fromUtf8("Найти"));
    bSearch->setObjectName("bSearch");
    bSearch->setAutoDefault(false);
    connect(bSearch, &QPushButton::clicked, this, [this] { bSearchClick(); });
    top->addWidget(bSearch);
}

// 0 means by rows, 1 by columns.
int TfrmLocalSearch::Direction() const { return rbByRows->isChecked() ? 0 : 1; }

// Any index other than 0 selects by columns.
void TfrmLocalSearch::SetDirection(int index) { (index == 0 ? rbByRows : rbByColumns)->setChecked(true); }

bool TfrmLocalSearch::bSearchClick() {
    BusyCursor busy;
    const QString pattern = eFind->text().toUpper();
    auto matches = [&pattern](const std::string& text) { return QString::fromStdString(text).toUpper().contains(pattern); };
    // An empty pattern is never searched and is reported as not found.
    if (!pattern.isEmpty() && Grid->Model().Search(matches, Direction() == 0)) return true;
    UiServices().MessageBox("Не найдено", "Поиск", MB_OK | MB_ICONINFORMATION);
    return false;
}

void TfrmLocalSearch::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On the Enter path, an exception from the search is shown as an error message.
        try {
            bSearchClick();
        } catch (const std::exception& e) {
            UiServices().MessageBox(e.what(), "Поиск", MB_OK | MB_ICONERROR);
        }
        return;
    case Qt::Key_Escape:
        // Hidden, not closed, so the pattern and direction stay for the next time.
        hide();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TfrmLocalSearch::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    eFind->setFocus();
    eFind->selectAll();
}

// Refocuses when a window that is already shown is activated again, where no show event comes.
bool TfrmLocalSearch::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        eFind->setFocus();
        eFind->selectAll();
    }
    return QWidget::event(event);
}

}  // namespace kubrix
