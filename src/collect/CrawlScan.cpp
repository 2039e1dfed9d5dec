/*
 * Scans prepared shop list pages and search result pages for item candidates. ChooseListArea picks
 * a layout's area and markers. ListAreaScanner walks the item markers inside that area, reads each
 * candidate's number in canonical form, and reads its title only on request. SearchPageScanner
 * walks a whole search page and reads a raw title and number for each candidate. Both keep one
 * MarkerCursor per marker, so every search starts at or after the last one.
 */
#include "collect/CrawlScan.h"

#include "collect/CrawlRules.h"
#include "collect/SearchRules.h"
#include "core/TextHelpers.h"

namespace velmora {

namespace {

QString RemoveAll(QString text, const QString &removed)
{
    // An empty removal text leaves the title as it is.
    if (!removed.isEmpty())
        text.remove(removed);
    return text;
}

} // namespace

QString CanonicalItemNumber(QStringView text)
{
    QStringView digits = text;
    // Only plain spaces are trimmed; " 007 " gives "7".
    while (!digits.isEmpty() && digits.front() == QLatin1Char(' '))
        digits = digits.mid(1);
    while (!digits.isEmpty() && digits.back() == QLatin1Char(' '))
        digits.chop(1);
    // The length test comes before the digit test, so a text that is too long is rejected without
    // being walked.
    if (digits.isEmpty() || digits.size() > kMaxItemNumber)
        return QString();
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    // Zeros are stripped only after every character has passed as a digit, so "0" and "000" become
    // empty and name no item.
    while (!digits.isEmpty() && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    return digits.toString(); // empty for a value of 0
}

// With a marker found at 40 after a search from 10, a call from 25 returns 40 without searching
// and a call from 41 searches again. A miss from 10 answers -1 for any later start. A start before
// 10 always searches again.
qsizetype MarkerCursor::Find(qsizetype from)
{
    // Nothing lies between the last search's start and its answer, so that
    // answer stands for any later start up to it.
    if (m_known && from >= m_searchedFrom && (m_found < 0 || m_found >= from))
        return m_found;
    m_found = FindMarker(m_text, m_marker, from);
    m_searchedFrom = from;
    m_known = true;
    return m_found;
}

namespace {

// TextBetween as positions: the area between the first start marker and the
// first end marker of the page, or an empty one.
bool AreaBetween(const QString &page, const QString &startMarker, const QString &endMarker, ListArea &area)
{
    // Each marker is searched for from the page start on its own. A start marker of 5 characters
    // at 100 with the end marker at 103 gives no area, because the end lies inside the start
    // marker.
    const qsizetype start = FindMarker(page, startMarker);
    const qsizetype end = FindMarker(page, endMarker);
    area.begin = area.end = 0;
    if (start < 0 || end < 0 || end < start + startMarker.size())
        return false;
    area.begin = start + startMarker.size();
    area.end = end;
    // When the area holds only spaces it counts as blank, but its bounds stay set.
    for (qsizetype i = area.begin; i < area.end; ++i) {
        if (page.at(i) != QLatin1Char(' '))
            return true;
    }
    return false; // blank
}

} // namespace

ListArea ChooseListArea(const QString &page, const RulePage &rules)
{
    ListArea chosen;
    chosen.page = page;
    if (AreaBetween(page, rules.Slot(CrawlSlot::Layout1AreaStart), rules.Slot(CrawlSlot::Layout1AreaEnd), chosen)) {
        chosen.layout = ListLayout::Grid;
        chosen.itemMarker = rules.Slot(CrawlSlot::Layout1ItemMarker);
    } else if (AreaBetween(page, rules.Slot(CrawlSlot::Layout2AreaStart), rules.Slot(CrawlSlot::Layout2AreaEnd),
                           chosen)) {
        chosen.layout = ListLayout::List;
        chosen.itemMarker = rules.Slot(CrawlSlot::Layout2ItemMarker);
    } else {
        // Layout 3 even when its area is blank too.
        AreaBetween(page, rules.Slot(CrawlSlot::Layout3AreaStart), rules.Slot(CrawlSlot::Layout3AreaEnd), chosen);
        chosen.layout = ListLayout::Items;
        chosen.itemMarker = rules.Slot(CrawlSlot::Layout3ItemMarker);
    }
    if (chosen.layout == ListLayout::Items) {
        // In layout 3 the anchor is slot 27, which is searched before 25 and 26.
        chosen.titleMarkers = {rules.Slot(CrawlSlot::Layout3TitleAnchor), rules.Slot(CrawlSlot::Layout3TitleStart),
                               rules.Slot(CrawlSlot::Layout3TitleEnd)};
    } else {
        chosen.titleMarkers = {rules.Slot(CrawlSlot::TitleAnchor), rules.Slot(CrawlSlot::TitleStart),
                               rules.Slot(CrawlSlot::TitleEnd)};
    }
    return chosen;
}

QString ListAreaText(const ListArea &area)
{
    return area.page.mid(area.begin, area.end - area.begin);
}

// m_area views the scanner's own m_page, which is declared first and so initialised first. This
// keeps the cursors valid after the caller's ListArea is gone.
ListAreaScanner::ListAreaScanner(const ListArea &area, const RulePage &rules)
    : m_page(area.page), m_area(QStringView(m_page).mid(area.begin, area.end - area.begin)),
      m_item(m_area, area.itemMarker),
      m_numberStart(m_area, rules.Slot(CrawlSlot::ItemNumberStart)),
      m_numberEnd(m_area, rules.Slot(CrawlSlot::ItemNumberEnd)), m_cut(m_area, rules.Slot(CrawlSlot::ItemNumberCut)),
      m_title{MarkerCursor(m_area, area.titleMarkers[0]), MarkerCursor(m_area, area.titleMarkers[1]),
              MarkerCursor(m_area, area.titleMarkers[2])}
{
}

bool ListAreaScanner::Next()
{
    // A rule page whose markers consume nothing (empty ones) still moves
    // the scan on by one character a pass.
    if (m_pos <= m_passStart)
        m_pos = m_passStart + 1;
    m_passStart = m_pos;
    const qsizetype at = m_item.Find(m_pos);
    if (at < 0)
        return false;
    m_pos = at + m_item.Length();
    m_number = ReadNumber();
    return true;
}

QString ListAreaScanner::ReadNumber()
{
    const qsizetype start = m_numberStart.Find(m_pos);
    if (start < 0)
        return QString();
    // The position moves past the start marker even when the end marker is missing.
    m_pos = start + m_numberStart.Length();
    const qsizetype end = m_numberEnd.Find(m_pos);
    if (end < 0)
        return QString();
    // If the text between start and end is no item number, only the part before a cut marker is
    // tried. With the number at 50 to 60 and a 3-character cut marker found at 53, 53 + 3 ≤ 60, so
    // 50..53 is tried. m_pos stays at the number's start, and the title search begins there.
    QString number = CanonicalItemNumber(m_area.mid(m_pos, end - m_pos));
    if (number.isEmpty()) {
        // The first cut marker at or after the number's start; it is in the
        // number only when it ends before the number does.
        const qsizetype cut = m_cut.Find(m_pos);
        if (cut >= 0 && cut + m_cut.Length() <= end)
            number = CanonicalItemNumber(m_area.mid(m_pos, cut - m_pos));
    }
    return number;
}

QString ListAreaScanner::ReadTitle()
{
    // The anchor and then the start marker each move the position on, so the next Next begins
    // after the title's start.
    for (int i = 0; i < 2; ++i) {
        const qsizetype at = m_title[i].Find(m_pos);
        if (at < 0)
            return QString();
        m_pos = at + m_title[i].Length();
    }
    const qsizetype end = m_title[2].Find(m_pos);
    if (end < 0)
        return QString();
    // The title is cut at kMaxScannedTitle characters, whatever the end marker's distance.
    return m_area.mid(m_pos, qMin(end - m_pos, kMaxScannedTitle)).toString();
}

SearchPageScanner::SearchPageScanner(const QString &page, const RulePage &rules)
    : m_page(page), m_item(m_page, rules.Slot(SearchSlot::ItemMarker)), m_titleEnd(m_page, rules.Slot(SearchSlot::TitleEnd)),
      m_numberStart(m_page, rules.Slot(SearchSlot::NumberStart)), m_numberEnd(m_page, rules.Slot(SearchSlot::NumberEnd))
{
}

bool SearchPageScanner::Next()
{
    if (m_pos <= m_passStart)
        m_pos = m_passStart + 1;
    m_passStart = m_pos;
    const qsizetype at = m_item.Find(m_pos);
    if (at < 0)
        return false;
    m_pos = at + m_item.Length();
    // The title runs from just after the item marker; reading it does not move the position, so
    // the number search starts from the same place.
    const qsizetype titleEnd = m_titleEnd.Find(m_pos);
    m_title = titleEnd < 0 ? QString() : m_page.mid(m_pos, qMin(titleEnd - m_pos, kMaxScannedTitle));
    const qsizetype numberStart = m_numberStart.Find(m_pos);
    // When the start marker is missing, m_number keeps the previous candidate's value. When the
    // end marker is missing, it becomes empty. No CanonicalItemNumber check is made here.
    if (numberStart >= 0) {
        m_pos = numberStart + m_numberStart.Length();
        const qsizetype numberEnd = m_numberEnd.Find(m_pos);
        m_number = numberEnd < 0 ? QString() : m_page.mid(m_pos, qMin(numberEnd - m_pos, kMaxScannedTitle));
    }
    return true;
}

QString CleanScannedTitle(const QString &title, const QString &removedFirst, const QString &removedSecond)
{
    // The removal texts are taken out before entities are decoded, so they match the page's
    // encoded form.
    QString cleaned = DecodeEntities(RemoveAll(RemoveAll(title, removedFirst), removedSecond));
    // Runs are removed in pairs: three spaces leave one, and four leave none.
    cleaned.remove(QStringLiteral("  "));
    return cleaned;
}

QString PrepareListPage(const QString &page)
{
    QString prepared;
    PrepareListPage(page, prepared);
    return prepared;
}

void PrepareListPage(const QString &page, QString &into)
{
    // Both steps run in one DecodeEntitiesInto call with the Unescaped quote mode.
    DecodeEntitiesInto(page, ScriptQuotes::Unescaped, into);
}

} // namespace velmora
