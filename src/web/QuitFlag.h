#pragma once

#include <QObject>

#include <atomic>

namespace velmora {

// The program's quit: a flag any thread may raise and read, and a signal
// when it is raised, so that a wait on another thread ends at once instead
// of looking at the flag now and then. Connect with a queued connection:
// the flag may be raised from inside a handler of the thread that waits.
class QuitFlag : public QObject
{
    Q_OBJECT

public:
    QuitFlag() = default;

    bool load() const { return m_raised.load(); }
    void store(bool raised);
    QuitFlag &operator=(bool raised)
    {
        store(raised);
        return *this;
    }

signals:
    void Raised();

private:
    std::atomic<bool> m_raised{false};
};

} // namespace velmora
