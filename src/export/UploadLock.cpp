#include "export/UploadLock.h"

namespace velmora {

QString UploadLock::PathFor(const QString &uploadPath)
{
    return uploadPath + QStringLiteral(".lock");
}

UploadLock::Outcome UploadLock::Take(const QString &uploadPath)
{
    Release();
    auto lock = std::make_unique<QLockFile>(PathFor(uploadPath));
    // An export runs for hours: only a dead holder makes a lock stale, never
    // its age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return lock->error() == QLockFile::LockFailedError ? Outcome::HeldByAnother : Outcome::CannotLock;
    m_lock = std::move(lock);
    return Outcome::Taken;
}

void UploadLock::Release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

} // namespace velmora
