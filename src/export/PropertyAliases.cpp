/*
 * Measures text in code-page width units and trims property aliases so that together they fit 250
 * units. It also fetches and applies the size-code table that rewrites property codes. Widths come
 * from GBK-encoding one character at a time; the size-code page is fetched from the rules server,
 * falling back to a second base, and its answer is then handed to ApplySizeCodes.
 */
#include "export/PropertyAliases.h"

#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

#include <QStringList>

namespace velmora {

namespace {

const QString kSizeCodeSign = QStringLiteral("更换尺码");
constexpr int kMaxSizeCodePieces = 90;

int TextCodePageWidth(QStringView text, int singleLimit)
{
    int width = 0;
    for (QChar c : text)
        width += CodePageWidth(c, singleLimit);
    return width;
}

} // namespace

int CodePageWidth(QChar c, int singleLimit)
{
    const QByteArray bytes = TextToGbk(QString(c));
    if (bytes.size() == 1) {
        const int value = static_cast<unsigned char>(bytes.at(0));
        if (value >= 1 && value <= singleLimit)
            return 1;
    }
    return 2;
}

QString FitWidth(const QString &text, int budget)
{
    QString result;
    int taken = 0;
    for (QChar c : text) {
        // The budget is checked before a character is added, so the last one may overshoot: with
        // budget 5 and widths 2, 2, 2, three characters are taken, giving width 6.
        if (taken >= budget)
            break;
        result += c;
        taken += CodePageWidth(c, 249);
    }
    // The recheck uses limit 254, so characters whose single byte lies from 250 to 254 count 1
    // here but 2 while taking; only an overshoot of exactly one unit is trimmed.
    if (TextCodePageWidth(result, 254) == budget + 1 && !result.isEmpty()) {
        if (result.size() >= 2 && CodePageWidth(result.at(result.size() - 2), 249) == 1)
            result.remove(result.size() - 2, 1);
        else
            result.chop(1);
    }
    return result;
}

QString AliasesWithinBudget(const QString &aliases)
{
    if (IsBlank(aliases))
        return aliases;
    const QStringList pieces = aliases.split(QLatin1Char(';'));
    QStringList keys;
    QStringList texts;
    int total = 0;
    for (const QString &piece : pieces) {
        const qsizetype colon = piece.lastIndexOf(QLatin1Char(':'));
        // A piece without a colon keeps its whole text as the alias with an empty key and comes
        // back with a leading ":"; a trailing ";" makes such an empty piece, which still takes a
        // share.
        keys << (colon >= 0 ? piece.left(colon) : QString());
        texts << (colon >= 0 ? piece.mid(colon + 1) : piece);
        total += TextCodePageWidth(texts.last(), 254);
    }
    if (total <= 250)
        return aliases;
    // Integer share: 4 aliases get 62 units each, so the division may leave a few of the 250 units
    // unused.
    const int budget = 250 / int(pieces.size());
    QStringList joined;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        joined << keys.at(i) + QLatin1Char(':') + FitWidth(texts.at(i), budget);
    return joined.join(QLatin1Char(';'));
}

QString ApplySizeCodes(const QString &page, const QString &text)
{
    QString out = text;
    // On the table page, the pieces between "#"s alternate find text and replacement text.
    if (page.contains(kSizeCodeSign)) {
        QStringList pieces = page.split(QLatin1Char('#'));
        pieces.removeLast(); // the text after the last "#"
        // Past 90 pieces the table is not applied at all, and the text is returned unchanged.
        if (pieces.size() > kMaxSizeCodePieces)
            return out;
        for (qsizetype i = 0; i < pieces.size(); i += 2) {
            const QString &find = pieces.at(i);
            // An empty find text is skipped, since an empty pattern would match everywhere; a
            // final find text with no partner is replaced by nothing.
            if (find.isEmpty())
                continue;
            out.replace(find, i + 1 < pieces.size() ? pieces.at(i + 1) : QString());
        }
        return out;
    }
    // Without the table page, this fixed list of pairs is replaced in order, each first text by
    // the second.
    static const char *const builtIn[][2] = {
        {"20549:72380707", "20549:29542"},   {"20549:103189693", "20549:28388"},
        {"20549:418624880", "20549:672"},    {"20549:229418985", "20549:28389"},
        {"20549:407396361", "20549:28390"},  {"20549:473680452", "20549:28391"},
        {"20549:225078235", "20549:28392"},
    };
    for (const auto &pair : builtIn)
        out.replace(QLatin1String(pair[0]), QLatin1String(pair[1]));
    return out;
}

QString FetchSizeCodePage(WebClient &web, const ProgramState &state)
{
    const QString query = QStringLiteral("kavrel/g_cz.htm?t=") + QString::number(RandomQueryNumber(100000));
    // The page counts by its sign, whatever the request gave.
    QString page = web.FetchPage(state.RulesBase + query, WaitMode::Short).text;
    // The fallback base is asked only when the first answer lacks the sign, with the same random
    // query.
    if (!page.contains(kSizeCodeSign))
        page = web.FetchPage(state.FallbackRulesBase + query, WaitMode::Short).text;
    return page.contains(kSizeCodeSign) ? page : QString();
}

} // namespace velmora
