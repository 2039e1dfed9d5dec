/*
 * Checks the item-picture export helpers against fixed tables and a simulated marketplace. The
 * table tests feed picture-code lists, cut lists, file names and description markup straight into
 * the pure functions. Expected digests come from QCryptographicHash, so no expected value passes
 * through the code under test. The fixture tests start one simulator per suite and clear its
 * faults and request log before each test. They drive an ItemPictureDownloader through a WebClient
 * whose bridge is a MapBridge, so address resolution is scripted and recorded. Each test checks
 * the rewritten text or returned types, the progress numbers reported before downloads, and the
 * exact files and requests left behind.
 */
#include "export/ItemPictures.h"

#include "MarketSimSuite.h"
#include "picture/WatermarkStamp.h"
#include "sources/ProgramState.h"
#include "web/BrowserBridge.h"
#include "web/WebClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// MD5 of the UTF-8 bytes, computed here without the code under test (the
// addresses used hold no "+").
QString Md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
QString Md5Upper(const QString &text)
{
    return Md5(text).toUpper();
}

// Builds literals from UTF-8, so the Chinese titles and the non-ASCII extension in the tables
// arrive as the intended characters.
QString L(const char *text)
{
    return QString::fromUtf8(text);
}

// Sorts a copy, so expected key lists can be written in any order and still compare equal to QMap
// keys, which come out sorted.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// real download instead of failing the test outright.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the five markers that DescriptionPictureList and the downloader scan with: the end of a
// tag, the start and end of a src address, and the start and end of a background reference. Every
// test that reads descriptions calls this first.
void SetMarkers(ProgramState &state)
{
    state.SetParameter(Startup::PictureTagEnd, L(">"));
    state.SetParameter(Startup::PictureAddressStart, L("src=\""));
    state.SetParameter(Startup::PictureAddressEnd, L("\""));
    state.SetParameter(Startup::PictureReferenceStart, L("background=\""));
    state.SetParameter(Startup::PictureReferenceEnd, L("\""));
}

// Mode per layout: V4 gives 1, V5 gives 5 and Auction gives 0. The code-list table below shows
// what each mode writes.
TEST(PictureCodes, ModeOfEachLayout)
{
    EXPECT_EQ(PictureCodeMode(UploadLayout::V4), 1);
    EXPECT_EQ(PictureCodeMode(UploadLayout::V5), 5);
    EXPECT_EQ(PictureCodeMode(UploadLayout::Auction), 0);
}

TEST(PictureCodes, CodeListTable)
{
    const QString u1 = L("http://img.example/a1.jpg");
    const QString u2 = L("http://img.example/a2.png");
    const QString mainXml = L("<item_imgs><item_img><position>0</position><url>") + u1
        + L("</url></item_img><item_img><url>") + u2 + L("</url><position>1</position></item_img></item_imgs>");
    const QString propXml = L("<prop_imgs><prop_img><properties>1627207:28320</properties><url>") + u1
        + L("</url><position>0</position></prop_img></prop_imgs>");
    // Entries take the form digest:kind:position:properties|address;. For example, mode 5 writes a
    // main picture at position 0 as h1:1:0:|u1;.
    const QString h1 = Md5(u1);
    const QString h2 = Md5(u2);
    const QString hEmpty = Md5(QString());
    // Mode 5 marks main pictures 1 and property pictures 2. Mode 1 marks them 0 and 1. Mode 0
    // writes only the address. An unknown mode such as 7 gives the same output as mode 1. The
    // position is read wherever it sits inside the block, so u2's position 1 after its url still
    // counts.
    const struct {
        QString text;
        const char *closing;
        int mode;
        QString expected;
    } cases[] = {
        {mainXml, "</item_img>", 5, h1 + L(":1:0:|") + u1 + L(";") + h2 + L(":1:1:|") + u2 + L(";")},
        {mainXml, "</item_img>", 1, h1 + L(":0:0:|") + u1 + L(";") + h2 + L(":0:1:|") + u2 + L(";")},
        {mainXml, "</item_img>", 0, u1 + L(";") + u2 + L(";")},
        {mainXml, "</item_img>", 7, h1 + L(":0:0:|") + u1 + L(";") + h2 + L(":0:1:|") + u2 + L(";")},
        {propXml, "</prop_img>", 5, h1 + L(":2:0:1627207:28320|") + u1 + L(";")},
        {propXml, "</prop_img>", 1, h1 + L(":1:0:1627207:28320|") + u1 + L(";")},
        {propXml, "</prop_img>", 0, u1 + L(";")},
        // Not the tag of this list: nothing.
        {propXml, "</item_img>", 5, QString()},
        {QString(), "</item_img>", 5, QString()},
        {mainXml, "", 5, QString()},
        // A missing or reversed tag gives an empty part, the entry stays.
        {L("<item_img><position>3</position><url>x.jpg</item_img>"), "</item_img>", 5, hEmpty + L(":1:3:|;")},
        {L("<item_img></position>3<position><url>x.jpg</url></item_img>"), "</item_img>", 1,
         Md5(L("x.jpg")) + L(":0::|x.jpg;")},
        {L("<item_img></url>x.jpg<url></item_img>"), "</item_img>", 0, L(";")},
        // Text after the last closing tag is not a block.
        {mainXml + L("<item_img><url>tail.jpg</url>"), "</item_img>", 0, u1 + L(";") + u2 + L(";")},
    };
    // The streamed text and mode identify which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(PictureCodeList(c.text, L(c.closing), c.mode), c.expected) << c.text.toStdString() << " " << c.mode;
}

// Cuts a code list into a column and a list of pieces. The column keeps each entry's text up to
// and including its first "|", followed by ";". The pieces hold what follows, and a trailing ";"
// leaves one last empty piece.
TEST(PictureCodes, CutTable)
{
    const struct {
        const char *list;
        const char *column;
        QStringList pieces;
    } cases[] = {
        {"c1:1:0:|http://a/1.jpg;c2:2:0:1:2|http://a/2.jpg;", "c1:1:0:|;c2:2:0:1:2|;",
         {L("http://a/1.jpg"), L("http://a/2.jpg"), QString()}},
        {"http://a/1.jpg;http://a/2.jpg;", "", {L("http://a/1.jpg"), L("http://a/2.jpg"), QString()}},
        // Only the first "|" cuts; a piece without one stays as it is.
        {"c|a|b;plain", "c|;", {L("a|b"), L("plain")}},
        {"|x;;", "|;", {L("x"), QString(), QString()}},
        {"", "", {}},
    };
    // A plain list without codes gives an empty column. An entry with no "|" adds nothing to the
    // column and passes whole into the pieces, as "plain" does.
    for (const auto &c : cases) {
        const CutPictureList cut = CutPictures(L(c.list));
        EXPECT_EQ(cut.column, L(c.column)) << c.list;
        EXPECT_EQ(cut.pieces, c.pieces) << c.list;
    }
}

// WithExtension gives the uppercase digest of the base name plus the extension as written.
// WithoutExtension drops the extension, and Base returns the undigested base name. A dot only in a
// folder, as in "p.d/shirt", is no extension.
TEST(PictureNames, FileNameTable)
{
    // Backslash acts as a separator only when the address has no "/". A drive prefix such as "C:"
    // is stripped too. Blank or empty input gives an empty name, not a digest.
    const struct {
        const char *address;
        PictureNameForm form;
        QString expected;
    } cases[] = {
        {"http://h/p/shirt.jpg", PictureNameForm::WithExtension, Md5Upper(L("shirt")) + L(".jpg")},
        {"http://h/p/shirt.jpg", PictureNameForm::WithoutExtension, Md5Upper(L("shirt"))},
        {"http://h/p/shirt.jpg", PictureNameForm::Base, L("shirt")},
        {"http://h/p.d/shirt", PictureNameForm::WithExtension, Md5Upper(L("shirt"))},
        {"http://h/p.d/shirt", PictureNameForm::Base, L("shirt")},
        {"http://h/a.b.PNG", PictureNameForm::WithExtension, Md5Upper(L("a.b")) + L(".PNG")},
        {"C:\\out\\goods.csv", PictureNameForm::Base, L("goods")},
        {"C:\\out\\goods.csv", PictureNameForm::WithExtension, Md5Upper(L("goods")) + L(".csv")},
        {"C:goods.csv", PictureNameForm::Base, L("goods")},
        {"goods.csv", PictureNameForm::Base, L("goods")},
        {"C:\\o.d\\goods", PictureNameForm::WithoutExtension, Md5Upper(L("goods"))},
        // With a "/" present, "\" is not a separator.
        {"http://h/a\\b.jpg", PictureNameForm::WithExtension, Md5Upper(L("a\\b")) + L(".jpg")},
        // The query belongs to the extension: no longer a plain one, dropped.
        {"http://h/a.jpg?x=1", PictureNameForm::WithExtension, Md5Upper(L("a"))},
        {"http://h/a.jpg?x=1", PictureNameForm::WithoutExtension, Md5Upper(L("a"))},
        {"http://h/a.jpg?v=/dup.gif", PictureNameForm::WithExtension, Md5Upper(L("dup")) + L(".gif")},
        // Hostile addresses: the name is a digest, the extension letters and digits.
        {"http://h/a.jp/../../x", PictureNameForm::WithExtension, Md5Upper(L("x"))},
        {"x.j\\..\\..\\p", PictureNameForm::WithExtension, Md5Upper(L("p"))},
        {"http://h/p.j\\..\\x", PictureNameForm::WithExtension, Md5Upper(L("p.j\\."))},
        {"http://h/p.j:x", PictureNameForm::WithExtension, Md5Upper(L("p"))},
        {"http://h/..", PictureNameForm::WithExtension, Md5Upper(L("."))},
        {"http://h/p.", PictureNameForm::WithExtension, Md5Upper(L("p"))},
        {"http://h/p.图", PictureNameForm::WithExtension, Md5Upper(L("p"))},
        {"http://h/", PictureNameForm::WithExtension, Md5Upper(QString())},
        {"", PictureNameForm::WithExtension, QString()},
        {"   ", PictureNameForm::Base, QString()},
    };
    // The form is streamed as an integer because PictureNameForm has no stream operator here.
    for (const auto &c : cases)
        EXPECT_EQ(PictureFileName(L(c.address), c.form), c.expected) << c.address << " " << int(c.form);
}

// Addresses come first from src in tag order, then from background references cut at "?".
// Duplicates are dropped, as is any address already contained in a listed one. With onlyHost set,
// only addresses containing the host marker are kept.
TEST(DescriptionPictures, ListTable)
{
    // A state built from an empty folder is enough here, since only the markers set below are
    // read.
    ProgramState state{QString()};
    SetMarkers(state);
    const struct {
        const char *description;
        const char *hostMarker;
        bool onlyHost;
        const char *expected;
    } cases[] = {
        {"<p><img src=\"http://m.img/a.jpg\"><img alt=\"x\" src=\"http://o.img/b.png\" /></p>", "m.img", false,
         "http://m.img/a.jpg\thttp://o.img/b.png"},
        {"<p><img src=\"http://m.img/a.jpg\"><img alt=\"x\" src=\"http://o.img/b.png\" /></p>", "m.img", true,
         "http://m.img/a.jpg"},
        // Tags first, then references, which are cut before "?".
        {"<td background=\"http://m.img/bg.jpg?v=2\"><img src=\"http://m.img/a.jpg\">", "m.img", false,
         "http://m.img/a.jpg\thttp://m.img/bg.jpg"},
        // Each once, also when it is only part of what the list holds.
        {"<img src=\"http://m.img/a.jpg\"><img src=\"http://m.img/a.jpg\"><td background=\"http://m.img/a.jpg?x\">"
         "<img src=\"m.img/a.jpg\">",
         "m.img", false, "http://m.img/a.jpg"},
        // The address must end inside the tag; a tag without its end takes nothing.
        {"<img src=\"http://m.img/a.jpg>x\"<img src=\"http://m.img/c.jpg\">", "m.img", false, "http://m.img/c.jpg"},
        {"<img src=\"http://m.img/a.jpg\"", "m.img", false, ""},
        {"<img alt=\"1\">src=\"http://m.img/a.jpg\">", "m.img", false, ""},
        {"<IMG src=\"http://m.img/a.jpg\">", "m.img", false, ""},
        {"<img src=\"\"><td background=\"\">", "m.img", false, ""},
        {"<td background=\"http://m.img/a.jpg", "m.img", false, ""},
        {"<img src=\"http://m.img/a.jpg\">", "", false, ""},
        {"<img src=\"http://m.img/a.jpg\">", "  ", false, ""},
        {"   ", "m.img", false, ""},
    };
    // An empty or blank host marker yields nothing even when onlyHost is false, as the last rows
    // show.
    for (const auto &c : cases)
        EXPECT_EQ(DescriptionPictureList(L(c.description), L(c.hostMarker), c.onlyHost, state), L(c.expected))
            << c.description;
}

// Blanking one marker at a time must disable only the scan that uses it, not the other one.
TEST(DescriptionPictures, EmptyMarkersTakeNothing)
{
    ProgramState state{QString()};
    SetMarkers(state);
    const QString description = L("<img src=\"http://m.img/a.jpg\"><td background=\"http://m.img/b.jpg\">");
    // Clearing any slot below 32 leaves only the background picture b, and clearing 32 or 33
    // leaves only the img picture a. The slot is restored after each round so the next round
    // starts with all five markers set.
    for (int slot : {29, 30, 31, 32, 33}) {
        const QString kept = state.StartupParameters[slot];
        state.StartupParameters[slot].clear();
        const QString expected = slot < 32 ? L("http://m.img/b.jpg") : L("http://m.img/a.jpg");
        EXPECT_EQ(DescriptionPictureList(description, L("m.img"), false, state), expected) << slot;
        state.StartupParameters[slot] = kept;
    }
}

// Only one tag here is closed. The scan must still return that one picture and take nothing from
// the 40000 open starts after it.
TEST(DescriptionPictures, ManyUnclosedTagsGiveOnlyTheClosedOne)
{
    ProgramState state{QString()};
    SetMarkers(state);
    // Thousands of unclosed tags, then thousands of unclosed references
    // (bench_page_fields times the list at two sizes).
    QString description = L("<img src=\"http://m.img/first.jpg\">");
    // The first 20000 pieces open a src with no closing quote or tag end. The next 20000 open a
    // background with no closing quote.
    description += QString(L("<img src=\"x")).repeated(20000) + QString(L("background=\"y")).repeated(20000);
    EXPECT_EQ(DescriptionPictureList(description, L("m.img"), true, state), L("http://m.img/first.jpg"));
}

// Past the bound the list stops growing; the pictures named after it are
// kept by address, each once and none that the list already holds.
TEST(DescriptionPictures, PastTheBoundStayRemote)
{
    // The description names a, b, a, c, b, then d behind a "?v=1" suffix: four distinct pictures,
    // in that order.
    ProgramState state{QString()};
    SetMarkers(state);
    const QString description = L("<img src=\"http://m.img/a.jpg\"><img src=\"http://m.img/b.jpg\">"
                                  "<img src=\"http://m.img/a.jpg\"><img src=\"http://m.img/c.jpg\">"
                                  "<img src=\"http://m.img/b.jpg\"><td background=\"http://m.img/d.jpg?v=1\">");
    // The bound counts distinct listed pictures. With bound 2 the list holds a and b, and c plus
    // the suffix-stripped d go to remote. Repeats of a and b stay out of remote because the list
    // already holds them. Bound 0 sends all four to remote.
    const struct {
        int bound;
        const char *listed;
        QSet<QString> remote;
    } cases[] = {
        {2, "http://m.img/a.jpg\thttp://m.img/b.jpg", {L("http://m.img/c.jpg"), L("http://m.img/d.jpg")}},
        {1, "http://m.img/a.jpg", {L("http://m.img/b.jpg"), L("http://m.img/c.jpg"), L("http://m.img/d.jpg")}},
        {0, "", {L("http://m.img/a.jpg"), L("http://m.img/b.jpg"), L("http://m.img/c.jpg"), L("http://m.img/d.jpg")}},
        {4, "http://m.img/a.jpg\thttp://m.img/b.jpg\thttp://m.img/c.jpg\thttp://m.img/d.jpg", {}},
    };
    for (const auto &c : cases) {
        const DescriptionPictures got = BoundedDescriptionPictureList(description, L("m.img"), false, state, c.bound);
        EXPECT_EQ(got.listed, L(c.listed)) << c.bound;
        EXPECT_EQ(got.remote, c.remote) << c.bound;
    }
    // A bound above the four distinct pictures makes the listed part equal to the unbounded list.
    EXPECT_EQ(BoundedDescriptionPictureList(description, L("m.img"), false, state, 9).listed,
              DescriptionPictureList(description, L("m.img"), false, state));
}

// 100000 distinct addresses p0 to p99999 with a bound of 200.
TEST(DescriptionPictures, HundredThousandPicturesPastTheBound)
{
    ProgramState state{QString()};
    SetMarkers(state);
    QString description;
    for (int i = 0; i < 100000; ++i)
        description += L("<img src=\"http://m.img/p%1.jpg\">").arg(i);
    // p0 to p199 are listed, 199 tabs between 200 entries, and the other 99800 go to remote. So
    // p199, the 200th, must not be remote while p99999 must be.
    const DescriptionPictures got = BoundedDescriptionPictureList(description, L("m.img"), false, state, 200);
    EXPECT_EQ(got.listed.count(QLatin1Char('\t')), 199);
    EXPECT_EQ(got.remote.size(), 100000 - 200);
    EXPECT_TRUE(got.remote.contains(L("http://m.img/p99999.jpg")));
    EXPECT_FALSE(got.remote.contains(L("http://m.img/p199.jpg")));
}

// A tag names a remote picture only when its src or background address, with any "?" suffix cut,
// exactly equals a set member. Unclosed tags, longer addresses and href attributes do not count.
TEST(DescriptionPictures, TagNamesRemotePicture)
{
    ProgramState state{QString()};
    SetMarkers(state);
    const QSet<QString> remote{L("http://m.img/c.jpg"), L("http://m.img/d.jpg")};
    const struct {
        const char *tag;
        bool names;
    } cases[] = {
        {"<img src=\"http://m.img/c.jpg\">", true},
        {"<img alt=\"x\" src=\"http://m.img/d.jpg\" />", true},
        {"<td background=\"http://m.img/d.jpg?v=1\">", true},
        {"<img src=\"http://m.img/a.jpg\">", false},
        {"<img src=\"http://m.img/c.jpg.x\">", false},
        {"<img src=\"http://m.img/c.jpg", false},
        {"<a href=\"http://m.img/c.jpg\">", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TagNamesRemotePicture(L(c.tag), remote, state), c.names) << c.tag;
    // With an empty remote set no tag can match.
    EXPECT_FALSE(TagNamesRemotePicture(L("<img src=\"http://m.img/c.jpg\">"), {}, state));
}

// Resolves as a prepared map says and records what it was asked.
class MapBridge : public NoBrowserBridge
{
public:
    // Records every address asked about, in call order, then answers from the map. QHash::value
    // gives an empty string for any address not prepared.
    QString ResolveFinalAddress(const QString &address) override
    {
        resolved << address;
        return answers.value(address);
    }
    QStringList resolved;
    QHash<QString, QString> answers;
};

// Shared fixture: one simulator for the suite, a fresh ProgramState, WebClient and temporary
// output folder for every test.
class ItemPicturesTest : public MarketSimSuite
{
protected:
    static void SetUpTestSuite() { StartSuiteSimOnPublishedRules(); }

    // Faults and the request log are cleared before the state is built. This keeps Requests() and
    // latency rules limited to what this test adds.
    void SetUp() override
    {
        MarketSimSuite::SetUp();
        ASSERT_TRUE(out.isValid());
        sim->ClearFaults();
        sim->ClearLog();
        state = std::make_unique<ProgramState>(sim->MakeAppFolder(300, 600));
        SetMarkers(*state);
        // The bridge is set in the web settings before the WebClient is made from them.
        state->Web().bridge = &bridge;
        web = std::make_unique<WebClient>(state->Web());
        // The picture folder is a path only. Tests check whether the downloader itself creates it.
        pictureFolder = out.filePath(L("goods"));
    }

    // Picture addresses are served by the simulator host with the given number. Host 5 is the one
    // whose name is the host marker.
    QString Img(int host, const QString &name) const { return sim->Host(host) + L("/img/") + name; }
    QString HostMarker() const { return QUrl(sim->Host(5)).host(); } // "127.0.0.5"
    // Address that failed host-5 description pictures are rewritten to, as the failure tests
    // expect.
    QString Placeholder() const { return sim->Host(5) + L("/tps/i3/T1FHuIXcNkXXXXXXXX-16-16.png"); }

    // Paths of the requests the simulator logged since SetUp, in arrival order.
    static QStringList Requests()
    {
        QStringList list;
        for (const QJsonValue &entry : sim->Log())
            list << entry.toObject().value(QStringLiteral("path")).toString();
        return list;
    }

    // Lists the description's pictures with the host marker and onlyHost false, then downloads and
    // rewrites them. The numbering starts at 4 of a total of 9, and "goods" is the folder name
    // placed into V5 file addresses.
    QString Description(ItemPictureDownloader &downloader, const QString &description, UploadLayout layout,
                        const QString &title = L("纯棉T恤"), QList<int> *numbers = nullptr,
                        const QString &outputFolder = L("C:\\up"))
    {
        const QString list = DescriptionPictureList(description, HostMarker(), false, *state);
        PictureProgress progress;
        // When a list is passed, each announced picture appends both its number and the total, so
        // one picture leaves the pair 4, 9.
        progress.before = [numbers](int number, int total) {
            if (numbers)
                *numbers << number << total;
        };
        return downloader.DownloadDescriptionPictures(description, list, pictureFolder, L("goods"), outputFolder,
                                                      title, L("123"), HostMarker(), layout, 4, 9, progress);
    }

    QTemporaryDir out;
    MapBridge bridge;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<WebClient> web;
    QString pictureFolder;
};

// Three main pictures and two property pictures under V5 give five coded entries and, after the
// cut, five addresses plus the trailing empty piece.
TEST_F(ItemPicturesTest, FiveApiPicturesOf5xGiveFiveCodesAndFiles)
{
    const QStringList mainPictures = {Img(5, L("t1_1.jpg")), Img(5, L("t1_2.png")), Img(5, L("t1_3.gif"))};
    QString mainXml;
    for (int i = 0; i < mainPictures.size(); ++i)
        mainXml += L("<item_img><id>%1</id><position>%2</position><url>%3</url></item_img>")
                       .arg(i + 7)
                       .arg(i)
                       .arg(mainPictures.at(i));
    const QString c1 = Img(5, L("t1_c1.jpg"));
    const QString c2 = Img(5, L("t1_c2.jpg"));
    const QString propXml = L("<prop_img><properties>1627207:28320</properties><url>") + c1
        + L("</url></prop_img><prop_img><properties>1627207:28341</properties><url>") + c2 + L("</url></prop_img>");
    // Property blocks without a position tag give an empty position, which shows up as ":2:0:" in
    // V5 output.
    const QString list = PictureCodeList(L("<item_imgs>") + mainXml + L("</item_imgs>"), L("</item_img>"), 5)
        + PictureCodeList(propXml, L("</prop_img>"), 5);
    const CutPictureList cut = CutPictures(list);
    EXPECT_EQ(cut.column, Md5(mainPictures[0]) + L(":1:0:|;") + Md5(mainPictures[1]) + L(":1:1:|;")
                              + Md5(mainPictures[2]) + L(":1:2:|;") + Md5(c1) + L(":2:0:1627207:28320|;") + Md5(c2)
                              + L(":2:0:1627207:28341|;"));
    const QStringList all = mainPictures + QStringList{c1, c2};
    ASSERT_EQ(cut.pieces, all + QStringList{QString()});

    // The third argument is the number of downloads allowed in flight. The last test checks that
    // it does not change the results.
    ItemPictureDownloader downloader(*web, *state, 6);
    QList<int> numbers;
    PictureProgress progress;
    progress.before = [&](int number, int total) { numbers << number << total; };
    // Numbering starts at 1 of 6. Only the five non-empty pieces are announced, so the pairs run
    // from 1, 6 to 5, 6, and the empty sixth piece returns None.
    const QList<PictureType> answers =
        downloader.DownloadListPictures(cut.pieces, pictureFolder, UploadLayout::V5, 1, 6, progress);
    EXPECT_EQ(answers, (QList<PictureType>{PictureType::AsReceived, PictureType::AsReceived, PictureType::AsReceived,
                                           PictureType::AsReceived, PictureType::AsReceived, PictureType::None}));
    EXPECT_EQ(numbers, (QList<int>{1, 6, 2, 6, 3, 6, 4, 6, 5, 6}));
    QMap<QString, QByteArray> expected;
    // In V5 each list picture is stored as lowercase digest plus ".tbi", holding exactly the bytes
    // the host sent.
    for (const QString &address : all)
        expected.insert(Md5(address) + L(".tbi"), HttpGet(address));
    EXPECT_EQ(FilesUnder(pictureFolder), expected);
    // The .tbi extension hides the type, but the PNG signature shows the body was kept
    // unconverted.
    EXPECT_TRUE(ReadAll(pictureFolder + L("/") + Md5(mainPictures[1]) + L(".tbi")).startsWith("\x89PNG"));
}

TEST_F(ItemPicturesTest, ListPicturesSkipBlankPiecesAndKeepTheirNumbers)
{
    ItemPictureDownloader downloader(*web, *state, 6);
    QList<int> numbers;
    PictureProgress progress;
    progress.before = [&](int number, int) { numbers << number; };
    // Piece numbers follow list positions from 3. The blank piece is skipped without an
    // announcement, yet still uses up number 4. The gone_ address is announced as 5 but yields
    // None, and c.png is 6.
    const QStringList pieces = {Img(5, L("a.jpg")), L(" "), Img(5, L("gone_b.jpg")), Img(5, L("c.png")), QString()};
    EXPECT_EQ(downloader.DownloadListPictures(pieces, pictureFolder, UploadLayout::V4, 3, 9, progress),
              (QList<PictureType>{PictureType::AsReceived, PictureType::None, PictureType::None,
                                  PictureType::AsReceived, PictureType::None}));
    // Only the successful downloads leave files behind.
    EXPECT_EQ(numbers, (QList<int>{3, 5, 6}));
    EXPECT_EQ(FilesUnder(pictureFolder).keys(),
              Sorted({Md5(Img(5, L("a.jpg"))) + L(".tbi"), Md5(Img(5, L("c.png"))) + L(".tbi")}));
}

TEST_F(ItemPicturesTest, AuctionMainPicturesGetTheirType)
{
    ItemPictureDownloader downloader(*web, *state, 6);
    const QStringList pieces = {Img(5, L("a.jpg")), Img(5, L("b.png")), QString()};
    // The Auction layout reports the detected type of each picture instead of AsReceived.
    EXPECT_EQ(downloader.DownloadListPictures(pieces, pictureFolder, UploadLayout::Auction, 1, 3, {}),
              (QList<PictureType>{PictureType::Jpg, PictureType::Png, PictureType::None}));
    // Auction list files are named from the lowercase digest in braces, with an uppercase
    // extension matching the detected type.
    EXPECT_EQ(FilesUnder(pictureFolder).keys(),
              Sorted({L("{") + Md5(pieces[0]) + L("}.JPG"), L("{") + Md5(pieces[1]) + L("}.PNG")}));
}

TEST_F(ItemPicturesTest, NoPiecesNoFolder)
{
    ItemPictureDownloader downloader(*web, *state, 6);
    // An empty piece list must not create the picture folder or send any request.
    EXPECT_TRUE(downloader.DownloadListPictures({}, pictureFolder, UploadLayout::V5, 1, 0, {}).isEmpty());
    EXPECT_FALSE(QDir(pictureFolder).exists());
    // An empty picture list returns the description unchanged, again with no folder and no
    // request.
    EXPECT_EQ(downloader.DownloadDescriptionPictures(L("<p>x</p>"), QString(), pictureFolder, L("goods"), L("C:\\up"),
                                                     L("t"), L("1"), HostMarker(), UploadLayout::V5, 1, 0, {}),
              L("<p>x</p>"));
    EXPECT_FALSE(QDir(pictureFolder).exists());
    EXPECT_TRUE(Requests().isEmpty());
}

// The address appears twice as src and once as a background with a query. Only the address part is
// replaced, so "?v=3" stays behind the stored path.
TEST_F(ItemPicturesTest, SamePictureTwiceIsFetchedOnceAndRewrittenTwice)
{
    const QString a = Img(5, L("d1.jpg"));
    const QString description = L("<p><img src=\"") + a + L("\"></p><td background=\"") + a + L("?v=3\"><img src=\"")
        + a + L("\">");
    ItemPictureDownloader downloader(*web, *state, 6);
    QList<int> numbers;
    // One distinct picture means one announcement, the pair 4, 9, and one request.
    const QString rewritten = Description(downloader, description, UploadLayout::V4, L("纯棉T恤"), &numbers);
    // The stored name comes from the "d1" base name, with an uppercase extension, inside a folder
    // named after the title.
    const QString stored = pictureFolder + L("/纯棉T恤/") + Md5Upper(L("d1")) + L(".JPG");
    EXPECT_EQ(rewritten, L("<p><img src=\"") + stored + L("\"></p><td background=\"") + stored + L("?v=3\"><img src=\"")
                             + stored + L("\">"));
    EXPECT_EQ(Requests(), QStringList{L("/img/d1.jpg")});
    EXPECT_EQ(numbers, (QList<int>{4, 9}));
    EXPECT_EQ(ReadAll(stored), HttpGet(a));
}

TEST_F(ItemPicturesTest, RewritingOfEachLayout)
{
    const QString a = Img(5, L("d2.png"));
    const QString description = L("<img src=\"") + a + L("\">");
    const QString name = Md5Upper(L("d2")) + L(".PNG");
    const struct {
        UploadLayout layout;
        QString expected;
        QString file;
    } cases[] = {
        {UploadLayout::V4, pictureFolder + L("/标题/") + name, L("标题/") + name},
        {UploadLayout::V5, L("FILE:///C:\\up/goods/标题/") + name, L("标题/") + name},
        {UploadLayout::Auction, pictureFolder + L("/") + name, name},
    };
    // The folder is emptied and a new downloader made for each layout, so every case shows exactly
    // one file of its own.
    for (const auto &c : cases) {
        QDir(pictureFolder).removeRecursively();
        ItemPictureDownloader downloader(*web, *state, 6);
        EXPECT_EQ(Description(downloader, description, c.layout, L("标题")), L("<img src=\"") + c.expected + L("\">"))
            << int(c.layout);
        EXPECT_EQ(FilesUnder(pictureFolder).keys(), QStringList{c.file}) << int(c.layout);
    }
    // A folder path with its own leading slash makes a file address with
    // three slashes, not four.
    ItemPictureDownloader downloader(*web, *state, 6);
    EXPECT_EQ(Description(downloader, description, UploadLayout::V5, L("标题"), nullptr, L("/home/u/up")),
              L("<img src=\"FILE:///home/u/up/goods/标题/") + name + L("\">"));
}

// The kept picture appears twice and the lost one once. The stamp callback must run exactly once,
// for the one stored file.
TEST_F(ItemPicturesTest, StampsEachStoredDescriptionPictureOnce)
{
    const QString kept = Img(5, L("d7.png"));
    const QString lost = Img(5, L("gone_d8.jpg"));
    const QString description = L("<img src=\"") + kept + L("\"><img src=\"") + lost + L("\"><img src=\"") + kept
        + L("\">");
    // A white 40 by 20 picture watermark with transparency "1". The test expects it to cover the
    // middle of the stamped picture.
    Watermark watermark;
    watermark.settings.mode = WatermarkMode::Picture;
    watermark.settings.transparency = L("1");
    watermark.picture = QImage(40, 20, QImage::Format_RGB32);
    watermark.picture.fill(qRgb(255, 255, 255));

    ItemPictureDownloader downloader(*web, *state, 6);
    QStringList stamped;
    // The callback gets the full path of each stored picture. The test stamps it itself and
    // records the path relative to the picture folder.
    downloader.SetStamp([&](const QString &path) {
        stamped << QDir(pictureFolder).relativeFilePath(path);
        // Stored as downloaded, and stamped only now.
        EXPECT_TRUE(ReadAll(path).startsWith("\x89PNG"));
        EXPECT_EQ(StampPictureFile(path, watermark, QString()), StampOutcome::Stamped);
    });
    Description(downloader, description, UploadLayout::V4, L("标题"));
    const QString name = L("标题/") + Md5Upper(L("d7")) + L(".PNG");
    // The failed gone_d8 download is never stamped.
    EXPECT_EQ(stamped, QStringList{name});
    QImage picture;
    // After stamping, the file under its .PNG name holds JPEG data.
    ASSERT_TRUE(picture.loadFromData(ReadAll(pictureFolder + L("/") + name), "JPEG"));
    const QImage original = QImage::fromData(HttpGet(kept));
    ASSERT_EQ(picture.size(), original.size());
    // The original's middle pixel is darker than gray 200, and the stamped one is brighter than
    // 235, so the watermark covered it.
    const QPoint middle = picture.rect().center();
    ASSERT_LT(qGray(original.pixel(middle)), 200);
    EXPECT_GT(qGray(picture.pixel(middle)), 235);

    // Without a stamp the picture stays as the host sent it.
    QDir(pictureFolder).removeRecursively();
    ItemPictureDownloader plain(*web, *state, 6);
    Description(plain, description, UploadLayout::V4, L("标题"));
    EXPECT_EQ(ReadAll(pictureFolder + L("/") + name), HttpGet(kept));
}

// Three failures of different kinds in V5. The lost host-5 picture becomes the placeholder, and
// the picture on host 6 keeps its own address. The moved picture is fetched from where the bridge
// resolves it, but stored under the name from its original address.
TEST_F(ItemPicturesTest, FailedPicturesAfterThreeAttempts)
{
    const QString lost = Img(5, L("gone_d3.jpg"));        // marketplace picture that stays lost
    const QString foreign = Img(6, L("gone_d4.jpg"));     // elsewhere: keeps its address
    const QString moved = Img(5, L("gone_d5.jpg"));       // found where the browser ends up
    bridge.answers.insert(moved, Img(5, L("d5.jpg")));
    const QString description = L("<img src=\"") + lost + L("\"><img src=\"") + foreign + L("\"><img src=\"") + moved
        + L("\">");
    const QString itemPage = sim->Host(2) + L("/item.htm?id=123");

    ItemPictureDownloader downloader(*web, *state, 6);
    // The stored name comes from "gone_d5", the address in the description, not from the resolved
    // d5.jpg.
    const QString movedStored = pictureFolder + L("/t/") + Md5Upper(L("gone_d5")) + L(".JPG");
    EXPECT_EQ(Description(downloader, description, UploadLayout::V5, L("t")),
              L("<img src=\"") + Placeholder() + L("\"><img src=\"") + foreign + L("\"><img src=\"")
                  + L("FILE:///C:\\up/goods/t/") + Md5Upper(L("gone_d5")) + L(".JPG") + L("\">"));
    // For each failed picture the bridge is asked about the item page of id 123 first, then about
    // the picture address.
    EXPECT_EQ(bridge.resolved, (QStringList{itemPage, lost, itemPage, foreign, itemPage, moved}));
    // Each host-5 failure reaches the simulator twice directly. The moved picture then succeeds
    // through its resolved address.
    EXPECT_EQ(Requests().count(L("/img/gone_d3.jpg")), 2);
    EXPECT_EQ(Requests().count(L("/img/gone_d5.jpg")), 2);
    EXPECT_EQ(ReadAll(movedStored), HttpGet(Img(5, L("d5.jpg"))));
    EXPECT_EQ(FilesUnder(pictureFolder).size(), 1);

    // The auction site tries once and drops a lost marketplace picture.
    bridge.resolved.clear();
    QDir(pictureFolder).removeRecursively();
    ItemPictureDownloader auction(*web, *state, 6);
    // Under Auction the bridge is never asked. Failed host-5 pictures get an empty src, and the
    // host-6 address stays as it was.
    EXPECT_EQ(Description(auction, description, UploadLayout::Auction),
              L("<img src=\"\"><img src=\"") + foreign + L("\"><img src=\"\">"));
    EXPECT_TRUE(bridge.resolved.isEmpty());
    EXPECT_TRUE(FilesUnder(pictureFolder).isEmpty());
}

// The small address is a prefix of the large one. Each reference must get its own stored name, not
// a rewrite of the shared prefix.
TEST_F(ItemPicturesTest, AnAddressInsideALongerOneKeepsBothReferences)
{
    const QString small = Img(5, L("d6.jpg"));
    const QString large = Img(5, L("d6.jpg_120x120.jpg"));
    const QString description = L("<img src=\"") + small + L("\"><img src=\"") + large + L("\">");
    ItemPictureDownloader downloader(*web, *state, 6);
    const QString folder = pictureFolder + L("/t/");
    // The large address's base name keeps its inner ".jpg", giving the digest of "d6.jpg_120x120".
    EXPECT_EQ(Description(downloader, description, UploadLayout::V4, L("t")),
              L("<img src=\"") + folder + Md5Upper(L("d6")) + L(".JPG\"><img src=\"") + folder
                  + Md5Upper(L("d6.jpg_120x120")) + L(".JPG\">"));
}

// The stored name follows the address text up to the last "/", so "setup" names the first file.
// Its extension comes out as .JPG despite the ".exe" the address ends with.
TEST_F(ItemPicturesTest, OnlyPicturesAreStoredWhateverTheAddressEndsWith)
{
    const QString program = Img(5, L("d7.jpg?f=/setup.exe"));
    const QString page = sim->RulesBase() + L("help.htm?f=/cover.tbi");
    const QString description = L("<img src=\"") + program + L("\"><img src=\"") + page + L("\">");
    ItemPictureDownloader downloader(*web, *state, 6);
    // The help page address stays unchanged and leaves no file, though its query ends in ".tbi".
    EXPECT_EQ(Description(downloader, description, UploadLayout::V4, L("t")),
              L("<img src=\"") + pictureFolder + L("/t/") + Md5Upper(L("setup")) + L(".JPG\"><img src=\"") + page
                  + L("\">"));
    EXPECT_EQ(FilesUnder(pictureFolder).keys(), QStringList{L("t/") + Md5Upper(L("setup")) + L(".JPG")});
}

// Each of these titles would make a folder name that leaves or blurs the picture folder. The
// description must come back unchanged.
TEST_F(ItemPicturesTest, FolderTitleNeverLeadsOutOfThePictureFolder)
{
    const QString description = L("<img src=\"") + Img(5, L("d8.jpg")) + L("\">");
    for (const char *title : {"..", ".", "a/b", "a\\b"}) {
        ItemPictureDownloader downloader(*web, *state, 6);
        EXPECT_EQ(Description(downloader, description, UploadLayout::V4, L(title)), description) << title;
    }
    EXPECT_TRUE(Requests().isEmpty());
    // Nothing is written anywhere under the temporary folder, so no title made a file outside
    // "goods".
    EXPECT_TRUE(FilesUnder(out.path()).isEmpty());
}

TEST_F(ItemPicturesTest, SameOutputWithOneOrSixInFlight)
{
    // Two addresses share a stored name; the first one is slow, so a run that
    // let them race would keep the first one's bytes.
    const QString first = Img(5, L("e1.jpg?v=/dup.jpg"));
    const QString second = Img(5, L("e2.jpg?v=/dup.jpg"));
    // e1 waits 300 ms and e3 to e5 150 ms each, so with six in flight later downloads finish
    // before earlier ones.
    sim->AddFault({L("latency"), L("^/img/e1"), {}, 300, 0, 0, {}});
    sim->AddFault({L("latency"), L("^/img/e[3-5]"), {}, 150, 0, 0, {}});
    QString description = L("<img src=\"") + first + L("\"><img src=\"") + second + L("\">");
    // e3 to e8 alternate extensions: odd numbers are png and even ones jpg.
    for (int i = 3; i <= 8; ++i)
        description += L("<img src=\"") + Img(5, L("e%1.%2").arg(i).arg(i % 2 ? L("png") : L("jpg"))) + L("\">");
    description += L("<img src=\"") + Img(5, L("gone_e9.jpg")) + L("\">");
    // e3.png is also a list piece. It is stored once as a .tbi and once more under the title
    // folder, because the two kinds are named differently.
    const QStringList pieces = {Img(5, L("m1.jpg")), Img(5, L("e3.png")), Img(5, L("m2.gif")), QString()};

    QStringList descriptions;
    QList<QMap<QString, QByteArray>> trees;
    QList<QList<int>> numbers;
    // The same list and description are run one at a time and six at a time. Outputs, trees and
    // progress numbers must all be equal.
    for (int width : {1, 6}) {
        QDir(pictureFolder).removeRecursively();
        ItemPictureDownloader downloader(*web, *state, width);
        QList<int> seen;
        PictureProgress progress;
        progress.before = [&](int number, int) { seen << number; };
        downloader.DownloadListPictures(pieces, pictureFolder, UploadLayout::V5, 1, 12, progress);
        descriptions << Description(downloader, description, UploadLayout::V5, L("t"), &seen);
        trees << FilesUnder(pictureFolder);
        numbers << seen;
    }
    EXPECT_EQ(descriptions[0], descriptions[1]);
    EXPECT_EQ(trees[0], trees[1]);
    EXPECT_EQ(numbers[0], numbers[1]);
    // List pieces are announced as 1 to 3. The description's nine distinct pictures, e1 to e8 and
    // gone_e9, announce 4 to 12 of 9 as pairs.
    EXPECT_EQ(numbers[1], (QList<int>{1, 2, 3, 4, 9, 5, 9, 6, 9, 7, 9, 8, 9, 9, 9, 10, 9, 11, 9, 12, 9}));
    // Three list files plus seven description files: e1 to e8 give eight addresses, but e1 and e2
    // share the "dup" name.
    EXPECT_EQ(trees[1].size(), 3 + 7);
    // The shared name holds what the later address brought, as in list order.
    EXPECT_EQ(trees[1].value(L("t/") + Md5Upper(L("dup")) + L(".JPG")), HttpGet(Img(5, L("e2.jpg"))));
    EXPECT_NE(HttpGet(Img(5, L("e1.jpg"))), HttpGet(Img(5, L("e2.jpg"))));
}

} // namespace

// A body that starts like a picture but does not decode is no picture: the
// list picture's .tbi stays as received but counts as unreadable; the
// description picture goes the way of a failed download, its file removed.
TEST_F(ItemPicturesTest, BodiesThatDoNotDecodeCountAsNotDownloaded)
{
    // Addresses whose path matches "_junk." are answered with a 65-byte body that does not decode
    // as a picture.
    MarketSim::Fault junk;
    junk.kind = L("big");
    junk.path = L("_junk\\.");
    junk.bytes = 65;
    sim->AddFault(junk);
    const QString good = Img(5, L("i1.jpg"));
    const QString bad = Img(5, L("i1_junk.jpg"));
    ItemPictureDownloader downloader(*web, *state, 6);
    // Both list pictures report AsReceived. The undecodable one is only flagged afterwards in
    // UnreadableListPictures, and its 65 bytes stay in the .tbi file.
    const QList<PictureType> answers =
        downloader.DownloadListPictures({good, bad, QString()}, pictureFolder, UploadLayout::V5, 1, 3, {});
    EXPECT_EQ(answers, (QList<PictureType>{PictureType::AsReceived, PictureType::AsReceived, PictureType::None}));
    EXPECT_EQ(downloader.UnreadableListPictures(), QStringList{bad});
    EXPECT_EQ(ReadAll(pictureFolder + L("/") + Md5(bad) + L(".tbi")).size(), 65);

    const QString badDescription = Img(5, L("d1_junk.png"));
    const QString description = L("<img src=\"") + badDescription + L("\">");
    // The undecodable description picture is handled like a failed download: placeholder address,
    // listed in FailedDescriptionPictures, and no file left in the title folder.
    EXPECT_EQ(Description(downloader, description, UploadLayout::V4, L("t")),
              L("<img src=\"") + Placeholder() + L("\">"));
    EXPECT_EQ(downloader.FailedDescriptionPictures(), QStringList{badDescription});
    EXPECT_TRUE(FilesUnder(pictureFolder + L("/t")).isEmpty());
}
