#pragma once
// The connection box's helper: a drop-down of what unixODBC knows, its data sources (user's and
// system's odbc.ini) and its drivers, read afresh each time it opens. Choosing one puts its
// connection string into the connection box, to be completed (a database, a password) or used.

#include <QComboBox>

class QLineEdit;

namespace kubrix::app {

class TConnectionSources : public QComboBox {
    Q_OBJECT

public:
    //! Fills target with the choice.
    explicit TConnectionSources(QLineEdit& target, QWidget* parent = nullptr);
    //! Reads the data sources and drivers again.
    void Fill();

protected:
    void showPopup() override;

private:
    QLineEdit& target_;
};

}  // namespace kubrix::app
