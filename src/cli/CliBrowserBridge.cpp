#include "cli/CliBrowserBridge.h"

#include "engine/CookieFeed.h"
#include "engine/EngineSandbox.h"
#include "engine/SilentPage.h"
#include "web/WebContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWebEnginePage>
#include <QWebEngineProfile>


namespace velmora {

std::unique_ptr<QGuiApplication> CliBrowserBridge::MakeApplication(int &argc, char **argv)
{
    // No window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // WebEngine wants shared GL contexts decided before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AllowEngineWithoutSandboxForRoot();
    // A GUI application looks for a per-user runtime folder that a terminal
    // session often lacks and none of our commands uses; its notice about
    // that, and the engine's start-up report, are no messages for the user.
    const QString quiet = QStringLiteral("qt.webenginecontext.info=false");
    QLoggingCategory::setFilterRules(quiet + QStringLiteral("\ndefault.warning=false"));
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QLoggingCategory::setFilterRules(quiet);
    return app;
}

CliBrowserBridge::CliBrowserBridge(WebContext &web, QObject *parent)
    : QObject(parent), m_web(web), m_resolver(web, [this] { return MakePage(); })
{
}

CliBrowserBridge::~CliBrowserBridge()
{
    // The page goes before its profile.
    delete m_page.data();
    delete m_profile;
}

QString CliBrowserBridge::ResolveFinalAddress(const QString &address)
{
    return m_resolver.Resolve(address);
}

QWebEnginePage *CliBrowserBridge::MakePage()
{
    // In memory only, and what the page receives goes to the page requests too.
    m_profile = new QWebEngineProfile;
    FeedCookies(m_profile, &m_web.cookies);
    m_page = new SilentPage(m_profile);
    return m_page;
}

} // namespace velmora
