/*
 * A combo box that lists the ODBC data sources and drivers, each with its connection string as
 * item data, and copies the chosen string into the target line edit. The list is refilled each
 * time the popup opens, and item 0 is a prompt with no data.
 */
#include "ConnectionBox.h"

#include <QLineEdit>

#include "odbc/ODBCCatalog.h"
#include "odbc/ODBCConnection.h"

namespace kubrix::app {

TConnectionSources::TConnectionSources(QLineEdit& target, QWidget* parent) : QComboBox(parent), target_(target) {
    setObjectName("odbcSources");
    setToolTip("Источники данных и драйверы ODBC");
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Fill();
    // The prompt and the error item have no data and do nothing; after a choice the box returns to
    // the prompt.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString connection = itemData(index).toString();
        if (connection.isEmpty()) return;
        target_.setText(connection);
        target_.setFocus();
        // The cursor goes to the end of the text, so more keys can be typed after the ";".
        target_.end(false);
        setCurrentIndex(0);
    });
}

void TConnectionSources::showPopup() {
    Fill();
    QComboBox::showPopup();
}

void TConnectionSources::Fill() {
    clear();
    addItem("Источник ODBC...");
    try {
        for (const TODBCDataSource& s : ODBCDataSources()) {
            const QString name = QString::fromStdString(s.Name);
            addItem(QString("Источник %1 (%2)").arg(name, QString::fromStdString(s.Description)),
                    QString::fromStdString("DSN=" + QuoteConnectionStringValue(s.Name) + ";"));
        }
        for (const std::string& driver : ODBCDrivers())
            addItem(QString("Драйвер %1").arg(QString::fromStdString(driver)),
                    QString::fromStdString("Driver=" + QuoteConnectionStringValue(driver) + ";"));
    } catch (const std::exception& e) {
        // When the list cannot be read, the reason is shown as an item without data and the box
        // keeps working.
        addItem(QString("ODBC недоступен: %1").arg(QString::fromUtf8(e.what())));
    }
    setCurrentIndex(0);
}

}  // namespace kubrix::app
