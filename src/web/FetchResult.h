#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

struct Endpoints;

// Why a request brought no usable answer.
enum class FetchFailure {
    None,
    RefusedAddress,   // not a web address, or a redirect to one (or down to http)
    TimedOut,         // no complete answer within the wait, the retry included
    Network,          // connection refused, reset, host not found, ...
    Status,           // a server error (or any error status for a download)
    SizeCap,          // larger than the answer size limit
    TooManyRedirects,
    Cancelled,        // the program quit
    Empty,            // answered, but with nothing to read
    Blocked,          // a check page that the login window did not get past
};
// The reason as the log writes it.
QString FetchFailureText(FetchFailure failure);

// How a page's body becomes text: GBK as the marketplace's pages are (with
// the blocked-page check), or UTF-8 as the open platform and the regional
// item pages answer.
enum class PageText { Gbk, Utf8 };

// What a page request or the session request gave: its text, or why there
// is none. A text is never empty: an answer without one is Empty.
struct FetchResult
{
    FetchFailure failure = FetchFailure::None;
    int status = 0; // the HTTP status of the answer, 0 without one
    QString text;   // the answer as text; empty unless Ok()

    bool Ok() const { return failure == FetchFailure::None; }

    static FetchResult Failed(FetchFailure failure, int status = 0);
    // The text, or Empty when there is none.
    static FetchResult Answered(QString text, int status);
};

// The body as text in the page's text form.
QString PageBodyText(const QByteArray &body, PageText form);
// Whether a GBK page of a marketplace address is the marketplace's check
// page ("submit the code", "access restricted") rather than the page.
bool IsBlockedPage(const Endpoints &endpoints, const QString &address, const QString &text);

} // namespace velmora
