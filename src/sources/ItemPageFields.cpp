/*
 * Cuts single fields out of an item page with markers held in the slots of the item rule page.
 * Most fields go through MarkedBySlots, which reads an anchor, a start and an end marker from
 * three slots and passes them to ExtractMarked. A field with alternate slot triplets tries them in
 * order until one gives a usable value. What is never found comes back as "0" for a price, today
 * for a date and empty text otherwise.
 */
#include "sources/ItemPageFields.h"

#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "sources/ItemRules.h"
#include "sources/MarkerScan.h"

#include <QRegularExpression>

#include <array>

namespace velmora {

using namespace ItemRule;
using scan::MarkerFinder;

namespace {

// Where the page goes on after the marker of the first slot, or of the
// second where the first is not found; -1 when neither is.
qsizetype PastEitherMarker(const QString &page, const RulePage &rules, int slot, int fallbackSlot)
{
    // The first slot's marker wins whenever it is found; the fallback slot is searched only when
    // it is not.
    for (int each : {slot, fallbackSlot}) {
        const QString marker = rules.Slot(each);
        const qsizetype at = FindMarker(page, marker);
        if (at >= 0)
            return at + marker.size();
    }
    return -1;
}

} // namespace

QString MarkedBySlots(const QString &page, const RulePage &rules, int anchor, int start, int end)
{
    return ExtractMarked(page, rules.Slot(anchor), rules.Slot(start), rules.Slot(end));
}

QString PageTitle(const QString &page, const RulePage &rules, const QString &globalMallDomain)
{
    // Each non-empty drop marker is removed everywhere in the title; empty drop slots are skipped.
    QString title = MarkedBySlots(page, rules, TitleAnchor, TitleStart, TitleEnd);
    for (int drop : {TitleDrop1, TitleDrop2}) {
        if (!rules.Slot(drop).isEmpty())
            title.remove(rules.Slot(drop));
    }
    // The alternate markers are used only when the title is blank after the drops.
    if (IsBlank(title)) {
        title = MarkedBySlots(page, rules, AltTitleAnchor, AltTitleStart, AltTitleEnd);
        for (int drop : {AltTitleDrop1, AltTitleDrop2}) {
            if (!rules.Slot(drop).isEmpty())
                title.remove(rules.Slot(drop));
        }
    }
    if (title.contains(QLatin1String("&#")))
        title = DecodeNumericRefs(title);
    const QString suffixes[] = {QStringLiteral("淘寶網"), QStringLiteral("淘宝网"),
                                globalMallDomain + QStringLiteral("天猫国际")};
    // The suffixes are checked in this order, each against the result of the one before; after a
    // chop, a trailing "-" is also removed, with CleanField applied before and after that step.
    for (const QString &suffix : suffixes) {
        if (!title.endsWith(suffix))
            continue;
        title.chop(suffix.size());
        title = CleanField(title);
        if (title.endsWith(QLatin1Char('-'))) {
            title.chop(1);
            title = CleanField(title);
        }
    }
    return title;
}

QString PageSellingPoint(const QString &page, const RulePage &rules)
{
    const qsizetype past = PastEitherMarker(page, rules, SellingPointFrom, AltSellingPointFrom);
    if (past < 0)
        return QString();
    // The character right after the marker (the end of its tag) is skipped.
    const qsizetype from = qMin(past + 1, page.size());
    QStringView working = QStringView(page).mid(from);
    // The until marker is searched only after the skipped character; when it is missing, the rest
    // of the page is kept.
    const qsizetype until = FindMarker(working, rules.Slot(SellingPointUntil));
    if (until >= 0)
        working.truncate(until);
    QString value = CleanField(ExtractMarked(working.toString(), rules.Slot(SellingPointAnchor),
                                             rules.Slot(SellingPointStart), rules.Slot(SellingPointEnd)));
    // Removes double spaces in pairs: four spaces in a row vanish, three leave one.
    value.remove(QLatin1String("  "));
    return value;
}

QString PagePrice(const QString &page, const RulePage &rules)
{
    static const std::array<std::array<int, 3>, 3> kTries = {{
        {PriceAnchor, PriceStart, PriceEnd},
        {AltPriceAnchor, AltPriceStart, AltPriceEnd},
        {ThirdPriceAnchor, ThirdPriceStart, ThirdPriceEnd},
    }};
    // The first triplet whose cleaned value reads as a number wins; a value that does not read as
    // one sends the search on to the next triplet.
    for (const auto &markers : kTries) {
        const QString value = CleanField(MarkedBySlots(page, rules, markers[0], markers[1], markers[2]));
        if (ReadsAsNumber(value))
            return value;
    }
    return QStringLiteral("0");
}

QString PageDates(const QString &page, const RulePage &rules, const QDate &today)
{
    const QString todayText = DateText(today, QStringLiteral("yyyy-mm-dd"));
    QString first = CleanField(MarkedBySlots(page, rules, DateAnchor, DateStart, DateBetween));
    if (!ReadDate(first))
        first = todayText;
    // The end of the first date is where the second one starts.
    QString second = CleanField(MarkedBySlots(page, rules, DateAnchor, DateBetween, DateEnd));
    if (!ReadDate(second))
        second = todayText;
    // The two dates come back as one text with "#" between them.
    return first + QLatin1Char('#') + second;
}

QString PageCategoryId(const QString &page, const RulePage &rules)
{
    // Emptiness is judged after CleanField, but the value is returned as cut, without that
    // cleaning.
    QString value = MarkedBySlots(page, rules, CidAnchor, CidStart, CidEnd);
    if (CleanField(value).isEmpty())
        value = MarkedBySlots(page, rules, AltCidAnchor, AltCidStart, AltCidEnd);
    if (CleanField(value).isEmpty())
        value = MarkedBySlots(page, rules, ThirdCidAnchor, ThirdCidStart, ThirdCidEnd);
    return value;
}

QString PageShopCategories(const QString &page)
{
    // Fixed markers, not rule slots: the text between the first two quote marks after
    // "rstShopcatlist".
    return ExtractMarked(page, QStringLiteral("rstShopcatlist"), QStringLiteral("\""), QStringLiteral("\""));
}

namespace {

// The attribute list between its markers, on one line, with the entities
// it uses written out. Empty when a marker is missing.
QString AttributeText(const QString &page, const RulePage &rules)
{
    const qsizetype past = PastEitherMarker(page, rules, AttributesFrom, AltAttributesFrom);
    if (past < 0)
        return QString();
    // Unlike the selling point, no character after the marker is skipped.
    const QStringView after = QStringView(page).mid(past);
    const qsizetype until = FindMarker(after, rules.Slot(AttributesUntil));
    // Here a missing until marker gives no text at all, where the selling point keeps the rest of
    // the page.
    if (until < 0)
        return QString();

    QString text = after.left(until).toString();
    // Removing line breaks and tabs puts the list on one line, and keeps tabs free to separate the
    // values in the output of AttributeValues.
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\t'));
    static const std::array<std::pair<QStringView, QStringView>, 9> kReplacements = {{
        {u"\\/", u"/"},
        {u"&quot;", u"\""},
        {u"&amp;", u"&"},
        {u"&lt;", u"<"},
        {u"&gt;", u">"},
        {u"&middot;", u"."},
        {u"&times;", u"×"},
        {u"&beta;", u"β"},
        {u"&le;", u"≤"},
    }};
    // The replacements run in this order over the whole text, so "&amp;lt;" ends up as "<".
    for (const auto &[from, to] : kReplacements)
        text.replace(from.toString(), to.toString());
    if (text.contains(QLatin1String("&#")))
        text = DecodeNumericRefs(text);
    return text;
}

// Each value of the attribute text, followed by a tab.
QString AttributeValues(const QString &text, const RulePage &rules)
{
    MarkerFinder item(text, rules.Slot(AttributeItem));
    MarkerFinder start(text, rules.Slot(AttributeStart));
    MarkerFinder end(text, rules.Slot(AttributeEnd));
    QString result;
    qsizetype pos = 0;
    while (true) {
        const qsizetype found = item.From(pos);
        if (found < 0)
            break;
        // The search moves past the item marker, which ensures progress on each pass.
        pos = found + item.Size();
        // Positions in the rest of the text counted from 1; 0 when absent.
        const qsizetype startAt = start.From(pos);
        const qsizetype endAt = end.From(pos);
        // Example: pos 10, start marker at 12 and end marker at 20 give p44 = 3 and p45 = 11, so
        // the value is the characters at 13 to 19, from just after the start marker's first
        // character up to the end marker.
        const qsizetype p44 = startAt < 0 ? 0 : startAt - pos + 1;
        const qsizetype p45 = endAt < 0 ? 0 : endAt - pos + 1;
        // When the end marker is missing or not after the start marker, this item adds nothing and
        // the loop goes on to the next item marker.
        if (p45 > p44) {
            result += QStringView(text).mid(pos + p44, p45 - p44 - 1);
            result += QLatin1Char('\t');
        }
    }
    return result;
}

} // namespace

QString PagePropertyValues(const QString &page, const RulePage &rules)
{
    const QString text = AttributeText(page, rules);
    if (IsBlank(text))
        return QString();
    // An empty item marker would match without moving on: no values then.
    if (rules.Slot(AttributeItem).isEmpty())
        return QString();
    return AttributeValues(text, rules);
}

std::optional<QDate> ReadDate(QStringView text)
{
    // Accepts "yyyy-m-d" with "-", "/" or "." used as both separators, or the "年月日" form, with an
    // optional " h:mm" or " h:mm:ss" and surrounding spaces; "2013-05/07" fails because the
    // backreference requires matching separators.
    static const QRegularExpression kDate(QStringLiteral(
        "^ *(?:(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})|(\\d{4})年(\\d{1,2})月(\\d{1,2})日)"
        "(?: +(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)? *$"));
    const QRegularExpressionMatch m = kDate.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Group 1 is captured only for the numeric form, so it picks which three groups hold the year,
    // month and day.
    const bool plain = m.hasCaptured(1);
    const QDate date(m.captured(plain ? 1 : 5).toInt(), m.captured(plain ? 3 : 6).toInt(),
                     m.captured(plain ? 4 : 7).toInt());
    // Dates that do not exist, such as 2013-02-30, are rejected here.
    if (!date.isValid())
        return std::nullopt;
    if (m.hasCaptured(8)) {
        const int hour = m.captured(8).toInt();
        const int minute = m.captured(9).toInt();
        const int second = m.hasCaptured(10) ? m.captured(10).toInt() : 0;
        // The time is only checked for range; the result is just the date.
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    return date;
}

} // namespace velmora
