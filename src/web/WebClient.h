#pragma once

#include "web/AheadAnswers.h"
#include "web/FetchResult.h"
#include "web/PictureStore.h"
#include "web/Transfers.h"
#include "web/WebContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QUrl;

namespace velmora {

struct DownloadJob
{
    QString address;
    QString targetPath;
};

// Every request the program itself sends. A WebClient belongs to the thread
// that made it (its network managers do); make one per worker. Waits run a
// local event loop, so the thread keeps handling its own events meanwhile.
// A request's life is in Transfers, the answers asked for ahead in
// AheadAnswers, the storing of pictures in PictureStore.
class WebClient
{
public:
    explicit WebClient(WebContext &context);
    ~WebClient();
    WebClient(const WebClient &) = delete;
    WebClient &operator=(const WebClient &) = delete;

    // A browser-like request carrying the session cookie (to marketplace
    // hosts only); follows redirects. Its text in the declared character set.
    FetchResult SessionGet(const QString &address, const QString &referer);
    // The page's body as text in the given form. A GBK page's address may
    // begin with "//"; when the marketplace answered with its check page,
    // the answer is what the login window captured (Blocked without one).
    // WaitMode::Short waits the short limit, anything else the long one; one
    // retry after a time-out.
    FetchResult FetchPage(const QString &address, WaitMode waitMode, PageText form = PageText::Gbk);
    // FetchPage of each address, up to maxInFlight of them on their way at
    // once; the answers in address order. Blocked answers are handed to the
    // login window one by one, in address order, once all have arrived.
    QList<FetchResult> FetchPages(const QStringList &addresses, WaitMode waitMode, int maxInFlight,
                                  PageText form = PageText::Gbk);
    // A picture is stored under the target path with its extension fitted to
    // the type, and the answer is its type; for ".tbi", ".exe" and ".rar"
    // targets the body is stored as it came (AsReceived). None when nothing
    // was written. Never leaves a partial file behind.
    PictureType DownloadToFile(const QString &address, const QString &targetPath);
    // The same, but the body is stored under exactly that path whatever it
    // holds (the skin file): AsReceived or None.
    PictureType DownloadKeepingName(const QString &address, const QString &targetPath);
    // Each job exactly as DownloadToFile(address, targetPath), with up to
    // maxInFlight transfers at once. started(i) is called in job order just
    // before job i is sent (also for a job whose address is unusable, which
    // then fails at once). The answers come in job order, whatever finished
    // first; jobs not yet started when the quit flag is set answer empty.
    QList<PictureType> DownloadFiles(const QList<DownloadJob> &jobs, int maxInFlight,
                                     const std::function<void(int)> &started = {});

    // The most requests in flight to one host over every call of this
    // client, ahead requests included (never above kMostInFlightPerHost);
    // 0 goes back to [web] MaxInFlightPerHost. All hosts together have [web]
    // MaxInFlight.
    void SetMaxInFlight(int count) { m_room.SetMaxInFlight(count); }
    int MaxInFlight() const { return m_room.MaxInFlight(); }
    // Told the host and the seconds whenever a host that pushed back (429,
    // 503, resets or time-outs in a row) begins or stretches a cool-down.
    void SetCoolDownNotice(TransferRoom::CoolDownNotice notice) { m_room.SetCoolDownNotice(std::move(notice)); }
    // The requests the host may have in flight at once now.
    int HostLimit(const QString &host) const { return m_room.Hosts().Limit(host); }
    // At most this many requests a second to any one host, resends and
    // redirect hops included; 0 for no pace. Starts as [web]
    // MaxRequestsPerSecond says.
    void SetMaxPerSecond(int count) { m_room.SetMaxPerSecond(count); }

    // Ahead requests. FetchAhead asks for a page now and returns at once; the
    // request goes out as soon as the calls waited on leave room within the
    // limit. A later FetchPage of the same address and text form (or a
    // TakeAhead of the key) takes its answer instead of asking again,
    // waiting while it is still on its way. The answer is what the call
    // itself would have given: the same waits, the retry, and for GBK pages
    // the blocked-page check when it is taken. A key already asked for is
    // not asked again; an empty key stands for the address.
    void FetchAhead(const QString &key, const QString &group, const QString &address, WaitMode waitMode,
                    PageText form);
    bool HasAhead(const QString &key) const { return m_ahead.Has(key); }
    std::optional<FetchResult> PeekAhead(const QString &key) const { return m_ahead.Peek(key); }
    std::optional<FetchResult> TakeAhead(const QString &key) { return m_ahead.Take(key); }
    void DropAhead(const QString &group) { m_ahead.Drop(group); }
    void StopAhead() { m_ahead.StopAll(); }
    int AheadCount() const { return m_ahead.Count(); }
    // Downloads ahead: the address is asked for now, as DownloadToFile would
    // ask for it, and its body kept in memory (nothing is written) until a
    // download of the same address takes it and stores it as it would have
    // stored its own answer. One that brought nothing is asked again by the
    // taker.
    void DownloadAhead(const QString &group, const QString &address);
    // While requests are asked ahead, lets the answers that came meanwhile
    // end their requests, so that those waiting for room go out while the
    // caller works on; called between the steps of long work.
    void ProcessArrivedAnswers() { m_ahead.ProcessArrivedAnswers(); }

    static QString DecodeBytes(const QByteArray &bytes, const QString &charset);
    // An address beginning with "//" gets "https:" in front.
    static QString CompleteAddress(const QString &address) { return velmora::CompleteAddress(address); }
    // The address that DownloadToFile requests (see velmora::DownloadAddress).
    static QString DownloadAddress(const QString &address) { return velmora::DownloadAddress(address); }

private:
    QList<PictureType> DownloadAll(const QList<DownloadJob> &jobs, int maxInFlight,
                                   const std::function<void(int)> &started, bool keepName);
    TransferAnswer FetchBody(const QUrl &url, int limitMs);
    TransferAnswer SessionHop(const QUrl &url, const QString &cookie, const QString &referer);
    int WaitLimit(WaitMode waitMode) const;
    bool SessionCookieAllowed(const QUrl &url) const;
    // The page's result, or what the login window made of a check page.
    FetchResult PageResult(const QString &target, const TransferAnswer &answer, PageText form);
    FetchResult HandOffBlocked(const QString &target, int status);

    WebContext &m_context;
    std::unique_ptr<QNetworkAccessManager> m_pages;
    std::unique_ptr<QNetworkAccessManager> m_session;
    TransferRoom m_room;
    AheadAnswers m_ahead;
};

} // namespace velmora
