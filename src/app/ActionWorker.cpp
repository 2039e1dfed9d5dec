/*
 * Keeps one QThread at a time: Start refuses while it runs, otherwise waits for and deletes the
 * finished one before making a new thread from the action; Join and the destructor wait for it and
 * delete it.
 */
#include "app/ActionWorker.h"

namespace velmora {

ActionWorker::ActionWorker(QObject *parent) : QObject(parent) {}

ActionWorker::~ActionWorker()
{
    Join();
}

bool ActionWorker::Start(std::function<void()> action, std::function<void()> done)
{
    if (IsRunning())
        return false;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_thread = QThread::create(std::move(action));
    connect(m_thread, &QThread::finished, this, [done = std::move(done)] {
        if (done)
            done();
    });
    m_thread->start();
    return true;
}

bool ActionWorker::IsRunning() const
{
    return m_thread && m_thread->isRunning();
}

void ActionWorker::Join()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
}

} // namespace velmora
