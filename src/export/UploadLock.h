#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace velmora {

// The lock an export holds on its upload file, a lock file beside it
// ("OUT.csv.lock"): taken before the run writes its first byte, released at
// its end. A lock left by a process that is gone is taken over; one held by
// a live process, however long it has held it, is not.
class UploadLock
{
public:
    enum class Outcome { Taken, HeldByAnother, CannotLock };

    static QString PathFor(const QString &uploadPath);

    Outcome Take(const QString &uploadPath);
    void Release();
    bool Held() const { return m_lock != nullptr; }

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace velmora
