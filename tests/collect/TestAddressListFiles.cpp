/*
 * Tests the address list side of the program: reading and decoding address files, deciding which
 * fields are usable addresses, writing exported lists, and ImportAction, which adds one entry per
 * usable address in a chosen .txt file. The free functions are tested alone; the fixture, like the
 * add tests, shares one marketsim across the suite and builds a fresh ProgramState per test that
 * ran the start-up sequence, with a table-driven browser bridge and a recording observer. Import()
 * sets the open-dialog name in the fake prompts and runs a new ImportAction with a fixed clock.
 * Checks cover written bytes, skipped and unusable counts, overflow spill files, which hosts the
 * sim saw, and lookups asked ahead while an import runs.
 */
#include "collect/AddressListFiles.h"

#include "FakePrompts.h"
#include "MarketSimSuite.h"
#include "LongActionName.h"
#include "app/StartupSequence.h"
#include "collect/ItemList.h"
#include "core/Gbk.h"
#include "sources/ActionObserver.h"
#include "sources/ApiClient.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

// Items the marketsim serves; expected entries are built from these numbers and titles.
const QString kDressId = QStringLiteral("613194640673");
const QString kDressTitle = QStringLiteral("芊语2026春装新款法式碎花连衣裙女收腰显瘦中长款茶歇裙");
const QString kShoeId = QStringLiteral("502683170511"); // sold in a mall shop
const QString kShoeTitle = QStringLiteral("步履男子跑步鞋2026新款轻便减震透气网面运动鞋");
// The 45-tab title the API route keeps for an item the platform does not know.
const QString kTabs = QString(45, QLatin1Char('\t'));

// Answers the browser routes from prepared tables and records the calls.
class TableBridge : public BrowserBridge
{
public:
    // Answers come from per-address tables; QHash::value gives an empty string for an address a
    // test left out, so such an address gets an empty answer.
    QString ResolveFinalAddress(const QString &address) override
    {
        resolved << address;
        return finalAddress.value(address);
    }
    QString LoginHandOff(const QString &address) override
    {
        handOffs << address;
        return handOffPage.value(address);
    }
    // Never records and always reports 0.
    int OpenInUserBrowser(const QString &) override { return 0; }

    QHash<QString, QString> finalAddress;
    QHash<QString, QString> handOffPage;
    QStringList resolved;
    QStringList handOffs;
};

class RecordingObserver : public ActionObserver
{
public:
    void EntryAdded(const QString &entry) override { events << QStringLiteral("entry ") + entry; }
    void ItemCountReported(qsizetype count) override { events << QStringLiteral("count %1").arg(count); }
    void ControlsHeld(LongAction action) override { events << QStringLiteral("hold ") + LongActionName(action); }
    void ControlsReleased(LongAction action) override
    {
        events << QStringLiteral("release ") + LongActionName(action);
    }
    void UploadFileProposed(const QString &path) override { events << QStringLiteral("output ") + path; }
    void StatusReported(const QString &text) override { events << QStringLiteral("progress ") + text; }
    // position is the index of the entry being handled, counting from 0 in the export test.
    void ItemStarted(qsizetype position) override { events << QStringLiteral("item %1").arg(position); }
    void AddressListExportStarted() override { events << QStringLiteral("list export started"); }
    void AddressListExportEnded() override { events << QStringLiteral("list export ended"); }

    QStringList events;
};

// Runs a check each time an entry is added, while the import is between
// two addresses.
class CheckingObserver : public RecordingObserver
{
public:
    // Records first, then runs check, so check sees the state just after this entry was added and
    // before the next address starts.
    void EntryAdded(const QString &entry) override
    {
        RecordingObserver::EntryAdded(entry);
        if (check)
            check();
    }
    std::function<void()> check;
};

// A file that cannot be opened reads as "<missing>", so it never compares equal to an expected
// empty file.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates an existing file; a failed ASSERT here ends only this helper, not the
// calling test.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Item numbers of the entries, in order, for comparing lists without their titles.
QStringList Numbers(const QStringList &entries)
{
    QStringList numbers;
    for (const QString &entry : entries)
        numbers << EntryItemNumber(entry);
    return numbers;
}

} // namespace

TEST(AddressListFields, FieldsEndAtCommasAndLineEnds)
{
    const struct {
        const char *text;
        QStringList fields;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a,b\r\nc", {"a", "b", "c"}},
        // A lone LF or CR ends a line too; an empty line is an empty field.
        {"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
        // Leading spaces go, trailing ones stay.
        {"   a b  ,  c\r\n", {"a b  ", "c"}},
        // Quotes keep commas; what trails the quote is dropped.
        {"\"a,b\",c", {"a,b", "c"}},
        // A quote left open ends at its line's end: an entry never spans lines.
        {"  \"x\r\ny\"tail,z\r\n", {"x", "y\"tail", "z"}},
        {"\"http://a/item.htm?id=1,\r\nhttp://a/item.htm?id=2\r\n", {"http://a/item.htm?id=1,", "http://a/item.htm?id=2"}},
        {"\"open,to the end", {"open,to the end"}},
        {"a,,b,", {"a", "", "b"}},
        {"x\"y\",z", {"x\"y\"", "z"}},
    };
    // Each text is split as a whole; e.g. "a,,b," gives "a", "", "b": an empty field between
    // commas stays, a trailing comma adds none, and a quote not at a field's start stays as text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadAddressFields(QString::fromUtf8(c.text)), c.fields);
    }
}

TEST(AddressListFields, ByteOrderMarksChooseTheEncoding)
{
    const QString text = QStringLiteral("http://店.example/item.htm?id=1\r\n");
    // Each character is split into low and high bytes by hand, after the matching byte order mark.
    QByteArray utf16le("\xFF\xFE");
    QByteArray utf16be("\xFE\xFF");
    for (const QChar c : text) {
        utf16le += char(c.unicode() & 0xFF);
        utf16le += char(c.unicode() >> 8);
        utf16be += char(c.unicode() >> 8);
        utf16be += char(c.unicode() & 0xFF);
    }
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"utf-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf-16le", utf16le},
        {"utf-16be", utf16be},
        {"gbk", TextToGbk(text)},
    };
    // Every encoding decodes to the same text; the GBK bytes carry no mark, so that case shows how
    // a file without one is read.
    for (const auto &c : cases)
        EXPECT_EQ(DecodeAddressFile(c.bytes), text) << c.name;
}

TEST(AddressListFields, UsableAddresses)
{
    const struct {
        const char *field;
        bool usable;
    } cases[] = {
        {"http://item.taobao.com/item.htm?id=12914310606", true},
        {"https://detail.tmall.com/item.htm?spm=1&id=5", true},
        // 21 characters is enough, 20 is not.
        {"http://a.bc/x.htm?id=", true},
        {"http://a/xx.htm?id=1", false},
        {"http://a.b/x.htm?id=", false},
        {"http://world.taobao.com/item/12914310606.htm", false},
        {"HTTP://item.taobao.com/item.htm?id=12914310606", false},
        {" http://item.taobao.com/item.htm?id=12914310606", false},
        {"ftp://item.taobao.com/item.htm?id=12914310606", false},
        {"http://item.taobao.com/item.htm?ID=12914310606", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsUsableAddress(QString::fromUtf8(c.field)), c.usable) << c.field;
    // 2048 characters is the longest address taken.
    const QString start = QStringLiteral("http://a.bc/x.htm?id=1");
    // leftJustified pads with '2' up to the given length, giving addresses of exactly 2048 and
    // 2049 characters.
    EXPECT_TRUE(IsUsableAddress(start.leftJustified(2048, QLatin1Char('2'))));
    EXPECT_FALSE(IsUsableAddress(start.leftJustified(2049, QLatin1Char('2'))));
}

TEST(AddressListFields, ExportAddressesUseHttps)
{
    const struct {
        const char *base;
        const char *number;
        const char *address;
    } cases[] = {
        {"http://127.0.0.2:8080", "5", "https://127.0.0.2:8080/item.htm?id=5"},
        {"https://item.taobao.com/", "12914310606", "https://item.taobao.com/item.htm?id=12914310606"},
        {"item.taobao.com", "", "https://item.taobao.com/item.htm?id="},
    };
    // The scheme is replaced or added as https, a trailing slash is dropped, and an empty number
    // still ends in "?id=".
    for (const auto &c : cases)
        EXPECT_EQ(ExportAddress(QString::fromUtf8(c.base), QString::fromUtf8(c.number)),
                  QString::fromUtf8(c.address));
}

// One marketsim for the suite; every test starts from a fresh program that
// ran its start-up sequence against it.
class AddressListTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    void SetUp() override
    {
        MarketSimSuite::SetUp();
        ASSERT_TRUE(files.isValid());
        // The sim is shared by the suite, so faults added by another test are cleared before this
        // one builds its state.
        sim->ClearFaults();
        context = std::make_unique<ProgramState>(sim->MakeAppFolder(1000, 2000));
        context->Web().bridge = &bridge;
        web = std::make_unique<WebClient>(context->Web());
        FakePrompts startupPrompts;
        RunStartupSequence(*context, *web, startupPrompts, nullptr);
        ASSERT_FALSE(context->Credentials.Candidates.isEmpty());
        sim->ClearLog();
    }

    ImportOutcome Import(const QString &path)
    {
        // The open dialog of the fake prompts answers with path, so the import reads that file.
        prompts.openName = path;
        ImportAction action(*context, *web, prompts, &observer);
        action.SetClock([this] { return now; });
        return action.Run(list);
    }

    QString File(const QString &name) const { return files.filePath(name); }
    QString ItemPage(const QString &number) const
    {
        return context->Roles().MarketItemPage + QStringLiteral("/item.htm?id=") + number;
    }
    void UsePageRoute() { context->StartupParameters[35] = QStringLiteral("0"); }
    void CheckTitlesAskedAhead(bool api);

    // Requests that reached the given host ("127.0.0.2").
    static qsizetype RequestsTo(const QString &host)
    {
        qsizetype n = 0;
        for (const QJsonValue &entry : sim->Log())
            n += entry.toObject().value(QStringLiteral("host")).toString().startsWith(host + QLatin1Char(':'))
                     ? 1
                     : 0;
        return n;
    }

    QTemporaryDir files;
    TableBridge bridge;
    FakePrompts prompts;
    RecordingObserver observer;
    std::unique_ptr<ProgramState> context;
    std::unique_ptr<WebClient> web;
    ItemList list;
    // A fixed moment, so DefaultCsvPath gives the same expected output path on every run.
    QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(14, 5, 7));
};

TEST_F(AddressListTest, ExportWritesOneHttpsAddressPerEntry)
{
    // Half-width and full-width colons inside the title do not change the number read before the
    // first full-width colon.
    list.Append(ItemList::MakeEntry(kDressId, QStringLiteral("连衣裙: a：b")));
    // A hand-written entry whose number field is written without its spaces, as the encoded bytes
    // after "id=" in the expected file below.
    list.Append(QStringLiteral("网址ID: 商品 ：标题"));
    list.Append(ItemList::MakeEntry(QStringLiteral("0"), QString()));
    // An entry with no number still gives an address, ending in an empty "id=".
    list.Append(QStringLiteral("no number here"));
    // Spaces around the chosen name are trimmed, so the file written is list.txt.
    prompts.saveName = QStringLiteral("  ") + File(QStringLiteral("list.txt")) + QStringLiteral(" ");

    const ExportListOutcome outcome = ExportAddressList(list, *context, prompts, &observer);
    ASSERT_TRUE(outcome.ran);
    // The start, each entry in turn, the end: what the window marks the
    // entries by.
    EXPECT_EQ(observer.events, (QStringList{QStringLiteral("list export started"), QStringLiteral("item 0"),
                                            QStringLiteral("item 1"), QStringLiteral("item 2"),
                                            QStringLiteral("item 3"), QStringLiteral("list export ended")}));
    // The market item page with its scheme replaced by https.
    const QString base = QStringLiteral("https://") + context->Roles().MarketItemPage.section(QStringLiteral("://"), 1);
    const QByteArray expected = (base + QStringLiteral("/item.htm?id=613194640673\r\n")).toLatin1()
                              + (base + QStringLiteral("/item.htm?id=")).toLatin1() + "\xC9\xCC\xC6\xB7\r\n"
                              + (base + QStringLiteral("/item.htm?id=0\r\n")).toLatin1()
                              + (base + QStringLiteral("/item.htm?id=\r\n")).toLatin1();
    EXPECT_EQ(ReadBytes(File(QStringLiteral("list.txt"))), expected);
    // The message counts all four entries, including those with an empty or zero number.
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("导出4条网址完成")});
    EXPECT_EQ(list.Count(), 4);
    // Export sends no request to the sim.
    EXPECT_TRUE(sim->Log().isEmpty());
}

TEST_F(AddressListTest, ExportOfAnEmptyListEmptiesTheFile)
{
    const QString path = File(QStringLiteral("old.txt"));
    WriteBytes(path, "http://earlier/item.htm?id=1\r\n");
    prompts.saveName = path;
    EXPECT_TRUE(ExportAddressList(list, *context, prompts).ran);
    // The earlier contents are replaced by nothing; an empty list still writes the file and
    // reports 0.
    EXPECT_EQ(ReadBytes(path), QByteArray());
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("导出0条网址完成")});
}

TEST_F(AddressListTest, DialogNamesWithoutTxtDoNothing)
{
    list.Append(ItemList::MakeEntry(kDressId, QString()));
    const QString csv = File(QStringLiteral("list.csv"));
    // Empty, blank and non-.txt names; export always gets a cancelled dialog here, while import
    // gets each name in turn.
    for (const QString &name : {QString(), QStringLiteral("   "), csv}) {
        SCOPED_TRACE(name.toStdString());
        prompts.saveName = QString(); // a cancelled save dialog
        observer.events.clear();
        EXPECT_FALSE(ExportAddressList(list, *context, prompts, &observer).ran);
        EXPECT_TRUE(observer.events.isEmpty()) << "a cancelled export leaves the selection alone";
        // The .csv is rewritten each pass so the check below shows import never touched it.
        WriteBytes(csv, "keep");
        const ImportOutcome outcome = Import(name);
        EXPECT_FALSE(outcome.ran);
        EXPECT_TRUE(outcome.added.isEmpty());
        EXPECT_EQ(ReadBytes(csv), QByteArray("keep"));
    }
    // A name with "txt" that cannot be read ends the import the same way.
    EXPECT_FALSE(Import(File(QStringLiteral("missing.txt"))).ran);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(observer.events.isEmpty());
    EXPECT_EQ(list.Count(), 1);
    // None of the refused runs created a file in the folder.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.csv")});
}

// "导出网址" to a name without ".txt" writes the file with ".txt" added;
// a file it cannot write is said, not passed over.
TEST_F(AddressListTest, ExportAddsTxtToANameWithoutIt)
{
    list.Append(ItemList::MakeEntry(kDressId, QString()));
    const QByteArray line = ExportAddress(context->Roles().MarketItemPage, kDressId).toLatin1() + "\r\n";
    // Rows: no extension gains ".txt"; "list.csv " loses its trailing space and gains ".txt"; an
    // upper-case ".TXT" and a plain ".txt" are kept as typed.
    const struct {
        QString typed;
        QString written;
    } cases[] = {
        {File(QStringLiteral("mine")), File(QStringLiteral("mine.txt"))},
        {File(QStringLiteral("list.csv")) + QStringLiteral(" "), File(QStringLiteral("list.csv.txt"))},
        {File(QStringLiteral("UPPER.TXT")), File(QStringLiteral("UPPER.TXT"))},
        {File(QStringLiteral("plain.txt")), File(QStringLiteral("plain.txt"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        prompts.saveName = c.typed;
        prompts.messages.clear();
        const ExportListOutcome outcome = ExportAddressList(list, *context, prompts);
        EXPECT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.path, c.written);
        EXPECT_EQ(ReadBytes(c.written), line);
        EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("导出1条网址完成")});
    }
    // A folder that does not exist: the message names the path after ".txt" was added.
    prompts.saveName = File(QStringLiteral("no/such/folder/list"));
    prompts.messages.clear();
    EXPECT_FALSE(ExportAddressList(list, *context, prompts).ran);
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("无法写入文件：") + File(QStringLiteral("no/such/folder/list.txt"))});
}

// An item already in the list or earlier in the file is skipped (leading
// zeros name the same item), and the import ends with one summary line.
TEST_F(AddressListTest, ImportSkipsItemsAlreadyListedAndSaysWhatItDid)
{
    // Trace: the mall shoe repeats the listed shoe, "00" + dress and the second dress repeat the
    // first dress, giving 3 duplicates; "not an address" is the one unusable field and the empty
    // line counts as neither; dress and 511954941143 are kept, for 3 entries.
    list.Append(ItemList::MakeEntry(kShoeId, QStringLiteral("旧标题")));
    const QString mallShoe = context->Roles().MallItemPage + QStringLiteral("/item.htm?id=") + kShoeId;
    const QStringList lines = {ItemPage(kDressId), mallShoe, QStringLiteral("not an address"), QString(),
                               ItemPage(QStringLiteral("00") + kDressId), ItemPage(kDressId),
                               ItemPage(QStringLiteral("511954941143"))};
    // Written as GBK with CRLF line ends and no byte order mark.
    WriteBytes(File(QStringLiteral("twice.txt")), TextToGbk(lines.join(QStringLiteral("\r\n"))));

    const ImportOutcome outcome = Import(File(QStringLiteral("twice.txt")));
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.kept, QStringList({ItemPage(kDressId), ItemPage(QStringLiteral("511954941143"))}));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(outcome.duplicates, 3);
    EXPECT_EQ(outcome.unusable, 1);
    EXPECT_EQ(outcome.summary, QStringLiteral("导入2条网址，跳过重复3条，无法使用1条"));
    ASSERT_FALSE(observer.events.isEmpty());
    // The summary also reaches the window as a progress line.
    EXPECT_TRUE(observer.events.contains(QStringLiteral("progress 导入2条网址，跳过重复3条，无法使用1条")))
        << observer.events.join(QLatin1Char('|')).toStdString();
}

TEST_F(AddressListTest, AFileWithoutUsableAddressesIsRefused)
{
    // An empty file, binary bytes, and a file whose only address-like line is 18 characters, under
    // the 21-character minimum.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty.txt", QByteArray()},
        {"binary.txt", QByteArray("\x00\x01\x89PNG\r\n\x1A\n\xFF", 10)},
        {"short.txt", QByteArray("http://a/item?id=1\r\nnot an address\r\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(File(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        prompts.messages.clear();
        observer.events.clear();
        const ImportOutcome outcome = Import(file.fileName());
        EXPECT_FALSE(outcome.ran);
        EXPECT_EQ(prompts.messages, QStringList{ImportAction::kNoUsableAddresses});
        EXPECT_EQ(list.Count(), 0);
        // Nothing was held, so nothing needs giving back.
        EXPECT_TRUE(observer.events.isEmpty()) << observer.events.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(AddressListTest, ImportKeepsTheFirstThousandAndSpillsTheRest)
{
    // Numbers that are no numbers need no request on the API route: each
    // goes to the (empty) login window instead, which keeps this fast.
    const QString earlier = context->AppFile(QStringLiteral("超出的网址8.txt"));
    // A file already in the app folder under a related name; it must come through the import
    // unchanged.
    WriteBytes(earlier, "earlier\r\n");
    for (int total : {1000, 1005}) {
        SCOPED_TRACE(total);
        QByteArray file;
        QStringList spilled;
        for (int i = 0; i < total; ++i) {
            const QString address = QStringLiteral("http://127.0.0.2:1/item.htm?id=n%1").arg(i);
            // Unusable fields in between count for nothing.
            file += "http://x/?id=1,ftp://127.0.0.2:1/item.htm?id=n\r\n";
            // Address 1002 is quoted with a comma inside, so the comma and what follows stay part
            // of that address and it is spilled whole.
            if (i == 1002)
                file += "  \"" + address.toLatin1() + "&a=1,2\"\r\n";
            else
                file += address.toLatin1() + "\r\n";
            // Only addresses past the first thousand are spilled; for 1005 these are indices 1000
            // to 1004, five in all.
            if (i >= 1000)
                spilled << (i == 1002 ? address + QStringLiteral("&a=1,2") : address);
            // Repeats of the first item are skipped and count for nothing.
            if (i < 3)
                file += "http://127.0.0.2:1/item.htm?id=n0\r\n";
        }
        const QString path = File(QStringLiteral("big%1.txt").arg(total));
        WriteBytes(path, file);
        list.Clear();
        prompts.messages.clear();
        bridge.handOffs.clear();

        const ImportOutcome outcome = Import(path);
        ASSERT_TRUE(outcome.ran);
        // Exactly 1000 are added in file order, whether the file holds 1000 or 1005.
        ASSERT_EQ(outcome.added.size(), 1000);
        EXPECT_EQ(list.Count(), 1000);
        EXPECT_EQ(list.At(0), QStringLiteral("网址ID:n0："));
        EXPECT_EQ(list.At(999), QStringLiteral("网址ID:n999："));
        // Each kept number starts with "n", so every one goes to the login hand-off instead of the
        // gateway.
        EXPECT_EQ(bridge.handOffs.size(), 1000);
        // The three repeats of n0 are the only duplicates; the ftp and short fields are not
        // counted here.
        EXPECT_EQ(outcome.duplicates, 3);
        const QString overflow = context->AppFile(QStringLiteral("超出的网址7.txt"));
        // At exactly 1000 nothing spills: no message, no path, no file.
        if (total == 1000) {
            EXPECT_TRUE(prompts.messages.isEmpty());
            EXPECT_TRUE(outcome.overflowPath.isEmpty());
            EXPECT_FALSE(QFile::exists(overflow));
        } else {
            EXPECT_EQ(prompts.messages, QStringList{ImportAction::kOverflowMessage});
            EXPECT_EQ(outcome.overflowPath, overflow);
            // The spill file holds exactly the five left over, as AddressFileBytes would write
            // them.
            EXPECT_EQ(ReadBytes(overflow), AddressFileBytes(spilled));
            EXPECT_EQ(spilled.size(), 5);
        }
    }
    EXPECT_EQ(ReadBytes(earlier), QByteArray("earlier\r\n"));
    // No item page was fetched from the market item host.
    EXPECT_EQ(RequestsTo(QStringLiteral("127.0.0.2")), 0);
}

TEST_F(AddressListTest, PageRouteFetchesResolvesAndHandsOff)
{
    UsePageRoute();
    // The flag is set by the marker "id=2" alone; the last address handled, gone2, contains it.
    context->StartupParameters[54] = QStringLiteral("id=2");
    // Gone items answer with an empty page.
    sim->AddFault({QStringLiteral("empty"), QStringLiteral("id=[12]$"), {}, 0, 0, 0, {}});
    const QString gone1 = ItemPage(QStringLiteral("1"));
    const QString gone2 = ItemPage(QStringLiteral("2"));
    // gone1's browser visit ends on the dress page; gone2 has no table entry, so its browser
    // answer is empty and it goes on to the hand-off.
    bridge.finalAddress.insert(gone1, ItemPage(kDressId));
    const QString mallShoe = context->Roles().MallItemPage + QStringLiteral("/item.htm?id=") + kShoeId;
    // The hand-off answers gone2 with the mall shoe page, fetched here and decoded from GBK.
    bridge.handOffPage.insert(gone2, GbkToText(HttpGet(mallShoe)));
    const QString regional = context->Roles().RegionalItemPage + QStringLiteral("/item/") + kDressId
                           + QStringLiteral(".htm");
    const QString file = ItemPage(kDressId) + QStringLiteral("\r\n") + regional + QStringLiteral(",") + mallShoe
                       + QStringLiteral("\r\nhttp://a/?id=1\r\n") + gone1 + QStringLiteral("\r\n") + gone2
                       + QStringLiteral("\r\n");
    WriteBytes(File(QStringLiteral("in.txt")), TextToGbk(file));

    const ImportOutcome outcome = Import(File(QStringLiteral("in.txt")));
    const QString sep = QStringLiteral("：");
    const QStringList expected = {
        QStringLiteral("网址ID:") + kDressId + sep + kDressTitle,
        QStringLiteral("网址ID:") + kShoeId + sep + kShoeTitle,
        QStringLiteral("网址ID:1") + sep + kDressTitle,
        QStringLiteral("网址ID:2") + sep + kShoeTitle,
    };
    EXPECT_EQ(outcome.added, expected);
    EXPECT_EQ(list.Entries(), expected);
    // Only the two gone pages went to the browser, and only gone2 needed a hand-off.
    EXPECT_EQ(bridge.resolved, QStringList({gone1, gone2}));
    EXPECT_EQ(bridge.handOffs, QStringList{gone2});
    // The flag follows the last address, by the marker alone.
    EXPECT_EQ(context->RegionalPageFlag, QStringLiteral("1"));
    EXPECT_EQ(RequestsTo(QStringLiteral("127.0.0.8")), 0);
    // The regional address was never fetched, having been refused as unusable.
    EXPECT_EQ(RequestsTo(QStringLiteral("127.0.0.6")), 0);
    EXPECT_TRUE(prompts.messages.isEmpty());

    QStringList events = {QStringLiteral("hold import")};
    // Each entry is followed by its count; the output path, summary and release come once at the
    // end.
    for (int i = 0; i < expected.size(); ++i)
        events << QStringLiteral("entry ") + expected.at(i) << QStringLiteral("count %1").arg(i + 1);
    events << QStringLiteral("output ") + DefaultCsvPath(context->AppFolder(), now)
           << QStringLiteral("progress 导入4条网址，跳过重复0条，无法使用2条") << QStringLiteral("release import");
    EXPECT_EQ(observer.events, events);
    EXPECT_EQ(outcome.outputPath, DefaultCsvPath(context->AppFolder(), now));
}

TEST_F(AddressListTest, ApiRouteAsksTheGatewayOnlyForRealNumbers)
{
    // "abc&x=1" and "0" are not item numbers, so they skip the gateway and go to the hand-off.
    const QString notANumber = ItemPage(QStringLiteral("abc&x=1"));
    const QString zero = ItemPage(QStringLiteral("0"));
    // The hand-off answers the non-number with the dress page.
    bridge.handOffPage.insert(notANumber, GbkToText(HttpGet(ItemPage(kDressId))));
    WriteBytes(File(QStringLiteral("api.txt")),
               TextToGbk(QStringList({ItemPage(kDressId),
                                      context->Roles().MallItemPage + QStringLiteral("/item.htm?id=") + kShoeId,
                                      ItemPage(QStringLiteral("1")), notANumber, zero})
                             .join(QStringLiteral("\r\n"))));
    // Drops the requests made while preparing the hand-off page.
    sim->ClearLog();

    const ImportOutcome outcome = Import(File(QStringLiteral("api.txt")));
    const QString sep = QStringLiteral("：");
    EXPECT_EQ(outcome.added, QStringList({
                                 QStringLiteral("网址ID:") + kDressId + sep + kDressTitle,
                                 QStringLiteral("网址ID:") + kShoeId + sep + kShoeTitle,
                                 // Not on the platform: the empty answer stays.
                                 QStringLiteral("网址ID:1") + sep + kTabs,
                                 QStringLiteral("网址ID:abc") + sep + kDressTitle,
                                 QStringLiteral("网址ID:0") + sep,
                             }));
    // The number "abc" is cut at '&'; "0" gets an empty hand-off page and so an empty title.
    EXPECT_EQ(bridge.handOffs, QStringList({notANumber, zero}));
    EXPECT_TRUE(bridge.resolved.isEmpty());
    // On the API route neither item host sees a request, and the gateway answers at least the
    // three real numbers.
    EXPECT_EQ(RequestsTo(QStringLiteral("127.0.0.2")), 0);
    EXPECT_EQ(RequestsTo(QStringLiteral("127.0.0.3")), 0);
    EXPECT_GE(RequestsTo(QStringLiteral("127.0.0.8")), 3);
    // The first import of the run probed the pairs and put one in force.
    ASSERT_FALSE(context->Credentials.Working.isEmpty());
    bool activeIsWorking = false;
    for (const auto &pair : context->Credentials.Working)
        activeIsWorking |= pair == context->Pairs.Active();
    EXPECT_TRUE(activeIsWorking);
}

TEST_F(AddressListTest, ExportedListImportsToTheSameNumbers)
{
    // kDressId appears twice, so the export writes four lines and the import meets one repeat.
    const QStringList numbers = {kShoeId, kDressId, QStringLiteral("511954941143"), kDressId};
    for (const QString &number : numbers)
        list.Append(ItemList::MakeEntry(number, QStringLiteral("旧标题")));
    const QString path = File(QStringLiteral("round.txt"));
    prompts.saveName = path;
    ASSERT_TRUE(ExportAddressList(list, *context, prompts).ran);

    QByteArray expected;
    for (const QString &number : numbers)
        expected += ExportAddress(context->Roles().MarketItemPage, number).toLatin1() + "\r\n";
    // One line per entry, repeats included.
    EXPECT_EQ(ReadBytes(path), expected);

    // Each item once, with its title afresh; a second import of the same
    // file adds nothing.
    const QStringList once = {kShoeId, kDressId, QStringLiteral("511954941143")};
    // The list is emptied so the import fetches every title anew.
    list.Clear();
    const ImportOutcome first = Import(path);
    EXPECT_EQ(Numbers(first.added), once);
    EXPECT_EQ(first.duplicates, 1);
    EXPECT_EQ(first.added.at(1), QStringLiteral("网址ID:") + kDressId + QStringLiteral("：") + kDressTitle);
    const ImportOutcome again = Import(path);
    EXPECT_TRUE(again.added.isEmpty());
    // A second import finds all four addresses already listed.
    EXPECT_EQ(again.duplicates, 4);
    EXPECT_EQ(again.summary, QStringLiteral("导入0条网址，跳过重复4条，无法使用0条"));
    EXPECT_EQ(Numbers(list.Entries()), once);
    // No old title survives the import.
    EXPECT_FALSE(list.Entries().join(QString()).contains(QStringLiteral("旧标题")));
}

// The search shop's generated items, in file order.
QStringList SearchShopNumbers(int count)
{
    QStringList numbers;
    // Numbers count up by one from the base, one per generated item.
    for (int i = 1; i <= count; ++i)
        numbers << QString::number(890000000000LL + i);
    return numbers;
}

// While one address is worked on, the title lookups of the next ones are
// already asked for, as many as may be in flight; the titles are those of
// one lookup at a time, and each is asked for once.
void AddressListTest::CheckTitlesAskedAhead(bool api)
{
    const QStringList numbers = SearchShopNumbers(9);
    QStringList addresses;
    for (const QString &number : numbers)
        addresses << ItemPage(number);
    const QString path = File(QStringLiteral("ahead.txt"));
    WriteBytes(path, TextToGbk(addresses.join(QStringLiteral("\r\n"))));
    // The waiting lookup is keyed per route: on the API route by number, "title" and the active
    // pair, on the page route by the address itself.
    const auto askedAhead = [&](int index) {
        return web->HasAhead(api ? ApiClient::AheadKey(numbers.at(index), QStringLiteral("title"),
                                                       context->Pairs.Active())
                                 : addresses.at(index));
    };
    QList<QList<bool>> seen; // per entry added: which of the addresses wait ahead
    CheckingObserver watching;
    // Runs on every added entry and records which lookups are waiting at that moment.
    watching.check = [&] {
        QList<bool> waiting;
        for (int j = 0; j < numbers.size(); ++j)
            waiting << askedAhead(j);
        seen << waiting;
    };
    prompts.openName = path;
    sim->ClearLog();
    ImportAction ahead(*context, *web, prompts, &watching);
    // At most four lookups in flight at once.
    ahead.SetMaxInFlight(4);
    const ImportOutcome outcome = ahead.Run(list);
    const QJsonArray requests = sim->Log();

    // After the first entry: the lookups of addresses 2 to 4 wait ahead,
    // the fifth is past the limit; after the sixth: the seventh to ninth.
    ASSERT_EQ(seen.size(), numbers.size());
    EXPECT_EQ(seen.first(), QList<bool>({false, true, true, true, false, false, false, false, false}));
    EXPECT_EQ(seen.at(5), QList<bool>({false, false, false, false, false, false, true, true, true}));
    // Each number appears in exactly one logged query, so no lookup asked ahead was asked again
    // when its turn came.
    for (const QString &number : numbers) {
        qsizetype asked = 0;
        for (const QJsonValue &entry : requests)
            asked += entry.toObject().value(QStringLiteral("query")).toString().contains(number) ? 1 : 0;
        EXPECT_EQ(asked, 1) << qPrintable(number);
    }
    // Nothing asked ahead outlives the import.
    for (int j = 0; j < numbers.size(); ++j)
        EXPECT_FALSE(askedAhead(j)) << j;

    // A run with one lookup at a time, into an empty list, must give the same entries, so asking
    // ahead changes nothing in the result.
    ItemList single;
    ImportAction oneAtATime(*context, *web, prompts);
    oneAtATime.SetMaxInFlight(1);
    EXPECT_EQ(oneAtATime.Run(single).added, outcome.added);
    ASSERT_EQ(Numbers(outcome.added), numbers);
    // The sim's generated titles carry the item's position, checked for each entry.
    for (int i = 0; i < numbers.size(); ++i)
        EXPECT_TRUE(outcome.added.at(i).contains(QStringLiteral("搜索店宝贝第%1号").arg(i + 1))) << i;
}

TEST_F(AddressListTest, PageRouteAsksTheComingItemPagesAhead)
{
    // Parameter 35 set to "0", so lookups ahead are item page fetches keyed by address.
    UsePageRoute();
    CheckTitlesAskedAhead(false);
}

TEST_F(AddressListTest, ApiRouteAsksTheComingTitlesAhead)
{
    // Default route after start-up, so lookups ahead are gateway title requests keyed by number
    // and active pair.
    CheckTitlesAskedAhead(true);
}
