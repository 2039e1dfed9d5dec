#pragma once

#include <QObject>
#include <QThread>

#include <functional>

namespace velmora {

// Runs one long action (start-up, add, import, export, own-shop query) as
// plain sequential code on a worker thread, so that the thread that owns
// the windows only paints and handles input. The done callback runs on the
// thread that started the action.
class ActionWorker : public QObject
{
    Q_OBJECT
public:
    explicit ActionWorker(QObject *parent = nullptr);
    ~ActionWorker() override;

    // False when an action is already running.
    bool Start(std::function<void()> action, std::function<void()> done = {});
    bool IsRunning() const;
    // Waits for the running action to end (callers first set the quit flag so
    // that its requests give up).
    void Join();

private:
    QThread *m_thread = nullptr;
};

} // namespace velmora
