#pragma once

// The time and memory bounds of the hostile tables. A row names the bound of
// the plain build, which is what sellers run; a sanitized build gets an
// allowance on top that follows from how the sanitizer works, checked
// against what the sanitized rows took.
#include <QtGlobal>

namespace hostile {

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks are held back in a quarantine of up to 256 MB before they are
// used again; and red zones around every block, the allocator's coarser
// size classes and the shadow (an eighth) make the many small blocks of a
// crawl, a check or an export take about three times their plain size. (A
// list crawl that overflows page after page: 107 MB plain, 608 MB
// sanitized, which is the quarantine and 3.3 times the rest.)
constexpr qint64 kQuarantineKb = 256 * 1024;
constexpr qint64 PeakBoundKb(qint64 plainKb)
{
    return 3 * plainKb + kQuarantineKb;
}
// Every load and store is checked, and the build is optimised at -O1 in
// place of -O2: code that walks text a byte at a time runs up to twenty
// times slower than in the plain build, about four times a plain bound
// that leaves room over the plain run (checking a gigabyte of rows: 6 s
// plain against a bound of 30 s, 113 s sanitized).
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
