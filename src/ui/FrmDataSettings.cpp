/*
 * Builds the dialog that edits one data field's aggregate, show mode, caption, decimals and digit
 * grouping. SetSettings stores the field caption and loads the widgets. AggregateChanged then
 * keeps the caption box on the default caption of the chosen aggregate unless the user has typed a
 * caption of their own. Settings reads the widgets back and keeps a caption only when it differs
 * from the default one. EditDataSettings runs the whole sequence: construct, SetSettings, exec,
 * Settings.
 */
#include "ui/FrmDataSettings.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace kubrix {

TfrmDataSettings::TfrmDataSettings(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDataSettings"));
    setWindowTitle(QString::fromUtf8("Поле данных"));
    aggregate_ = new QComboBox(this);
    aggregate_->setObjectName(QStringLiteral("cbAggregate"));
    // Combo index i is the enum value i, which SetSettings and Settings rely on when casting
    // between index and enum.
    for (int i = 0; i < kDataAggregates; ++i)
        aggregate_->addItem(QString::fromUtf8(AggregateTitle(static_cast<TDataAggregate>(i))));
    show_ = new QComboBox(this);
    show_->setObjectName(QStringLiteral("cbShow"));
    for (int i = 0; i < kDataShows; ++i) show_->addItem(QString::fromUtf8(ShowTitle(static_cast<TDataShow>(i))));
    caption_ = new QLineEdit(this);
    caption_->setObjectName(QStringLiteral("edCaption"));
    decimals_ = new QSpinBox(this);
    decimals_->setObjectName(QStringLiteral("seDecimals"));
    // The lowest value, -1, is shown as the special text instead of a number.
    decimals_->setRange(-1, kMaxDataDecimals);
    decimals_->setSpecialValueText(QString::fromUtf8("по умолчанию"));
    grouping_ = new QCheckBox(QString::fromUtf8("Разделять разряды"), this);
    grouping_->setObjectName(QStringLiteral("cbGrouping"));
    bOk_ = new QPushButton(QString::fromUtf8("ОК"), this);
    bOk_->setObjectName(QStringLiteral("bOk"));
    bOk_->setDefault(true);
    bCancel_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    bCancel_->setObjectName(QStringLiteral("bCancel"));
    connect(bOk_, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // This also fires when SetSettings changes the index, and by then fieldCaption_ is already
    // set.
    connect(aggregate_, &QComboBox::currentIndexChanged, this, [this] { AggregateChanged(); });

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("Итог:"), aggregate_);
    form->addRow(QString::fromUtf8("Показывать:"), show_);
    form->addRow(QString::fromUtf8("Заголовок:"), caption_);
    form->addRow(QString::fromUtf8("Знаков после запятой:"), decimals_);
    form->addRow(QString(), grouping_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk_);
    buttons->addWidget(bCancel_);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons);
    // Loads default settings with an empty field caption so the widgets start consistent.
    SetSettings(TDataSettings(), std::string());
}

TfrmDataSettings::~TfrmDataSettings() = default;

void TfrmDataSettings::SetSettings(const TDataSettings& settings, const std::string& fieldCaption) {
    fieldCaption_ = fieldCaption;
    aggregate_->setCurrentIndex(static_cast<int>(settings.Aggregate));
    show_->setCurrentIndex(static_cast<int>(settings.Show));
    decimals_->setValue(settings.Decimals);
    grouping_->setChecked(settings.Grouping);
    // Called explicitly because setCurrentIndex emits nothing when the index does not change, and
    // the placeholder must still be set.
    AggregateChanged();
    // Overwrites what AggregateChanged put in, so an entry's own caption is shown rather than the
    // default.
    caption_->setText(QString::fromStdString(DataCaption(settings, fieldCaption)));
}

void TfrmDataSettings::AggregateChanged() {
    // A caption the user has not written follows the aggregate.
    TDataSettings s;
    // Only Aggregate is set, so fresh is the default caption for the selected aggregate.
    s.Aggregate = static_cast<TDataAggregate>(aggregate_->currentIndex());
    const QString fresh = QString::fromStdString(DataCaption(s, fieldCaption_));
    // The text counts as the user's own when it is non-empty and matches no aggregate's default
    // caption. An empty box is therefore refilled.
    bool own = !caption_->text().isEmpty();
    for (int i = 0; i < kDataAggregates && own; ++i) {
        TDataSettings d;
        d.Aggregate = static_cast<TDataAggregate>(i);
        own = caption_->text() != QString::fromStdString(DataCaption(d, fieldCaption_));
    }
    if (!own) caption_->setText(fresh);
    caption_->setPlaceholderText(fresh);
}

TDataSettings TfrmDataSettings::Settings() const {
    TDataSettings s;
    // currentIndex is -1 with no current item; clamped to the first enum value.
    s.Aggregate = static_cast<TDataAggregate>(std::max(0, aggregate_->currentIndex()));
    s.Show = static_cast<TDataShow>(std::max(0, show_->currentIndex()));
    s.Decimals = decimals_->value();
    s.Grouping = grouping_->isChecked();
    const std::string caption = caption_->text().trimmed().toStdString();
    // Compared against the default caption of the settings as read, after trimming; an equal text
    // leaves Caption as TDataSettings gives it.
    if (caption != DataCaption(s, fieldCaption_)) s.Caption = caption;
    return s;
}

bool EditDataSettings(QWidget* parent, TDataSettings& settings, const std::string& fieldCaption) {
    TfrmDataSettings dialog(parent);
    dialog.SetSettings(settings, fieldCaption);
    // On cancel, settings is left untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    settings = dialog.Settings();
    return true;
}

}  // namespace kubrix
