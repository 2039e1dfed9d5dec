#pragma once

#include "core/SharedValue.h"
#include "web/WebContext.h"

#include <QString>
#include <QVector>

namespace velmora {

// The program-wide values. One AppContext is owned by the main window or by
// the CLI (tests build their own); each value has one writer, the operation
// that owns it, and is read by role everywhere else.
class AppContext
{
public:
    static constexpr int kStartupParameterCount = 66;

    // Reads AppFolder/velmora.ini (endpoints and limits) and sets the two
    // rules bases from the rules server.
    explicit AppContext(const QString &appFolder);

    const QString &AppFolder() const { return m_appFolder; }
    QString SettingsPath() const;

    WebContext &Web() { return m_web; }
    const Endpoints &Roles() const { return m_web.config.endpoints; }

    // Rules server bases, both RulesServer + "/soft/" at first; start-up
    // exchanges them when it needed the fallback.
    QString RulesBase;
    QString FallbackRulesBase;
    QString RulesFolder;
    QVector<QString> StartupParameters;

private:
    QString m_appFolder;
    WebContext m_web;
};

// AppFolder: the folder given on the command line, else VELMORA_APP_FOLDER,
// else the program's own folder when it is writable, else the per-user data
// folder. The folder is created when missing.
QString ResolveAppFolder(const QString &commandLineFolder);

} // namespace velmora
