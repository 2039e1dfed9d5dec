#pragma once

class QCoreApplication;

namespace velmora {

// Qt's own texts (file and colour dialogs, message box buttons) in Chinese,
// as the rest of the program speaks, whatever the system's locale. False,
// with the reason in the log, when the translations are not installed.
bool InstallQtTranslations(QCoreApplication &app);

} // namespace velmora
