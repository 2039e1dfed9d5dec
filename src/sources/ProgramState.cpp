/*
 * Sets up the program's shared state: start-up parameters with design-time values, the web
 * configuration read from the settings file, and the rules addresses built from its rules server.
 */
#include "sources/ProgramState.h"

#include <QDir>

namespace velmora {

namespace {

QVector<QString> DesignParameters()
{
    QVector<QString> values(ProgramState::kStartupParameterCount);
    values[0] = QStringLiteral("bb1.0");
    // Placeholders that say what the start-up page would have put there.
    for (int n = 1; n <= 16; ++n)
        values[n] = QStringLiteral("参数%1").arg(n);
    return values;
}

} // namespace

ProgramState::ProgramState(const QString &appFolder)
    : StartupParameters(DesignParameters()), m_appFolder(appFolder)
{
    // The configuration is loaded first because both rules addresses below are built from its
    // rules server.
    m_web.config = WebConfig::Load(SettingsPath());
    RulesBase = m_web.config.endpoints.RulesServer + QStringLiteral("/soft/");
    FallbackRulesBase = RulesBase;
}

QString ProgramState::AppFile(const QString &name) const
{
    return QDir(m_appFolder).filePath(name);
}

QString ProgramState::Parameter(int n) const
{
    // A negative index or one past the end gives an empty string instead of failing.
    return n >= 0 && n < StartupParameters.size() ? StartupParameters.at(n) : QString();
}

} // namespace velmora
