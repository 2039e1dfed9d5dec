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

namespace {

// A spelling of the closing link tag and where it was taken out.
struct CloseTag
{
    QStringView tag;
    QList<qsizetype> taken; // increasing start positions
    qsizetype copied = 0;   // taken[..copied] lie before the rest
    bool exhausted = false;

    qsizetype Next() const { return taken.isEmpty() ? 0 : taken.last() + tag.size(); }
    bool Took(qsizetype at) const { return std::binary_search(taken.begin(), taken.end(), at); }
};

// One pass of RemoveMarkedTags over a text that holds the marker. The text
// is never rebuilt: the rest is whole[rest..] less the closing tags already
// taken out, some of which may lie ahead of it. Each spelling is taken out
// in increasing positions and every search starts where the last one of its
// kind ended, so the whole pass stays linear.
class MarkedTagPass
{
public:
    MarkedTagPass(QStringView whole, const QString &marker, const TagFilter &keepTag)
        : m_whole(whole), m_marker(marker), m_keepTag(keepTag), m_unwrapLinks(marker.contains(kItemPageMarker))
    {
    }

    QString Run()
    {
        QString result;
        result.reserve(m_whole.size());
        qsizetype rest = 0;
        qsizetype markAt = m_whole.indexOf(m_marker, rest);
        while (markAt >= 0 && TakeTag(markAt, rest, result))
            markAt = m_whole.indexOf(m_marker, rest);
        AppendKept(result, rest, m_whole.size());
        return result;
    }

private:
    qsizetype FindClose(CloseTag &close, qsizetype from)
    {
        if (close.exhausted)
            return -1;
        const qsizetype at = m_whole.indexOf(close.tag, std::max(from, close.Next()));
        if (at < 0)
            close.exhausted = true;
        return at;
    }

    // Appends whole[from, to) without the closing tags taken out; calls come
    // in increasing, disjoint ranges.
    void AppendKept(QString &out, qsizetype from, qsizetype to)
    {
        QList<qsizetype> cuts;
        for (CloseTag *close : {&m_lower, &m_upper}) {
            while (close->copied < close->taken.size() && close->taken.at(close->copied) < to)
                cuts << close->taken.at(close->copied++);
        }
        std::sort(cuts.begin(), cuts.end());
        qsizetype piece = from;
        for (qsizetype cut : cuts) {
            if (cut < from)
                continue;
            out.append(m_whole.mid(piece, cut - piece));
            piece = cut + 4;
        }
        if (piece < to)
            out.append(m_whole.mid(piece, to - piece));
    }

    bool IsTakenEnd(qsizetype gt) const { return m_lower.Took(gt - 3) || m_upper.Took(gt - 3); }

    // The closing tag of the link marked at markAt, when links are unwrapped.
    std::pair<qsizetype, CloseTag *> ClosingLink(qsizetype markAt)
    {
        if (!m_unwrapLinks)
            return {-1, nullptr};
        const qsizetype lower = FindClose(m_lower, markAt);
        if (lower >= 0)
            return {lower, &m_lower};
        return {FindClose(m_upper, markAt), &m_upper};
    }

    // The tag marked at markAt, taken out or kept, with what comes before it;
    // false when the tag never ends (the rest is then kept as it is).
    bool TakeTag(qsizetype markAt, qsizetype &rest, QString &result)
    {
        const auto [closeAt, closeKind] = ClosingLink(markAt);
        // The first ">" of the tail once its closing tag is gone.
        qsizetype gt = m_whole.indexOf(u'>', markAt);
        while (gt >= 0 && (IsTakenEnd(gt) || (closeAt >= 0 && gt == closeAt + 3)))
            gt = m_whole.indexOf(u'>', gt + 1);
        if (gt < 0)
            return false;
        QString head;
        AppendKept(head, rest, markAt);
        const qsizetype open = head.lastIndexOf(u'<');
        const QStringView tagTail = m_whole.mid(markAt, gt + 1 - markAt);
        rest = gt + 1;
        if (!m_unwrapLinks && m_keepTag && m_keepTag(WholeTag(head, open, tagTail))) {
            result += head;
            result += tagTail;
            return true;
        }
        if (closeAt >= 0)
            closeKind->taken << closeAt;
        if (open >= 0)
            head.truncate(open);
        result += head;
        return true;
    }

    static QString WholeTag(const QString &head, qsizetype open, QStringView tagTail)
    {
        QString tag = open >= 0 ? head.mid(open) : QString();
        return tag += tagTail;
    }

    QStringView m_whole;
    const QString &m_marker;
    const TagFilter &m_keepTag;
    const bool m_unwrapLinks;
    CloseTag m_lower{u"</a>"};
    CloseTag m_upper{u"</A>"};
};

} // namespace

QString RemoveMarkedTags(const QString &text, const QString &marker, const TagFilter &keepTag)
{
    if (IsBlank(text))
        return QString();
    if (marker.isEmpty())
        return text;
    if (QStringView(text).indexOf(marker) < 0)
        return text;
    return MarkedTagPass(text, marker, keepTag).Run();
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
