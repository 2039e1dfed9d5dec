/*
 * Turns answers into FetchResult values and readable text. FetchFailureText names each failure for
 * the log. Answered turns an empty text into an Empty failure, so a result that is Ok always
 * carries text. PageBodyText decodes a body as GBK or UTF-8. IsBlockedPage recognises a
 * marketplace check page from its address and its text together.
 */
#include "web/FetchResult.h"

#include "core/Gbk.h"
#include "web/WebConfig.h"

#include <QStringDecoder>

namespace velmora {

QString FetchFailureText(FetchFailure failure)
{
    switch (failure) {
    case FetchFailure::None:
        return QStringLiteral("none");
    case FetchFailure::RefusedAddress:
        return QStringLiteral("refused address");
    case FetchFailure::TimedOut:
        return QStringLiteral("timed out");
    case FetchFailure::Network:
        return QStringLiteral("network error");
    case FetchFailure::Status:
        return QStringLiteral("error status");
    case FetchFailure::SizeCap:
        return QStringLiteral("over the size cap");
    case FetchFailure::TooManyRedirects:
        return QStringLiteral("too many redirects");
    case FetchFailure::Empty:
        return QStringLiteral("empty answer");
    case FetchFailure::Blocked:
        return QStringLiteral("blocked page");
    case FetchFailure::Cancelled:
        // Cancelled falls through to the last return, which also answers any value outside the
        // enum.
        break;
    }
    return QStringLiteral("cancelled");
}

FetchResult FetchResult::Failed(FetchFailure failure, int status)
{
    FetchResult result;
    result.failure = failure;
    result.status = status;
    return result;
}

FetchResult FetchResult::Answered(QString text, int status)
{
    // The status is kept, so the log can still show what the server sent.
    if (text.isEmpty())
        return Failed(FetchFailure::Empty, status);
    FetchResult result;
    result.status = status;
    result.text = std::move(text);
    return result;
}

QString PageBodyText(const QByteArray &body, PageText form)
{
    // An empty body gives a null string whatever the form.
    if (body.isEmpty())
        return QString();
    if (form == PageText::Gbk)
        return GbkToText(body);
    QStringDecoder utf8(QStringDecoder::Utf8);
    return utf8.decode(body);
}

namespace {
bool ContainsMarker(const QString &text, const QString &marker)
{
    // An empty marker counts as no match; otherwise an unset endpoint would match every text.
    return !marker.isEmpty() && text.contains(marker);
}
} // namespace

bool IsBlockedPage(const Endpoints &e, const QString &address, const QString &text)
{
    // Addresses on the item detail host are never reported as blocked.
    if (ContainsMarker(address, e.ItemDetailHost))
        return false;
    const bool blockedText = text.contains(QStringLiteral("请提交验证码后继续"))
        || text.contains(QStringLiteral("访问受限了")) || ContainsMarker(text, e.SecurityCheckHost);
    // Both conditions are needed: one of the check phrases on any other domain still counts as a
    // page.
    return blockedText && (ContainsMarker(address, e.MarketDomain) || ContainsMarker(address, e.MallDomain));
}

} // namespace velmora
