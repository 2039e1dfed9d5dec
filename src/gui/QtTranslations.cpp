#include "gui/QtTranslations.h"

#include "gui/GuiLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora {

bool InstallQtTranslations(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application, which keeps it for as long as it runs.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        qCWarning(lcGui).noquote() << "Qt's Chinese translations not found in" << folder
                                   << "(package qt6-translations-l10n): its dialogs speak English";
        delete translator;
        return false;
    }
    return true;
}

} // namespace velmora
