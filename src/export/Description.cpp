#include "export/Description.h"

#include "core/TextHelpers.h"
#include "export/ExportRules.h"
#include "export/ItemRecordBuilder.h"
#include "sources/ProgramState.h"
#include "sources/RulePage.h"
#include "web/WebClient.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

// Drops CR, LF and Tab in one pass.
QString RemoveLineBreaksAndTabs(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u != u'\r' && u != u'\n' && u != u'\t')
            out.append(c);
    }
    return out;
}

QString RemoveEvery(const QString &text, QStringView find)
{
    return ReplaceEvery(text, find, QStringView());
}

const QString kItemPageMarker = QStringLiteral("item.htm");

} // namespace

namespace {

// Far past any description an upload file takes (the export's own limit is
// a megabyte): pairs whose replacements hold find texts of later pairs
// would otherwise multiply the text pair after pair.
constexpr qsizetype kMaxReplacedChars = 4 * 1024 * 1024;

// ReplaceEvery, but the result stops growing once it is longer than limit:
// then it is the first limit + 1 characters of the whole result.
QString ReplaceEveryUpTo(const QString &text, QStringView find, QStringView replacement, qsizetype limit)
{
    if (find.isEmpty() || text.isEmpty())
        return text.size() > limit ? text.left(limit + 1) : text;
    const QStringView view(text);
    qsizetype at = view.indexOf(find);
    if (at < 0)
        return text.size() > limit ? text.left(limit + 1) : text;
    // A growing replacement's result size is counted first, so that the
    // text is allocated once instead of growing through copies of itself.
    qsizetype size = text.size();
    if (replacement.size() > find.size()) {
        const qsizetype growth = replacement.size() - find.size();
        for (qsizetype next = at; next >= 0 && size <= limit; next = view.indexOf(find, next + find.size()))
            size += growth;
    }
    QString out;
    out.reserve(qMin(size, limit + 1));
    qsizetype from = 0;
    while (at >= 0 && out.size() <= limit) {
        out.append(view.mid(from, at - from));
        out.append(replacement);
        from = at + find.size();
        at = view.indexOf(find, from);
    }
    if (out.size() <= limit)
        out.append(view.mid(from));
    if (out.size() > limit)
        out.truncate(limit + 1);
    return out;
}

} // namespace

QString ReplaceEvery(const QString &text, QStringView find, QStringView replacement)
{
    return ReplaceEveryUpTo(text, find, replacement, std::numeric_limits<qsizetype>::max() - 1);
}

QString DescriptionAddress(const QString &itemPage, const RulePage &exportRules, const ProgramState &state)
{
    QString address = ExtractMarked(itemPage, exportRules.Slot(ExportSlot::DescriptionAddressAnchor),
                                    exportRules.Slot(ExportSlot::DescriptionAddressStart),
                                    exportRules.Slot(ExportSlot::DescriptionAddressEnd));
    address = ReplaceEvery(address, exportRules.Slot(ExportSlot::DescriptionAddressFind),
                           exportRules.Slot(ExportSlot::DescriptionAddressReplace));
    if (IsBlank(address)) {
        address = ExtractMarked(itemPage, exportRules.Slot(ExportSlot::SecondDescriptionAddressAnchor),
                                exportRules.Slot(ExportSlot::SecondDescriptionAddressStart),
                                exportRules.Slot(ExportSlot::SecondDescriptionAddressEnd));
        address = ReplaceEvery(address, exportRules.Slot(ExportSlot::SecondDescriptionAddressFind),
                               exportRules.Slot(ExportSlot::SecondDescriptionAddressReplace));
    }
    if (IsBlank(address))
        address = ExtractMarked(itemPage, state.Parameter(Startup::DescriptionAddressAnchor),
                                state.Parameter(Startup::DescriptionAddressStart),
                                state.Parameter(Startup::DescriptionAddressEnd));
    if (IsBlank(address))
        address = ExtractMarked(itemPage, QStringLiteral("S.getScript"), QStringLiteral("('"), QStringLiteral("'"));
    return address;
}

QString CleanScriptDescription(const QString &text, const ProgramState &state)
{
    QString out = RemoveLineBreaksAndTabs(text);
    out = RemoveEvery(out, u"  ");
    out = RemoveEvery(out, state.Parameter(Startup::DescriptionRemovedFirst));
    out = RemoveEvery(out, state.Parameter(Startup::DescriptionRemovedSecond));
    out = ReplaceEvery(out, state.Parameter(Startup::DescriptionFind), state.Parameter(Startup::DescriptionReplace));
    // Each line of the script string ends with a backslash.
    out = ReplaceEvery(out, u"> \\", u">");
    out = ReplaceEvery(out, u"\\<", u"<");
    return out;
}

QString ObtainPageDescription(WebClient &web, const QString &itemPage, const RulePage &exportRules,
                              const ProgramState &state)
{
    const QString address = DescriptionAddress(itemPage, exportRules, state);
    if (IsBlank(address))
        return QString();
    const FetchResult first = web.FetchPage(address, WaitMode::Long);
    if (first.Ok() && !CleanField(first.text).isEmpty())
        return CleanScriptDescription(first.text, state);
    // The address may only answer once a browser has followed its redirects
    // and scripts.
    const QString finalAddress = ResolveInBrowser(state.Web(), CompleteAddress(address));
    if (IsBlank(finalAddress))
        return CleanScriptDescription(QString(), state);
    return CleanScriptDescription(web.FetchPage(finalAddress, WaitMode::Long).text, state);
}

QString CleanDescription(const QString &text)
{
    QString out = ReplaceEvery(text, u",", u"\uFF0C");
    out = RemoveLineBreaksAndTabs(out);
    out = RemoveEvery(out, u"  ");
    out = ReplaceEvery(out, u"%21", u"!");
    out = RemoveEvery(out, u"alt=\"\"");
    out = RemoveEvery(out, u"title=\"\"");
    return out;
}

QString ApplyReplacements(const QString &text, const ReplacementTable &table)
{
    QString out = text;
    for (std::size_t i = 0; i < table.find.size() && out.size() <= kMaxReplacedChars; ++i) {
        if (!IsBlank(table.find[i]))
            out = ReplaceEveryUpTo(out, table.find[i], table.replace[i], kMaxReplacedChars);
    }
    return out;
}

QString ReplacedDescription(const QString &cleaned, const ReplacementTable &table)
{
    return RemoveLineBreaksAndTabs(ApplyReplacements(cleaned, table));
}

QString ReplacedTitle(const QString &title, const ReplacementTable &table)
{
    QString replaced = ApplyReplacements(title, table);
    for (const QChar breaker : {QLatin1Char('\t'), QLatin1Char('\r'), QLatin1Char('\n')})
        replaced.replace(breaker, QLatin1Char(' '));
    return ExportTitle(replaced);
}

QString RemoveMarkedTags(const QString &text, const QString &marker, const TagFilter &keepTag)
{
    if (IsBlank(text))
        return QString();
    if (marker.isEmpty())
        return text;
    const QStringView whole(text);
    const bool unwrapLinks = marker.contains(kItemPageMarker);

    // The text is never rebuilt: the rest is whole[rest..] less the closing
    // tags already taken out, some of which may lie ahead of it. Each
    // spelling is taken out in increasing positions and every search starts
    // where the last one of its kind ended, so the whole pass stays linear.
    struct CloseTag
    {
        QStringView tag;
        QList<qsizetype> taken; // increasing start positions
        qsizetype copied = 0;   // taken[..copied] lie before the rest
        bool exhausted = false;

        qsizetype Next() const { return taken.isEmpty() ? 0 : taken.last() + tag.size(); }
        bool Took(qsizetype at) const { return std::binary_search(taken.begin(), taken.end(), at); }
    };
    CloseTag lower{u"</a>"};
    CloseTag upper{u"</A>"};
    const auto findClose = [&](CloseTag &close, qsizetype from) -> qsizetype {
        if (close.exhausted)
            return -1;
        const qsizetype at = whole.indexOf(close.tag, std::max(from, close.Next()));
        if (at < 0)
            close.exhausted = true;
        return at;
    };
    // Appends whole[from, to) without the closing tags taken out; calls come
    // in increasing, disjoint ranges.
    const auto appendKept = [&](QString &out, qsizetype from, qsizetype to) {
        QList<qsizetype> cuts;
        for (CloseTag *close : {&lower, &upper}) {
            while (close->copied < close->taken.size() && close->taken.at(close->copied) < to)
                cuts << close->taken.at(close->copied++);
        }
        std::sort(cuts.begin(), cuts.end());
        qsizetype piece = from;
        for (qsizetype cut : cuts) {
            if (cut < from)
                continue;
            out.append(whole.mid(piece, cut - piece));
            piece = cut + 4;
        }
        if (piece < to)
            out.append(whole.mid(piece, to - piece));
    };
    const auto isTakenEnd = [&](qsizetype gt) { return lower.Took(gt - 3) || upper.Took(gt - 3); };

    QString result;
    result.reserve(text.size());
    qsizetype rest = 0;
    qsizetype markAt = whole.indexOf(marker, rest);
    if (markAt < 0)
        return text;
    while (markAt >= 0) {
        qsizetype closeAt = -1;
        CloseTag *closeKind = nullptr;
        if (unwrapLinks) {
            closeAt = findClose(lower, markAt);
            closeKind = &lower;
            if (closeAt < 0) {
                closeAt = findClose(upper, markAt);
                closeKind = &upper;
            }
        }
        // The first ">" of the tail once its closing tag is gone.
        qsizetype gt = whole.indexOf(u'>', markAt);
        while (gt >= 0 && (isTakenEnd(gt) || (closeAt >= 0 && gt == closeAt + 3)))
            gt = whole.indexOf(u'>', gt + 1);
        if (gt < 0)
            break; // this tag never ends: keep the rest as it is
        QString head;
        appendKept(head, rest, markAt);
        const qsizetype open = head.lastIndexOf(u'<');
        const QStringView tagTail = whole.mid(markAt, gt + 1 - markAt);
        const auto wholeTag = [&] {
            QString tag = open >= 0 ? head.mid(open) : QString();
            return tag += tagTail;
        };
        if (!unwrapLinks && keepTag && keepTag(wholeTag())) {
            result += head;
            result += tagTail;
            rest = gt + 1;
            markAt = whole.indexOf(marker, rest);
            continue;
        }
        if (closeAt >= 0)
            closeKind->taken << closeAt;
        if (open >= 0)
            head.truncate(open);
        result += head;
        rest = gt + 1;
        markAt = whole.indexOf(marker, rest);
    }
    appendKept(result, rest, whole.size());
    return result;
}

QString RemoveDescriptionTags(const QString &text, const QString &pictureHostMarker, bool removePictureHostTags,
                              bool removeItemLinks, const ProgramState &state, const TagFilter &keepPictureTag)
{
    QString out = text;
    if (removePictureHostTags && !pictureHostMarker.isEmpty() && out.contains(pictureHostMarker))
        out = RemoveMarkedTags(out, pictureHostMarker, keepPictureTag);
    if (removeItemLinks)
        out = RemoveMarkedTags(out, state.Parameter(Startup::ItemLinkMarker));
    return out;
}

} // namespace velmora
