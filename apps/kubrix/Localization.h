#pragma once
// The window speaks Russian throughout and writes numbers as the user's locale does: Qt's own
// texts (file dialogs, standard buttons) come from Qt's Russian translations, and the format
// settings that the pivot, the records panel, the status bar and the exports read take the
// locale's decimal separator and digit grouping.

class QCoreApplication;
class QLocale;
class QTranslator;

namespace kubrix::app {

//! Loads Qt's Russian translations into app, which owns the translator returned; nullptr when
//! they are not installed, and Qt's texts stay English.
QTranslator* InstallRussianTranslations(QCoreApplication& app);

//! The format settings take locale's decimal separator and digit grouping; the C locale leaves
//! them as the environment gave them.
void UseLocaleNumbers(const QLocale& locale);

}  // namespace kubrix::app
