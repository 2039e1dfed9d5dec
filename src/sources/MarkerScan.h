#pragma once

#include "core/TextHelpers.h"

#include <QString>
#include <QStringView>

// The searches that the item page's loops share. Each finder only ever
// moves forward, so a loop that asks it again and again reads its text
// once: pages of megabytes with thousands of matches stay linear.
namespace velmora::scan {

// Searches one marker again and again from positions that never move back.
// A search goes on from where the last one stopped, so all the searches of
// one loop together read the text once, however many passes the loop makes.
class MarkerFinder
{
public:
    MarkerFinder(QStringView text, const QString &marker)
        : m_text(text), m_marker(marker), m_blank(IsBlank(marker))
    {
    }

    bool Blank() const { return m_blank; }
    qsizetype Size() const { return m_marker.size(); }

    // The first occurrence at or after from; -1 when there is none.
    qsizetype From(qsizetype from)
    {
        if (m_searched && from >= m_from && (m_at < 0 || m_at >= from))
            return m_at;
        m_searched = true;
        m_from = from;
        m_at = FindMarker(m_text, m_marker, from);
        return m_at;
    }

    // The first occurrence at or after from when it lies wholly before end.
    qsizetype Within(qsizetype from, qsizetype end)
    {
        if (from >= end)
            return -1;
        const qsizetype at = From(from);
        return at >= 0 && at + m_marker.size() <= end ? at : -1;
    }

private:
    QStringView m_text;
    QString m_marker;
    bool m_blank;
    bool m_searched = false;
    qsizetype m_from = 0;
    qsizetype m_at = -1;
};

using CharTest = bool (*)(QChar);

// The same for single characters that pass a test, forwards from starts
// that never move back and backwards from ends that never move back.
class CharFinder
{
public:
    CharFinder(QStringView text, CharTest test) : m_text(text), m_test(test) {}

    qsizetype First(qsizetype from)
    {
        if (m_searched && from >= m_from && (m_at < 0 || m_at >= from))
            return m_at;
        m_searched = true;
        m_from = from;
        m_at = -1;
        for (qsizetype i = qMax<qsizetype>(from, 0); i < m_text.size(); ++i) {
            if (m_test(m_text.at(i))) {
                m_at = i;
                break;
            }
        }
        return m_at;
    }

    // The last position before end; -1 when there is none.
    qsizetype Last(qsizetype end)
    {
        end = qMin(end, m_text.size());
        if (end < m_end) {
            // Only a caller that breaks the order gets here; answer plainly.
            for (qsizetype i = end - 1; i >= 0; --i) {
                if (m_test(m_text.at(i)))
                    return i;
            }
            return -1;
        }
        for (qsizetype i = m_end; i < end; ++i) {
            if (m_test(m_text.at(i)))
                m_last = i;
        }
        m_end = end;
        return m_last;
    }

private:
    QStringView m_text;
    CharTest m_test;
    bool m_searched = false;
    qsizetype m_from = 0;
    qsizetype m_at = -1;
    qsizetype m_end = 0;
    qsizetype m_last = -1;
};

inline bool IsSpace(QChar c) { return c == QLatin1Char(' '); }
inline bool IsNotSpace(QChar c) { return c != QLatin1Char(' '); }
// A character that CleanField keeps wherever it stands.
inline bool IsKept(QChar c)
{
    const char16_t u = c.unicode();
    return u != ' ' && u != 9 && u != 10 && u != 13 && u != 34 && u != 39;
}
inline bool IsOpenBracket(QChar c) { return c == QLatin1Char('('); }
inline bool IsCloseBracket(QChar c) { return c == QLatin1Char(')'); }
inline bool IsWideOpenBracket(QChar c) { return c == QChar(0xFF08); }
inline bool IsWideCloseBracket(QChar c) { return c == QChar(0xFF09); }

// A stretch [from, to) of a text; from is -1 when nothing was found.
struct Span
{
    qsizetype from = -1;
    qsizetype to = -1;
    bool Found() const { return from >= 0; }
};

// ExtractMarked on text[from, limit), with finders in place of searches.
inline Span MarkedSpan(MarkerFinder &anchor, MarkerFinder &start, MarkerFinder &end, qsizetype from,
                qsizetype limit)
{
    qsizetype pos = from;
    for (MarkerFinder *marker : {&anchor, &start}) {
        if (marker->Blank())
            continue;
        const qsizetype at = marker->Within(pos, limit);
        if (at < 0)
            return {};
        pos = at + marker->Size();
    }
    if (end.Blank())
        return {};
    const qsizetype at = end.Within(pos, limit);
    if (at < 0)
        return {};
    return {pos, at};
}

// Whether CleanField of text[from, to) would keep anything: a character it
// never drops, or a space between two characters that are not spaces.
class CleanTest
{
public:
    explicit CleanTest(QStringView text)
        : m_kept(text, &IsKept), m_firstSolid(text, &IsNotSpace), m_lastSolid(text, &IsNotSpace),
          m_space(text, &IsSpace)
    {
    }

    bool KeepsSomething(qsizetype from, qsizetype to)
    {
        const qsizetype kept = m_kept.First(from);
        if (kept >= 0 && kept < to)
            return true;
        const qsizetype first = m_firstSolid.First(from);
        if (first < 0 || first >= to)
            return false;
        const qsizetype last = m_lastSolid.Last(to);
        const qsizetype space = m_space.First(first + 1);
        return space >= 0 && space < last;
    }

private:
    CharFinder m_kept;
    CharFinder m_firstSolid;
    CharFinder m_lastSolid;
    CharFinder m_space;
};

} // namespace velmora::scan
