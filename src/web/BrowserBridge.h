#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>

#include <deque>

class QUrl;

namespace velmora {

// The addresses whose answers the web client cut for their size. A browser
// would load such an answer whole, so the browser routes refuse them. Any
// thread. Only the latest kKept are remembered, each as a digest, so a run of
// hostile addresses cannot make the record large.
class OversizedAnswers
{
public:
    static constexpr int kKept = 4096;

    void Add(const QUrl &url);
    bool Contains(const QUrl &url) const;

private:
    static QByteArray Key(const QUrl &url);

    mutable QMutex m_mutex;
    QSet<QByteArray> m_keys;
    std::deque<QByteArray> m_order; // oldest first
};

// What the core asks of a real browser. The GUI implements it on its
// WebEngine views (calls hop to the GUI thread); the CLI on an offscreen page;
// tests fake it.
class BrowserBridge
{
public:
    virtual ~BrowserBridge() = default;
    // Where the browser ends up after loading the address; empty when the
    // address is not usable.
    virtual QString ResolveFinalAddress(const QString &address) = 0;
    // Shows the login window on the address and waits for the user to close
    // it; the markup it captured, or empty.
    virtual QString LoginHandOff(const QString &address) = 0;
    // 1 when the address went to the user's own browser, 0 otherwise.
    virtual int OpenInUserBrowser(const QString &address) = 0;
    // Shows the login window on the hand-off address without waiting for
    // it; where nobody can log in, nothing happens.
    virtual void ShowLoginWindow() {}
};

// A bridge for places without a browser yet: it resolves nothing and hands
// nothing off, so callers take their no-answer paths.
class NoBrowserBridge : public BrowserBridge
{
public:
    QString ResolveFinalAddress(const QString &) override { return QString(); }
    QString LoginHandOff(const QString &) override { return QString(); }
    int OpenInUserBrowser(const QString &) override { return 0; }
};

} // namespace velmora
