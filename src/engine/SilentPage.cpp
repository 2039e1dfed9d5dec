/*
 * Overrides QWebEnginePage's script dialog, console and file chooser hooks with no-ops: alerts
 * vanish, confirmations and prompts answer as if cancelled, console output is dropped, and a file
 * chooser selects nothing.
 */
#include "engine/SilentPage.h"

namespace velmora {

SilentPage::SilentPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

void SilentPage::javaScriptAlert(const QUrl &, const QString &) {}

bool SilentPage::javaScriptConfirm(const QUrl &, const QString &)
{
    return false;
}

bool SilentPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

void SilentPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) {}

QStringList SilentPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

} // namespace velmora
