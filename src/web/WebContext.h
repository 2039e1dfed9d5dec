#pragma once

#include "core/SharedValue.h"
#include "web/BrowserBridge.h"
#include "web/CookieStore.h"
#include "web/QuitFlag.h"
#include "web/WebConfig.h"

namespace velmora {

// What every WebClient of the program shares: endpoints and limits, the
// browser's cookies, the login session cookie, the browser bridge and the
// quit flag. Owned by the ProgramState (or by a test).
struct WebContext
{
    WebConfig config;
    CookieStore cookies;
    SharedValue<QString> sessionCookie;
    BrowserBridge *bridge = nullptr;
    // What the web client cut for its size; the browser routes refuse it.
    OversizedAnswers oversized;
    // Raised when the program quits: requests in flight are aborted and
    // every wait ends at once.
    QuitFlag cancelled;
};

// Where the browser ends up for the address; empty without a browser.
inline QString ResolveInBrowser(const WebContext &context, const QString &address)
{
    return context.bridge ? context.bridge->ResolveFinalAddress(address) : QString();
}

} // namespace velmora
