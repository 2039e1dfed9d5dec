#pragma once

#include "sources/RulePage.h"

#include <QString>
#include <QStringView>

#include <array>

// The scans over shop list pages and search result pages. Every scan is one
// forward pass: a position moves through the text, every pass of a scan
// consumes at least one character, and a marker that was not found from
// some position is not looked for again behind it, so a page of megabytes
// with thousands of items costs time in proportion to its length, whatever
// the rule page holds.
namespace velmora {

// The next occurrence of one marker at or after a position that only grows.
// Remembers its last answer, so that asking again costs nothing until the
// position passes it.
class MarkerCursor
{
public:
    MarkerCursor() = default;
    MarkerCursor(QStringView text, QString marker) : m_text(text), m_marker(std::move(marker)) {}

    // As FindMarker(text, marker, from).
    qsizetype Find(qsizetype from);
    qsizetype Length() const { return m_marker.size(); }

private:
    QStringView m_text;
    QString m_marker;
    bool m_known = false;
    qsizetype m_searchedFrom = 0;
    qsizetype m_found = -1;
};

// List pages come in three layouts; the first whose item area is not blank
// is the page's.
enum class ListLayout { Grid = 1, List = 2, Items = 3 };

struct ListArea
{
    ListLayout layout = ListLayout::Items;
    // The page and where in it the area lies (no copy of a page of megabytes).
    QString page;
    qsizetype begin = 0;
    qsizetype end = 0;
    QString itemMarker;
    // The title: after the anchor, after the start, up to the end.
    std::array<QString, 3> titleMarkers;
};

// The item area of a prepared list page and the markers of its layout.
ListArea ChooseListArea(const QString &page, const RulePage &crawlRules);
// The area's text.
QString ListAreaText(const ListArea &area);

// Titles longer than this are not titles but a rule page that marks the
// wrong text: they are cut here, so that no scan copies whole pages.
inline constexpr qsizetype kMaxScannedTitle = 4096;
// Item numbers have some twenty digits at most; a longer text is no item
// number (and testing it must not cost a pass over the page).
inline constexpr qsizetype kMaxItemNumber = 64;

// The item number that a crawl reads from a page: spaces around it aside, a
// run of ASCII digits whose value is not 0, written without its leading
// zeros, so that "007" and "7" are one item. Empty for any other text: "-5",
// "+7", "1.5", "7.", "0" and "-0" name no item.
QString CanonicalItemNumber(QStringView text);

// The candidates of one list page's item area, in order. Each one starts
// after an item marker; its number follows the number markers, and its
// title is read only when asked for (overflow candidates get none).
class ListAreaScanner
{
public:
    ListAreaScanner(const ListArea &area, const RulePage &crawlRules);
    // The cursors look into the scanner's own reference to the page.
    ListAreaScanner(const ListAreaScanner &) = delete;
    ListAreaScanner &operator=(const ListAreaScanner &) = delete;

    // Moves to the next item marker and reads that candidate's number;
    // false when the area holds no further item marker.
    bool Next();
    // The number as CanonicalItemNumber writes it, or empty when the
    // candidate has none (missing markers, or no item number even after the
    // cut).
    const QString &Number() const { return m_number; }
    // The candidate's title as the page has it, before clean-up; empty when
    // a title marker is missing. Cuts the area like the markers say.
    QString ReadTitle();

private:
    QString ReadNumber();

    QString m_page;
    QStringView m_area;
    MarkerCursor m_item;
    MarkerCursor m_numberStart;
    MarkerCursor m_numberEnd;
    MarkerCursor m_cut;
    std::array<MarkerCursor, 3> m_title;
    qsizetype m_pos = 0;
    qsizetype m_passStart = -1;
    QString m_number;
};

// The candidates of one search result page, in order.
class SearchPageScanner
{
public:
    SearchPageScanner(const QString &page, const RulePage &searchRules);
    SearchPageScanner(const SearchPageScanner &) = delete;
    SearchPageScanner &operator=(const SearchPageScanner &) = delete;

    // Moves to the next item marker and reads that candidate; false when
    // the page holds no further item marker.
    bool Next();
    // The title up to its end marker (empty when the marker is missing),
    // before clean-up.
    const QString &Title() const { return m_title; }
    // The text after the number markers; a candidate without the start
    // marker keeps the number of the one before. Not checked: see
    // CanonicalItemNumber.
    const QString &Number() const { return m_number; }

private:
    QString m_page;
    MarkerCursor m_item;
    MarkerCursor m_titleEnd;
    MarkerCursor m_numberStart;
    MarkerCursor m_numberEnd;
    qsizetype m_pos = 0;
    qsizetype m_passStart = -1;
    QString m_title;
    QString m_number;
};

// A title as the crawls keep it: both removal texts taken out, entities
// decoded and every run of two spaces removed.
QString CleanScannedTitle(const QString &title, const QString &removedFirst, const QString &removedSecond);

// Every "\"" becomes a double quote (lists written as script strings), then
// entities are decoded.
QString PrepareListPage(const QString &page);
// The same into a buffer that a crawl keeps from page to page.
void PrepareListPage(const QString &page, QString &into);

} // namespace velmora
