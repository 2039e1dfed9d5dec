#pragma once

// The time and memory bounds of the hostile tables. A row names the bound of
// the plain build, which is what sellers run; a sanitized build gets an
// allowance on top that follows from how the sanitizer works, not from what
// one run happened to take.
#include <QtGlobal>

namespace hostile {

#if defined(__SANITIZE_ADDRESS__)
// Every block is padded with red zones and shadowed by an eighth of its
// size, which for the many small blocks of a crawl, a check or an export
// about doubles what is live; and freed blocks are held back in a
// quarantine of up to 256 MB before they are used again.
constexpr qint64 kQuarantineKb = 256 * 1024;
constexpr qint64 PeakBoundKb(qint64 plainKb)
{
    return 2 * plainKb + kQuarantineKb;
}
// Every load and store is checked, and the build is optimised at -O1 in
// place of -O2: code that walks text a byte at a time (the checker, the
// crawls' scans) runs five to six times slower than in the plain build.
constexpr int kSlowdown = 6;
#else
constexpr qint64 PeakBoundKb(qint64 plainKb)
{
    return plainKb;
}
constexpr int kSlowdown = 1;
#endif

constexpr int TimeBoundMs(int plainMs)
{
    return plainMs * kSlowdown;
}

} // namespace hostile
