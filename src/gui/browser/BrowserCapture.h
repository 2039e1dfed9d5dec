#pragma once

#include <QString>

class QWebEnginePage;

namespace velmora {

// How long a page may take to answer a script of ours.
constexpr int kPageScriptLimitMs = 5000;

// The outer markup of the page's document element as the browser now holds
// it (scripts' changes included), with every "class=" followed by a double
// quote (QuoteClassAttributes). Empty when the page has no document, does not
// answer within the limit, or goes away meanwhile, and when the markup is
// longer than maxChars: the page is measured where it lives, so a larger one
// never reaches this process. GUI thread only; waits with a local event loop.
QString CapturePageHtml(QWebEnginePage *page, qint64 maxChars, int limitMs = kPageScriptLimitMs);

// The document's cookie string ("name=value; name2=value2"), as the page's
// scripts see it. False, and *cookie untouched, when there is no document or
// no answer. GUI thread only.
bool DocumentCookie(QWebEnginePage *page, QString *cookie, int limitMs = kPageScriptLimitMs);

} // namespace velmora
