#pragma once

#include "engine/PageResolver.h"
#include "web/BrowserBridge.h"

#include <QObject>
#include <QPointer>
#include <QWebEnginePage>

#include <memory>

class QGuiApplication;
class QWebEngineProfile;

namespace velmora {

struct WebContext;

// The browser routes of velmora-cli. Addresses are resolved on an offscreen
// WebEngine page, made on first use on the thread that owns the bridge (the
// main thread, whose event loop runs while the command works on the worker).
// Nobody can log in at a terminal, so hand-offs come back empty, and nothing
// is opened in a desktop browser.
class CliBrowserBridge : public QObject, public BrowserBridge
{
    Q_OBJECT
public:
    // The CLI's application object: a GUI one, as WebEngine needs, on the
    // offscreen platform, so that no display is needed. It starts as fast
    // as a core one; the browser itself only starts when a command first
    // resolves an address. argc must outlive it.
    static std::unique_ptr<QGuiApplication> MakeApplication(int &argc, char **argv);

    explicit CliBrowserBridge(WebContext &web, QObject *parent = nullptr);
    ~CliBrowserBridge() override;

    // As PageResolver::Resolve: "//" gets "https:" in front; anything not
    // beginning with "http", or cut by the web client for its size, gives
    // empty at once. Waits the long page limit, then stops the page and gives
    // the address reached so far; a load that takes too much memory gives
    // empty.
    QString ResolveFinalAddress(const QString &address) override;
    QString LoginHandOff(const QString &) override { return QString(); }
    int OpenInUserBrowser(const QString &) override { return 0; }

    // The page, once a resolve made it (owner's thread only).
    QWebEnginePage *Page() const { return m_page; }

private:
    // The offscreen page and its profile, on the first resolve.
    QWebEnginePage *MakePage();

    WebContext &m_web;
    QWebEngineProfile *m_profile = nullptr;
    QPointer<QWebEnginePage> m_page;
    PageResolver m_resolver;
};

} // namespace velmora
