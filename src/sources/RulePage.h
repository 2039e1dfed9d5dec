#pragma once

#include "web/WebConfig.h"

#include <QString>
#include <QStringView>
#include <QVector>

#include <functional>
#include <type_traits>

namespace velmora {

class ProgramState;
class WebClient;

// The numbered-value format of the rules server: a run of pairs, value "#"
// slot number "#". Text before the first "#" is the first value, a later pair
// with the same number wins, text after the last complete pair is ignored.
// A pair whose number is not a whole number below slotCount stores nothing.
void ForEachNumberedValue(QStringView text, int slotCount,
                          const std::function<void(int slot, QString value)> &store);
QVector<QString> ParseNumberedValues(QStringView text, int slotCount);

// One rule page read into numbered slots; slots that the page does not name
// (and every slot of a page that did not arrive) are empty.
struct RulePage
{
    QString text;          // the answer that was used, also when it was cut
    bool found = false;    // the answer held the sentinel
    QVector<QString> values; // one per slot

    QString Slot(int n) const { return n >= 0 && n < values.size() ? values.at(n) : QString(); }
    // A slot by the name its page gives it (an enum of that page's slots).
    template <typename SlotName>
    QString Slot(SlotName name) const
    {
        static_assert(std::is_enum_v<SlotName>, "slots are named by an enum of their page");
        return Slot(static_cast<int>(name));
    }
};

struct RulePageRequest
{
    QString path;          // below the rules base, e.g. "kavrel/getsp46.htm"
    QString query;         // the first query, e.g. "?t=81745886"
    QString sentinel;
    int slotCount = 0;
    WaitMode waitMode = WaitMode::Long;
    QString fallbackQuery; // most pages ask the fallback without a query
    QString fallbackPath;  // empty: the same path
};

// Fetches rulesBase + path + query; when the trimmed answer lacks the sentinel
// it fetches fallbackBase + fallback path + fallback query. Cut into slots
// when the trimmed answer holds the sentinel and a "#". No caching.
RulePage ReadRulePage(WebClient &web, const QString &rulesBase, const QString &fallbackBase,
                      const RulePageRequest &request);

// A page of the current rule set: rulesBase + "kavrel/" + the trimmed rule
// set folder + "/" + page + query, the fallback base without the query,
// with the long wait.
RulePage ReadRuleSetPage(WebClient &web, const ProgramState &state, const QString &page, const QString &query,
                         const QString &sentinel, int slotCount);

// The whole part of a random fraction times scale: the cache-busting numbers
// of rule page queries (scale 100000 at start-up, 1000000 in the export).
int RandomQueryNumber(int scale);

} // namespace velmora
