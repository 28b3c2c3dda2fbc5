#pragma once
// The settings of one data field: its aggregate, the total it is shown as a share of, its
// caption and its number format. Opened from the report editor's data list (and from wherever
// else a data field's settings are edited); it edits a copy and hands it back on "ОК".

#include <QDialog>

#include <string>

#include "pivot/DataSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kubrix {

class TfrmDataSettings : public QDialog {
    Q_OBJECT

public:
    explicit TfrmDataSettings(QWidget* parent = nullptr);
    ~TfrmDataSettings() override;

    //! Shows settings of a field with that caption (the default caption follows the aggregate
    //! as the user changes it).
    void SetSettings(const TDataSettings& settings, const std::string& fieldCaption);
    //! The settings as the dialog shows them now (a caption equal to the default one is no
    //! caption of the entry's own).
    TDataSettings Settings() const;

    QComboBox* AggregateBox() const { return aggregate_; }
    QComboBox* ShowBox() const { return show_; }
    QLineEdit* CaptionEdit() const { return caption_; }
    //! Decimals; its lowest value means the default.
    QSpinBox* DecimalsBox() const { return decimals_; }
    QCheckBox* GroupingBox() const { return grouping_; }
    QPushButton* OkButton() const { return bOk_; }
    QPushButton* CancelButton() const { return bCancel_; }

private:
    void AggregateChanged();

    std::string fieldCaption_;
    QComboBox* aggregate_ = nullptr;
    QComboBox* show_ = nullptr;
    QLineEdit* caption_ = nullptr;
    QSpinBox* decimals_ = nullptr;
    QCheckBox* grouping_ = nullptr;
    QPushButton* bOk_ = nullptr;
    QPushButton* bCancel_ = nullptr;
};

//! Opens the dialog modally on settings of the field with that caption; on "ОК" writes the
//! result into settings and returns true.
bool EditDataSettings(QWidget* parent, TDataSettings& settings, const std::string& fieldCaption);

}  // namespace kubrix
