/*
 * Sets up the Russian window: installs Qt's Russian translations and copies the locale's decimal
 * point and digit grouping into the global format settings.
 */
#include "Localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "support/FormatSettings.h"

namespace kubrix::app {

QTranslator* InstallRussianTranslations(QCoreApplication& app) {
    // The app is the parent and owns the translator; on failure it is deleted here and nullptr is
    // returned.
    auto* translator = new QTranslator(&app);
    // "qt_ru" gathers the translations of every installed Qt module (qtbase's dialogs among them).
    if (!translator->load("qt_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

void UseLocaleNumbers(const QLocale& locale) {
    if (locale.language() == QLocale::C) return;
    FormatSettings fs = FormatSettings::Current();
    const QString point = locale.decimalPoint();
    // Only a one-byte ASCII decimal point fits the char setting; any other keeps the current one.
    if (point.size() == 1 && point[0].unicode() < 0x80) fs.DecimalSeparator = static_cast<char>(point[0].unicode());
    fs.ThousandSeparator = locale.numberOptions().testFlag(QLocale::OmitGroupSeparator)
                               ? std::string()
                               : locale.groupSeparator().toStdString();
    // A group separator equal to the decimal point is dropped, so that "1,5" keeps a single
    // meaning.
    if (fs.ThousandSeparator.size() == 1 && fs.ThousandSeparator[0] == fs.DecimalSeparator) fs.ThousandSeparator.clear();
    FormatSettings::Current() = fs;
}

}  // namespace kubrix::app
