#pragma once

#include "core/RegularFile.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The user's five find/replace pairs ("设置替换"). Texts are kept exactly as
// typed: untrimmed, possibly empty.
struct ReplacementTable
{
    std::array<QString, 5> find;
    std::array<QString, 5> replace;

    bool operator==(const ReplacementTable &other) const = default;
};

// The line of "re.txt": "f0^r0^f1^r1^...^f4^r4^", without the line break.
QString ReplacementLine(const ReplacementTable &t);

// Reads a line back: split at every "^", the part after the last "^" unused;
// field i goes to find i/2 (even i) or replace (i-1)/2 (odd i). Fields past
// the tenth are ignored and an empty line gives the empty table.
ReplacementTable ParseReplacementLine(const QString &line);

// The first line of the GBK file at path; a file that cannot be read gives
// the empty table.
ReplacementTable LoadReplacementTable(const QString &path);

// "re.txt" holds one line of ten texts; a file past this is not one.
inline constexpr qint64 kMaxReplacementFileBytes = 4 * 1024 * 1024;

// The same, saying why a file that is there was refused (not a regular
// file, or past the bound). A missing file gives the empty table.
struct ReplacementTableRead
{
    ReplacementTable table;
    std::optional<RefusedFile> refused;
};
ReplacementTableRead ReadReplacementTableFile(const QString &path);

// True when every text survives a save and a load: the file has no escape
// for "^" and holds one line in GBK, so "^", CR, LF and characters outside
// GBK cannot be stored.
bool ReplacementTableStorable(const ReplacementTable &t);

// Writes the line and CR LF in GBK, whole (temporary file, then renamed).
// False when the table is not storable or the file cannot be written; the
// file on disk is then left as it was.
bool SaveReplacementTable(const QString &path, const ReplacementTable &t);

} // namespace velmora
