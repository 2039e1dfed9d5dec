#pragma once

#include "web/FetchResult.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

class QNetworkAccessManager;

namespace velmora {

struct WebContext;
class TransferRoom;

// Answers asked for ahead: a request goes out as soon as the requests waited
// on leave room, and its answer is kept until the call that wants it takes
// it, waiting while it is still on its way. Every request belongs to a group
// (an item, say), so that the answers nobody took can be dropped together.
// Taken and dropped requests are let go with deleteLater: one may end while
// a handler of its own is still running.
class AheadAnswers : public QObject
{
    Q_OBJECT

public:
    AheadAnswers(WebContext &context, TransferRoom &room, QNetworkAccessManager &pages);
    ~AheadAnswers() override;

    // Asks for the page at the target under the key, unless the key was
    // asked for already or the target is no web address.
    void FetchPage(const QString &key, const QString &group, const QString &target, int limitMs, PageText form);
    bool Has(const QString &key) const;
    // The answer once it has come (nothing before), left for the taker; a
    // GBK page without the blocked-page check.
    std::optional<FetchResult> Peek(const QString &key) const;
    // The answer with the key (nothing when there is none), which is
    // forgotten; waits while it is on its way. A GBK page that came as a
    // check page gives nothing either: the check may be over by now (a
    // login for an earlier page lifts it), so the caller asks again.
    std::optional<FetchResult> Take(const QString &key);
    // Take of a page asked for under its own address in the same text form.
    std::optional<FetchResult> TakePage(const QString &target, PageText form);
    // Forgets the group's requests; those on their way are aborted.
    void Drop(const QString &group);
    // Forgets every request and aborts those on their way (the quit does
    // this by itself).
    void StopAll();
    int Count() const { return int(m_requests.size()); }

    // Asks for a download of the target (a DownloadAddress) and keeps its
    // body in memory. Bounded: while kMaxDownloadsAhead are waiting or on
    // their way, or kMaxAheadBytes are held, nothing more is asked.
    void Download(const QString &group, const QString &target, int limitMs);
    // The body of the download asked ahead for the target, when it brought one.
    std::optional<QByteArray> TakeDownload(const QString &target);
    static constexpr int kMaxDownloadsAhead = 48;
    static constexpr qint64 kMaxAheadBytes = 64LL * 1024 * 1024;

    // One turn of the event loop while answers are asked ahead, so that the
    // answers that came end their requests and those waiting for room go
    // out. Handles no user input.
    void ProcessArrivedAnswers();

private:
    class Request;

    Request *Add(const QString &key, const QString &group, const QString &target, int limitMs, bool download);
    // Takes the request with the key out of the map, waiting while it is on
    // its way; nothing when there is none.
    Request *TakeRequest(const QString &key);
    void WaitFor(Request &request);
    std::optional<FetchResult> TextOf(const Request &request, bool checkBlocked) const;
    bool RoomForDownload() const;
    void LetGo(Request *request);

    WebContext &m_context;
    TransferRoom &m_room;
    QNetworkAccessManager &m_pages;
    std::map<QString, Request *> m_requests; // children of this object
};

} // namespace velmora
