/*
 * Builds the about dialog: a fixed-size box with the program's drawn icon on a flat button, its
 * name in bold, a one-line description and an OK button. The dialog is centred on the primary
 * screen. Escape is routed to OK, so the box always ends with the accepted result. ShowAboutBox
 * runs it modally, and AboutText gives the same two strings as plain text.
 */
#include "ui/KubrixXAbout.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace kubrix {

namespace {

constexpr char kName[] = "KubrixX";
constexpr char kDescription[] = "для 1С 7.7";

// Draws a 3×3 grid of cells, each one pixel smaller than its slot so gaps show, with the leftover
// pixels split as a margin. For example, size 16 gives cells of 5 and an offset of 0, and size 24
// gives cells of 8 and an offset of 0. The corner cell is then painted over in a third colour.
QPixmap IconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Three by three cells: a shaded header row and column around the summed cells.
    const int cell = size / 3;
    const int off = (size - cell * 3) / 2;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QRect rc(off + c * cell, off + r * cell, cell - 1, cell - 1);
            const bool header = r == 0 || c == 0;
            p.fillRect(rc, header ? QColor(0x1f, 0x3a, 0x5f) : QColor(0xf2, 0xc1, 0x4e));
        }
    }
    p.fillRect(QRect(off, off, cell - 1, cell - 1), QColor(0x2e, 0x86, 0x8c));
    return pixmap;
}

}  // namespace

QIcon KubrixXIcon() {
    QIcon icon;
    // One pixmap per size, so QIcon can pick the closest size for each use.
    for (int size : {16, 24, 32, 48}) icon.addPixmap(IconPixmap(size));
    return icon;
}

TKubrixXAbout::TKubrixXAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("KubrixXAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(267, 127);

    ctlImage_ = new QToolButton(this);
    ctlImage_->setObjectName(QStringLiteral("CtlImage"));
    ctlImage_->setGeometry(48, 16, 23, 22);
    ctlImage_->setAutoRaise(true);
    ctlImage_->setFocusPolicy(Qt::NoFocus);
    ctlImage_->setIcon(KubrixXIcon());
    ctlImage_->setIconSize(QSize(16, 16));

    nameLbl_ = new QLabel(QString::fromUtf8(kName), this);
    nameLbl_->setObjectName(QStringLiteral("NameLbl"));
    QFont bold = nameLbl_->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    nameLbl_->setFont(bold);
    nameLbl_->move(80, 16);
    nameLbl_->adjustSize();

    descLbl_ = new QLabel(QString::fromUtf8(kDescription), this);
    descLbl_->setObjectName(QStringLiteral("DescLbl"));
    descLbl_->move(80, 34);
    descLbl_->adjustSize();

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName(QStringLiteral("OkBtn"));
    okBtn_->setGeometry(96, 96, 75, 25);
    okBtn_->setDefault(true);
    connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);

    // The box is centred on the primary screen's available area; with no primary screen it stays
    // where Qt puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TKubrixXAbout::~TKubrixXAbout() = default;

void TKubrixXAbout::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape is caught; every other key, including Escape with a modifier, goes to
    // QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        okBtn_->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

int ShowAboutBox(QWidget* parent) {
    TKubrixXAbout about(parent);
    return about.exec();
}

// The same two strings the labels show, joined by a newline.
std::string AboutText() { return std::string(kName) + "\n" + kDescription; }

}  // namespace kubrix
