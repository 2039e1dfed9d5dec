/*
 * Reads rule pages from the rules server and cuts them into numbered slots. ReadRuleSetPage builds
 * a request under the current rule set folder and passes it to ReadRulePage. ReadRulePage fetches
 * the page, asks the fallback base when the sentinel is missing, and parses the trimmed answer
 * through ParseNumberedValues. That walks the value-number pairs with ForEachNumberedValue, whose
 * slot numbers SlotNumber checks.
 */
#include "sources/RulePage.h"

#include "core/TextHelpers.h"
#include "sources/ProgramState.h"
#include "sources/RulesLog.h"
#include "web/WebClient.h"

#include <QRandomGenerator>

namespace velmora {

namespace {

bool IsSpaceOrBreak(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
        || c == QLatin1Char('\n');
}

// Hand-edited pages put line breaks around numbers; anything else that is
// not a plain decimal number is a bad slot number.
int SlotNumber(QStringView text, int slotCount)
{
    // Only spaces, tabs and line breaks are trimmed from both ends; a number that is blank after
    // trimming gives -1.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsSpaceOrBreak(text.at(begin)))
        ++begin;
    while (end > begin && IsSpaceOrBreak(text.at(end - 1)))
        --end;
    if (begin == end)
        return -1;
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // The check after each digit keeps value below slotCount before the next multiply, so
        // qint64 cannot overflow. With slotCount 66, "7" gives 7, "70" stops at 70 and gives -1,
        // and " 12\n" gives 12.
        value = value * 10 + (c.unicode() - '0');
        if (value >= slotCount)
            return -1;
    }
    return int(value);
}

} // namespace

void ForEachNumberedValue(QStringView text, int slotCount,
                          const std::function<void(int, QString)> &store)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        // Each turn reads value, '#', number, '#'. For "abc#0#de#2#tail" with slotCount 3 it
        // stores "abc" in slot 0 and "de" in slot 2, then finds no '#' after "tail" and stops.
        const qsizetype valueEnd = text.indexOf(u'#', pos);
        if (valueEnd < 0)
            return;
        const qsizetype numberEnd = text.indexOf(u'#', valueEnd + 1);
        if (numberEnd < 0)
            return;
        const int slot = SlotNumber(text.mid(valueEnd + 1, numberEnd - valueEnd - 1), slotCount);
        // A pair with a bad number is skipped, but the walk goes on after its closing '#'.
        if (slot >= 0)
            store(slot, text.mid(pos, valueEnd - pos).toString());
        pos = numberEnd + 1;
    }
}

QVector<QString> ParseNumberedValues(QStringView text, int slotCount)
{
    // Slots that no pair names stay empty strings, and a later pair for the same slot overwrites
    // the earlier value.
    QVector<QString> values(qMax(0, slotCount));
    ForEachNumberedValue(text, slotCount, [&values](int slot, QString value) {
        values[slot] = std::move(value);
    });
    return values;
}

RulePage ReadRulePage(WebClient &web, const QString &rulesBase, const QString &fallbackBase,
                      const RulePageRequest &request)
{
    RulePage page;
    page.values.resize(qMax(0, request.slotCount));
    // The page counts when it holds the sentinel, whatever the request gave.
    QString answer = web.FetchPage(rulesBase + request.path + request.query, request.waitMode).text;
    // The sentinel is looked for in the trimmed answer, so surrounding spaces and line breaks do
    // not matter.
    if (!TrimSpaces(answer).contains(request.sentinel)) {
        const QString path = request.fallbackPath.isEmpty() ? request.path : request.fallbackPath;
        qCInfo(lcRules).noquote() << "rule page" << request.path << "came without" << request.sentinel
                                  << "- asking the fallback for" << path;
        answer = web.FetchPage(fallbackBase + path + request.fallbackQuery, request.waitMode).text;
    }
    page.text = answer;
    const QString trimmed = TrimSpaces(answer);
    // found is judged on the answer that was kept, so a fallback that also lacks the sentinel
    // leaves every slot empty while text still holds that answer.
    page.found = trimmed.contains(request.sentinel);
    if (!page.found)
        qCWarning(lcRules).noquote() << "rule page" << request.path << "did not come: its slots stay empty";
    // The trimmed text is parsed, so the first value loses leading spaces and line breaks, and the
    // last one loses trailing ones.
    if (page.found && trimmed.contains(QLatin1Char('#')))
        page.values = ParseNumberedValues(trimmed, request.slotCount);
    return page;
}

RulePage ReadRuleSetPage(WebClient &web, const ProgramState &state, const QString &page, const QString &query,
                         const QString &sentinel, int slotCount)
{
    RulePageRequest request;
    request.path = QStringLiteral("kavrel/") + TrimSpaces(state.RulesFolder) + QLatin1Char('/') + page;
    request.query = query;
    request.sentinel = sentinel;
    request.slotCount = slotCount;
    request.waitMode = WaitMode::Long;
    return ReadRulePage(web, state.RulesBase, state.FallbackRulesBase, request);
}

int RandomQueryNumber(int scale)
{
    // generateDouble lies in [0, 1), so scale 100000 gives a number from 0 to 99999.
    return int(QRandomGenerator::global()->generateDouble() * scale);
}

} // namespace velmora
