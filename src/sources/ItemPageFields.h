#pragma once

#include "sources/RulePage.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

// The text fields of an item page, each cut out by the markers of the item
// rule page. Nothing is reported: what cannot be found comes out empty (a
// price as "0", a date as today).
namespace velmora {

// The text between the markers of three slots of the rule page.
QString MarkedBySlots(const QString &page, const RulePage &rules, int anchor, int start, int end);

// The title: the first or the second title markers, with the marker's
// dropped texts taken out and the marketplace's name after the title cut.
QString PageTitle(const QString &page, const RulePage &rules, const QString &globalMallDomain);
QString PageSellingPoint(const QString &page, const RulePage &rules);
// The first of the three price markings that reads as a number, else "0".
QString PagePrice(const QString &page, const RulePage &rules);
// "first#second", today's date for each that does not read as a date.
QString PageDates(const QString &page, const RulePage &rules, const QDate &today);
QString PageCategoryId(const QString &page, const RulePage &rules);
// The seller's shop categories; they need no slot.
QString PageShopCategories(const QString &page);
// The attribute list's values, each followed by a tab.
QString PagePropertyValues(const QString &page, const RulePage &rules);

// The date of a text that reads as a date, with or without a time of day:
// "2026-10-01", "2026/1/5", "2026.10.01", "2026年10月1日", each optionally
// followed by a space and "8:30" or "08:30:15". Nothing otherwise.
std::optional<QDate> ReadDate(QStringView text);

} // namespace velmora
