#pragma once

#include "web/FetchResult.h"
#include "web/HostPace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QNetworkRequest>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUrl;

namespace velmora {

struct WebContext;

// Only web addresses are requested; anything else named by a page or a rule
// (file:, data:, ...) could read local files. Under the offline guard (the
// tests set it) every host outside the loopback range is refused too.
bool IsWebUrl(const QUrl &url);
// An address beginning with "//" gets "https:" in front.
QString CompleteAddress(const QString &address);
bool IsRedirectStatus(int status);
// Every failed request goes to the web log with its reason.
void LogFailure(const QUrl &url, FetchFailure failure, int status);

enum class TransferPurpose { Page, Download, Session };

// How one request ended.
struct TransferAnswer
{
    bool complete = false; // the transfer ended within the limit
    bool usable = false;   // ... and brought an answer worth reading
    FetchFailure failure = FetchFailure::None; // why not, when it did not
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
};

// What every request of one batch shares.
struct TransferTerms
{
    int limitMs = 0;              // the wait for each attempt
    TransferPurpose purpose = TransferPurpose::Page;
    bool retryIncomplete = false; // a request that did not complete in time is sent once more
    int width = 1;                // at most this many of the batch on their way at once
};

class TransferBatch;

// What all the batches of one client share: the requests in flight to each
// host and over all hosts, the pace per host, how each host is backed off
// when it pushes back, and who gets room when it is freed.
class TransferRoom
{
public:
    explicit TransferRoom(WebContext &context);
    ~TransferRoom();
    TransferRoom(const TransferRoom &) = delete;
    TransferRoom &operator=(const TransferRoom &) = delete;

    // The most requests in flight to one host, never above
    // kMostInFlightPerHost; 0 goes back to [web] MaxInFlightPerHost.
    void SetMaxInFlight(int count);
    // What SetMaxInFlight set (0 for the settings' limit).
    int MaxInFlight() const { return m_maxInFlight; }
    // At most this many requests a second to any one host; 0 for no pace.
    void SetMaxPerSecond(int count);
    // The time from now until a request to the url's host may go out, which
    // it reserves.
    int ReservePace(const QUrl &url);

    // Whether a request to the url may go out now: its host is below its
    // limit and not cooling down, and all hosts together below theirs. An
    // address that is not sent at all always has room.
    bool HasRoom(const QUrl &url) const;
    void Took(const QString &host);
    void Freed(const QString &host);
    // The room's clock, in milliseconds.
    qint64 Now() const { return m_clock.elapsed(); }

    // Notes what a host answered; true when it was a push-back. A cool-down
    // that begins or grows here is announced, and the room is given out
    // again when it ends.
    bool Note(const QString &host, HostAnswer answer, qint64 sentAt, qint64 retryAfterMs = -1);
    // The host showed its check page.
    void Halve(const QString &host) { m_hosts.Halve(host); }
    // How often one request may wait out a push-back before it fails.
    int CoolDownsPerRequest() const;
    // Told the host and the seconds of every cool-down that begins or grows.
    using CoolDownNotice = std::function<void(const QString &, int)>;
    void SetCoolDownNotice(CoolDownNotice notice) { m_notice = std::move(notice); }
    const HostPace &Hosts() const { return m_hosts; }

    // Room was freed: the batches waited on fill it first (the innermost
    // first), then the queued ones in the order they were queued.
    void GiveRoom();

    // A batch being waited on, until Leave.
    void Enter(TransferBatch *batch) { m_waiting.push_back(batch); }
    void Leave() { m_waiting.pop_back(); }
    // A batch nobody waits on, filled as room allows until it wants no more;
    // first puts it before the others.
    void Queue(TransferBatch *batch, bool first = false);
    void Unqueue(TransferBatch *batch);

private:
    void WakeAtCoolEnd();

    WebContext &m_context;
    int m_maxInFlight = 0;
    int m_allHosts = 0;
    int m_inFlight = 0;                     // over every batch, queued ones included
    std::vector<TransferBatch *> m_waiting; // innermost last
    std::deque<TransferBatch *> m_queued;
    HostPace m_hosts;
    QElapsedTimer m_clock;
    std::unique_ptr<QTimer> m_wake; // gives the room out when a cool-down ends
    CoolDownNotice m_notice;
    qint64 m_paceIntervalUs = 0;
    QHash<QString, qint64> m_paceNext; // per host: the earliest time the next request may go, in microseconds
};

// A set of requests on their way: each is sent (once more after a time-out
// when the terms say so), follows its redirects one hop at a time unless it
// is the session's, and ends exactly once, with done(i, answer), in any
// order. started(i) is called in request order just before request i is
// first sent. Run waits for them all in a local event loop, which ends at
// once when the program quits; a queued batch is started by the room
// without a wait.
class TransferBatch
{
public:
    using OnStarted = std::function<void(int)>;
    using OnDone = std::function<void(int, TransferAnswer &)>;

    TransferBatch(WebContext &context, TransferRoom &room, QNetworkAccessManager &nam,
                  std::vector<QNetworkRequest> requests, const TransferTerms &terms, OnStarted started, OnDone done);
    ~TransferBatch();
    TransferBatch(const TransferBatch &) = delete;
    TransferBatch &operator=(const TransferBatch &) = delete;

    void Run();
    // Starts requests while the batch and the room leave room.
    void Fill();
    // Whether the batch has requests to start or to send again.
    bool Wants() const;
    // Whether every request has ended (or the program quits with none on its way).
    bool Finished() const { return m_inFlight == 0 && (m_next >= Count() || Cancelled()); }
    bool Started() const { return m_next > 0; }
    // Aborts what is on its way; nothing more is started or answered.
    void Stop();

private:
    struct Flight;

    bool Cancelled() const;
    int Count() const { return int(m_requests.size()); }

    void Start(int index);
    void Resume(Flight &flight);
    void Send(Flight &flight);
    void SendNow(Flight &flight);
    void OnFinished(Flight &flight);
    bool WaitsOutPushBack(Flight &flight, const TransferAnswer &answer, const QByteArray &retryAfter);
    void MoveRoom(Flight &flight, const QString &host);
    FetchFailure FailureOf(const Flight &flight, int error, int status) const;
    void FollowRedirect(Flight &flight, const QByteArray &location);
    void OnDeadline(Flight &flight);
    void Finish(Flight &flight, TransferAnswer &answer);
    void LetGo(Flight &flight);
    void AbortRemaining();

    WebContext &m_context;
    TransferRoom &m_room;
    QNetworkAccessManager &m_nam;
    const std::vector<QNetworkRequest> m_requests;
    const TransferTerms m_terms;
    const OnStarted m_started;
    const OnDone m_done;

    QEventLoop m_loop;
    // Every flight stays to the end of the batch: one may end inside a
    // handler of its own timer.
    std::vector<std::unique_ptr<Flight>> m_flights;
    std::deque<Flight *> m_again; // pushed back, to be sent again once their host has room
    int m_next = 0;
    int m_inFlight = 0; // those waiting to be sent again included
    bool m_stopped = false;
};

// Runs a batch of the requests and waits for it; nothing when there are no
// requests or the program quits.
void RunTransfers(WebContext &context, TransferRoom &room, QNetworkAccessManager &nam,
                  std::vector<QNetworkRequest> requests, const TransferTerms &terms,
                  const TransferBatch::OnStarted &started, const TransferBatch::OnDone &done);

} // namespace velmora
