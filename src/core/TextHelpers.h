#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <functional>

// Pure text operations used to pick fields out of pages, rule pages and API
// answers, and to build request addresses. All searches are exact and
// case-sensitive; trimming removes U+0020 only. Every operation is linear in
// the length of its input.
namespace velmora {

// Removes spaces (U+0020) at both ends, and nothing else.
QString TrimSpaces(const QString &text);
// True when the text is empty after TrimSpaces.
bool IsBlank(const QString &text);

// First occurrence of marker at or after from; an empty marker occurs at the
// start of any non-empty text. -1 when absent.
qsizetype FindMarker(QStringView text, QStringView marker, qsizetype from = 0);

QString CleanField(const QString &text);
// The search starts at position from, so that a loop over a long text
// need not copy the rest of it.
QString ExtractMarked(const QString &text, const QString &anchor, const QString &startMarker,
                      const QString &endMarker, qsizetype from = 0);
QString TextBetween(const QString &text, const QString &startMarker, const QString &endMarker);
QString RemoveSpan(const QString &text, const QString &startMarker, const QString &endMarker);
QString DecodeEntities(const QString &text);
// How DecodeEntitiesInto reads the \" of a list written as a script string.
enum class ScriptQuotes { AsWritten, Unescaped };
// DecodeEntities into a buffer the caller keeps, so that a crawl's pages
// reuse one allocation instead of mapping fresh memory each; with
// ScriptQuotes::Unescaped every \" reads as a double quote first.
void DecodeEntitiesInto(QStringView text, ScriptQuotes quotes, QString &out);
QString DecodeNumericRefs(const QString &text);
QString PercentEncodeUtf8(const QString &text);
QString FormEncodeGbk(const QString &text);
QString DateText(const QDate &date, const QString &formatName);
// The clock time of the call in the named format; clock stands in for the
// system clock where a fixed time is wanted.
QString TimeText(const QString &formatName, const std::function<QTime()> &clock = &QTime::currentTime);
// The same for a given clock time.
QString TimeText(const QTime &time, const QString &formatName);

} // namespace velmora
