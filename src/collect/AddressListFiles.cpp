#include "collect/AddressListFiles.h"

#include "collect/AddAction.h"
#include "collect/CrawlScan.h"
#include "collect/ItemList.h"
#include "core/Gbk.h"
#include "core/TextHelpers.h"
#include "core/UserPrompts.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/ItemAddress.h"
#include "sources/ItemPageExtraction.h"
#include "sources/ProgramState.h"
#include "web/BrowserBridge.h"
#include "web/WebClient.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <QSaveFile>

#include <cmath>

namespace velmora {

namespace {

// The item page requests wait the short time.
constexpr WaitMode kShortWait = WaitMode::Short;
// A usable address is longer than this.
constexpr int kShortestAddress = 20;
// No item address is longer than this; a longer field is not one.
constexpr int kLongestAddress = 2048;

// The dialog's file name when it is one the actions take: trimmed, and
// holding "txt"; empty otherwise (a cancelled dialog included).
QString ChosenFile(const QString &dialogAnswer)
{
    const QString name = TrimSpaces(dialogAnswer);
    return name.contains(QLatin1String("txt")) ? name : QString();
}

// Whether an item number reads as a number greater than 0, which is what
// the open platform can be asked about.
bool PositiveNumber(const QString &itemNumber)
{
    bool numeric = false;
    const double value = TrimSpaces(itemNumber).toDouble(&numeric);
    return numeric && std::isfinite(value) && value > 0;
}

// What tells two addresses or entries of one item apart from others: the
// item number without leading zeros, or as it stands when it is no number.
QString ItemKey(const QString &itemNumber)
{
    const QString canonical = CanonicalItemNumber(itemNumber);
    return canonical.isEmpty() ? TrimSpaces(itemNumber) : canonical;
}

bool IsLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

const QString kAddressFileFilter = QStringLiteral("商品网址文件(*.txt)");
const QString ImportAction::kOverflowMessage =
    QStringLiteral("只导入前1000个商品网址，后面网址将放在‘超出的网址.txt’文件中");
const QString ImportAction::kNoUsableAddresses =
    QStringLiteral("文件中没有可导入的商品网址，商品网址要以http开头并含有id=，请检查后再导入");

QStringList ReadAddressFields(const QString &text)
{
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && text.at(i) == QLatin1Char(' '))
            ++i;
        QString field;
        if (i < n && text.at(i) == QLatin1Char('"')) {
            // A quote left open ends at the line's end: an entry never
            // swallows the lines after it.
            qsizetype close = i + 1;
            while (close < n && text.at(close) != QLatin1Char('"') && !IsLineEnd(text.at(close)))
                ++close;
            const bool closed = close < n && text.at(close) == QLatin1Char('"');
            field = text.mid(i + 1, close - i - 1);
            i = closed ? close + 1 : close;
            // What trails the closing quote belongs to no field.
            while (i < n && text.at(i) != QLatin1Char(',') && !IsLineEnd(text.at(i)))
                ++i;
        } else {
            const qsizetype start = i;
            while (i < n && text.at(i) != QLatin1Char(',') && !IsLineEnd(text.at(i)))
                ++i;
            field = text.mid(start, i - start);
        }
        fields << field;
        // Consume the delimiter: a comma, or one line end (CR LF counts once).
        if (i < n) {
            if (text.at(i) == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                i += 2;
            else
                ++i;
        }
    }
    return fields;
}

QString DecodeAddressFile(const QByteArray &bytes)
{
    // Windows editors save "Unicode" (UTF-16) and UTF-8 lists with a mark
    // in front; without one a list is in the ANSI code page.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.at(0) == '\xFF' ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    return GbkToText(bytes);
}

bool IsUsableAddress(const QString &field)
{
    return field.startsWith(QLatin1String("http")) && field.contains(QLatin1String("id="))
        && field.size() > kShortestAddress && field.size() <= kLongestAddress;
}

QString ExportAddress(const QString &marketItemPage, const QString &itemNumber)
{
    return QStringLiteral("https://") + BaseHost(marketItemPage) + QStringLiteral("/item.htm?id=") + itemNumber;
}

QString ImportOverflowPath(const ProgramState &state, const QDateTime &now)
{
    return state.AppFile(QStringLiteral("超出的网址") + QString::number(now.time().second())
                         + QStringLiteral(".txt"));
}

QString ExportDoneText(qsizetype count)
{
    return QStringLiteral("导出") + QString::number(count) + QStringLiteral("条网址完成");
}

QString ImportSummaryText(qsizetype imported, int duplicates, int unusable)
{
    return QStringLiteral("导入") + QString::number(imported) + QStringLiteral("条网址，跳过重复")
         + QString::number(duplicates) + QStringLiteral("条，无法使用") + QString::number(unusable)
         + QStringLiteral("条");
}

QString AddressListSaveName(const QString &dialogAnswer)
{
    const QString name = TrimSpaces(dialogAnswer);
    if (name.isEmpty() || name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return name;
    return name + QStringLiteral(".txt");
}

ExportListOutcome ExportAddressList(const ItemList &list, const ProgramState &state, UserPrompts &prompts,
                                    ActionObserver *observer)
{
    ExportListOutcome outcome;
    const QString path = AddressListSaveName(prompts.SaveFileName(kAddressFileFilter, state.AppFolder()));
    if (path.isEmpty())
        return outcome;
    if (observer)
        observer->AddressListExportStarted();
    for (qsizetype i = 0; i < list.Count(); ++i) {
        if (observer)
            observer->ItemStarted(i);
        outcome.lines << ExportAddress(state.Roles().MarketItemPage, TrimSpaces(EntryItemNumber(list.At(i))));
    }
    outcome.path = path;
    const bool written = WriteAddressFile(path, outcome.lines);
    if (observer)
        observer->AddressListExportEnded();
    if (!written) {
        prompts.Message(QStringLiteral("无法写入文件：") + path);
        return outcome;
    }
    outcome.ran = true;
    prompts.Message(ExportDoneText(list.Count()));
    return outcome;
}

ImportAction::ImportAction(ProgramState &state, WebClient &web, UserPrompts &prompts, ActionObserver *observer)
    : m_state(state), m_web(web), m_prompts(prompts), m_observer(observer),
      m_clock(&QDateTime::currentDateTime)
{
}

QString ImportAction::TitleFromPage(const QString &page)
{
    ItemPageExtractor extractor(m_web, m_state);
    return extractor.ExtractItemField(page, PageField::Title);
}

QString ImportAction::TitleOf(const QString &address, const QString &itemNumber, bool api)
{
    BrowserBridge *bridge = m_state.Web().bridge;
    QString title;
    if (api) {
        // Only a real item number is worth a request; anything else goes
        // to the login window below.
        if (PositiveNumber(itemNumber)) {
            ApiClient client(m_web, m_state);
            // An item nobody knows is titled with the tabs it has always had.
            title = DecodeEntities(client.ItemGet(itemNumber, QStringLiteral("title"), m_state.Pairs.Active())
                                       .value_or(ApiClient::EmptyItemText()));
        }
    } else {
        FetchResult page = m_web.FetchPage(address, kShortWait);
        if ((!page.Ok() || IsBlank(page.text)) && bridge) {
            const QString resolved = bridge->ResolveFinalAddress(address);
            if (!IsBlank(resolved))
                page = m_web.FetchPage(resolved, kShortWait);
        }
        title = TitleFromPage(page.text);
    }
    // A blank title usually means a login or check page: the user gets the
    // item in the login window, and its markup is read instead.
    if (IsBlank(title) && bridge)
        title = TitleFromPage(bridge->LoginHandOff(address));
    return title;
}

void ImportAction::AskTitlesAhead(const QStringList &addresses, qsizetype from, bool api)
{
    const int ahead = m_maxInFlight > 0 ? m_maxInFlight : m_state.Web().config.limits.MaxInFlightPerHost;
    const qsizetype end = std::min<qsizetype>(addresses.size(), from + ahead);
    for (qsizetype j = from; j < end; ++j) {
        const QString &address = addresses.at(j);
        const QString number = ItemNumberFromAddress(address);
        if (!api) {
            m_web.FetchAhead(QString(), number, address, kShortWait, PageText::Gbk);
        } else if (PositiveNumber(number)) {
            ApiClient(m_web, m_state)
                .FetchAhead(number, {QStringLiteral("title")}, m_state.Pairs.Active());
        }
    }
}

// One entry per kept address, in file order. The lookups of the coming
// addresses are on their way while one is worked on; what they bring is
// taken exactly where the lookup one at a time would have asked.
void ImportAction::AddEntries(ItemList &list, ImportOutcome &outcome, bool api)
{
    const int previousLimit = m_web.MaxInFlight();
    m_web.SetMaxInFlight(m_maxInFlight);
    const auto restore = qScopeGuard([&] {
        // Nothing asked ahead outlives the import.
        m_web.StopAhead();
        m_web.SetMaxInFlight(previousLimit);
    });
    for (qsizetype i = 0; i < outcome.kept.size(); ++i) {
        AskTitlesAhead(outcome.kept, i, api);
        const QString &address = outcome.kept.at(i);
        // Only the marker of start-up parameter 54 counts here.
        m_state.RegionalPageFlag =
            FindMarker(address, m_state.Parameter(Startup::RegionalMarker)) >= 0 ? QStringLiteral("1") : QStringLiteral("0");
        const QString number = ItemNumberFromAddress(address);
        const QString entry = ItemList::MakeEntry(number, TitleOf(address, number, api));
        list.Append(entry);
        outcome.added << entry;
        if (m_observer) {
            m_observer->EntryAdded(entry);
            m_observer->ItemCountReported(list.Count());
        }
    }
}

ImportOutcome ImportAction::Run(ItemList &list)
{
    ImportOutcome outcome;
    const QString path = ChosenFile(m_prompts.OpenFileName(kAddressFileFilter, m_state.AppFolder()));
    if (path.isEmpty())
        return outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return outcome;
    const QByteArray bytes = file.readAll();
    file.close();
    const QStringList fields = ReadAddressFields(DecodeAddressFile(bytes));
    if (std::none_of(fields.cbegin(), fields.cend(), IsUsableAddress)) {
        // An empty, binary or foreign file: nothing to import, and nothing
        // is held or changed for it.
        m_prompts.Message(kNoUsableAddresses);
        return outcome;
    }

    outcome.ran = true;
    outcome.path = path;
    if (m_observer)
        m_observer->ControlsHeld(LongAction::Import);
    RefreshCollectCredentials(m_state, m_web, m_observer, m_clock());

    SortFields(fields, list, outcome);
    if (!outcome.overflowPath.isEmpty())
        WriteAddressFile(outcome.overflowPath, outcome.overflow);

    const bool api = AddAction::ApiInUse(m_state.Parameter(Startup::ApiRoute));
    if (api)
        m_state.Pairs.DrawActive();
    AddEntries(list, outcome, api);

    outcome.outputPath = DefaultCsvPath(m_state.AppFolder(), m_clock());
    outcome.summary = ImportSummaryText(outcome.added.size(), outcome.duplicates, outcome.unusable);
    if (m_observer) {
        m_observer->UploadFileProposed(outcome.outputPath);
        m_observer->StatusReported(outcome.summary);
        m_observer->ControlsReleased(LongAction::Import);
    }
    return outcome;
}

void ImportAction::SortFields(const QStringList &fields, const ItemList &list, ImportOutcome &outcome)
{
    QSet<QString> listed;
    for (qsizetype i = 0; i < list.Count(); ++i)
        listed.insert(ItemKey(EntryItemNumber(list.At(i))));
    for (const QString &field : fields) {
        if (!IsUsableAddress(field)) {
            outcome.unusable += IsBlank(field) ? 0 : 1;
            continue;
        }
        // A second address of one item would be a second, identical listing.
        const QString key = ItemKey(ItemNumberFromAddress(field));
        if (listed.contains(key)) {
            ++outcome.duplicates;
            continue;
        }
        listed.insert(key);
        if (outcome.kept.size() < kImportLimit) {
            outcome.kept << field;
            continue;
        }
        if (outcome.overflow.isEmpty()) {
            m_prompts.Message(kOverflowMessage);
            outcome.overflowPath = ImportOverflowPath(m_state, m_clock());
        }
        outcome.overflow << field;
    }
}

} // namespace velmora
