#pragma once

#include "web/WebContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QElapsedTimer>
#include <QHash>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;
class QUrl;

namespace velmora {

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
};
// The reason as the log writes it.
QString FetchFailureText(FetchFailure failure);

// The type of a picture, as its first bytes tell it, and what a download
// stored.
enum class PictureType {
    None,       // not a picture; as a download's answer: nothing was written
    Jpg,
    Gif,
    Bmp,
    Png,
    Ico,
    AsReceived, // a download stored as it came, under the target's own name
};
// The text a file name, a column or a listing writes for the type: "JPG",
// "GIF", "BMP", "PNG", "ICO"; "1" for a download stored as it came (the
// answer such a download has always given); empty for None.
QString PictureTypeText(PictureType type);

// How an ahead page's body becomes text: as FetchPage or as FetchPageUtf8
// would make it.
enum class PageText { Gbk, Utf8 };

struct DownloadJob
{
    QString address;
    QString targetPath;
};

// Every request the program itself sends. A WebClient belongs to the thread
// that made it (its network managers do); make one per worker. Waits run a
// local event loop, so the thread keeps handling its own events meanwhile.
class WebClient
{
public:
    explicit WebClient(WebContext &context);
    ~WebClient();
    WebClient(const WebClient &) = delete;
    WebClient &operator=(const WebClient &) = delete;

    // A browser-like request carrying the session cookie (to marketplace
    // hosts only); follows redirects. Empty on any failure.
    QString SessionGet(const QString &address, const QString &referer);
    // The body decoded as GBK, or what the login window captured when the
    // marketplace answered with a blocked page. WaitMode::Short waits the short
    // limit, anything else the long one; one retry after a time-out.
    QString FetchPage(const QString &address, WaitMode waitMode);
    // FetchPage of each address, up to maxInFlight of them on their way at
    // once; the answers in address order. Blocked answers are handed to the
    // login window one by one, in address order, once all have arrived.
    QStringList FetchPages(const QStringList &addresses, WaitMode waitMode, int maxInFlight);
    // The body decoded as UTF-8, without the blocked-page check.
    QString FetchPageUtf8(const QString &address, WaitMode waitMode);
    // FetchPageUtf8 of each address, up to maxInFlight of them on their way
    // at once; the answers in address order.
    QStringList FetchPagesUtf8(const QStringList &addresses, WaitMode waitMode, int maxInFlight);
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

    // The one limit of requests in flight over every call of this client,
    // ahead requests included; 0 leaves each call to its own width.
    void SetMaxInFlight(int count) { m_maxInFlight = count < 0 ? 0 : count; }
    int MaxInFlight() const { return m_maxInFlight; }
    // At most this many requests a second to any one host, resends and
    // redirect hops included; 0 for no pace. Starts as [web]
    // MaxRequestsPerSecond says.
    void SetMaxPerSecond(int count);

    // Ahead requests. FetchAhead asks for a page now and returns at once; the
    // request goes out as soon as the calls waited on leave room within the
    // limit. A later FetchPage or FetchPageUtf8 of the same address and text
    // form (or a TakeAhead of the key) takes its answer instead of asking
    // again, waiting while it is still on its way. The answer is what the
    // call itself would have given: the same waits, the retry, and for GBK
    // pages the blocked-page check when it is taken. A key already asked for
    // is not asked again. Every ahead request belongs to a group (an item,
    // say), so that the answers nobody took can be dropped together.
    void FetchAhead(const QString &key, const QString &group, const QString &address, WaitMode waitMode,
                    PageText form);
    bool HasAhead(const QString &key) const;
    // The answer's text once it has come (nothing before), left for the
    // taker; a GBK page without the blocked-page check.
    std::optional<QString> PeekAhead(const QString &key) const;
    // The answer of the ahead request with the key (nothing when there is
    // none), which is forgotten; waits while it is on its way. A GBK page
    // that came as a check page gives nothing either: the check may be over
    // by now (a login for an earlier page lifts it), so the caller asks again.
    std::optional<QString> TakeAhead(const QString &key);
    // Forgets the group's ahead requests; those on their way are aborted.
    void DropAhead(const QString &group);
    // Forgets every ahead request and aborts those on their way (the quit
    // does this by itself).
    void StopAhead();
    int AheadCount() const { return int(m_ahead.size()); }
    // Downloads ahead: the address is asked for now, as DownloadToFile would
    // ask for it, and its body kept in memory (nothing is written) until a
    // download of the same address takes it and stores it as it would have
    // stored its own answer. One that brought nothing is asked again by the
    // taker. Bounded: while kMaxDownloadsAhead are waiting or on their way,
    // or kMaxAheadBytes are held, nothing more is asked ahead.
    void DownloadAhead(const QString &group, const QString &address);
    static constexpr int kMaxDownloadsAhead = 48;
    static constexpr qint64 kMaxAheadBytes = 64LL * 1024 * 1024;
    // While requests are asked ahead, lets the answers that came meanwhile
    // end their requests, so that those waiting for room go out while the
    // caller works on; called between the steps of long work. Handles no
    // user input.
    void TakeArrivedAnswers();

    static QString DecodeBytes(const QByteArray &bytes, const QString &charset);
    static PictureType SniffPictureType(const QByteArray &bytes);
    // The target path with its extension fitted to the picture type.
    static QString FitPictureName(const QString &path, PictureType type);
    // An address beginning with "//" gets "https:" in front.
    static QString CompleteAddress(const QString &address);
    // The address that DownloadToFile requests: "//" completed, query and
    // "_.web" variant cut; empty when it does not begin with "http".
    static QString DownloadAddress(const QString &address);

private:
    struct Answer;
    enum class Purpose { Page, Download, Session };
    class TransferBatch;
    struct AheadRequest;

    // Sends the requests, up to maxInFlight at once, each bounded by limitMs;
    // with retryIncomplete a request that did not complete in time is sent
    // once more. done(i, answer) is called as request i ends (in any order);
    // started(i) in request order just before request i is first sent.
    void TransferAll(QNetworkAccessManager &nam, const std::vector<QNetworkRequest> &requests,
                     int limitMs, Purpose purpose, bool retryIncomplete, int maxInFlight,
                     const std::function<void(int)> &started,
                     const std::function<void(int, Answer &)> &done);
    Answer Transfer(QNetworkAccessManager &nam, const QNetworkRequest &request, int limitMs,
                    Purpose purpose);
    QList<PictureType> DownloadAll(const QList<DownloadJob> &jobs, int maxInFlight,
                                   const std::function<void(int)> &started, bool keepName);
    PictureType StoreDownload(const QByteArray &body, const QString &targetPath, bool keepName) const;
    bool FetchBody(const QString &address, int limitMs, Purpose purpose, QByteArray *body);
    int WaitLimit(WaitMode waitMode) const;
    bool SessionCookieAllowed(const QUrl &url) const;
    bool IsBlockedAnswer(const QString &address, const QString &answer) const;
    // Every failed request goes to the web log with its reason.
    static void LogFailure(const QUrl &url, FetchFailure failure, int status);
    // The login window's page for a blocked address, or empty without one.
    QString HandOffBlocked(const QString &target);
    // The answer of a page taken from the ahead requests, as FetchPage or
    // FetchPageUtf8 would give it; nothing when they must ask for it now.
    std::optional<QString> TakeAheadPage(const QString &target, PageText form);
    std::optional<QString> AheadText(AheadRequest &request);
    // Takes the ahead request with the key out of the map, waiting while it
    // is on its way; nothing when there is none.
    std::unique_ptr<AheadRequest> TakeAheadRequest(const QString &key);
    // The body of the download asked ahead for the address that
    // DownloadAddress gave, when it brought one.
    std::optional<QByteArray> TakeDownloadAhead(const QString &target);
    static QString DownloadAheadKey(const QString &target);
    bool RoomForDownloadAhead() const;
    // Whether one more request may go out under the limit.
    bool HasRoom() const { return m_maxInFlight <= 0 || m_inFlight < m_maxInFlight; }
    // Room was freed: the batches waited on fill it first (the innermost
    // first), then the ahead requests in the order they were asked for.
    void GiveRoom();
    // The time from now until a request to the url's host may go out, which
    // it reserves.
    int ReservePace(const QUrl &url);
    void ForgetEndedAhead();

    WebContext &m_context;
    std::unique_ptr<QNetworkAccessManager> m_pages;
    std::unique_ptr<QNetworkAccessManager> m_session;
    int m_maxInFlight = 0;
    int m_inFlight = 0;                     // over every batch, ahead requests included
    std::vector<TransferBatch *> m_waiting; // the batches waited on, innermost last
    std::map<QString, std::unique_ptr<AheadRequest>> m_ahead;
    std::deque<AheadRequest *> m_aheadQueue; // not started yet, in the order to start
    std::vector<std::unique_ptr<AheadRequest>> m_aheadEnded; // dropped or taken, kept to a safe point
    qint64 m_paceIntervalUs = 0;
    QElapsedTimer m_paceClock;
    QHash<QString, qint64> m_paceNext; // per host: the earliest time the next request may go
};

} // namespace velmora
