/*
 * Runs a simulated market server once for the description tests and checks the item description it
 * serves. That description is a GBK-encoded script that assigns the HTML to desc and breaks it
 * into backslash-continued lines after paragraph ends. Each served script is unwrapped and
 * compared with ItemPages::descriptionHtml for the same item and port. Each picture it names is
 * then fetched back from the host it points at. A last test builds a two-item catalog from JSON to
 * pin the exact escaping of quotes, backslashes and characters GBK cannot hold.
 */
#include "Catalog.h"
#include "GbkText.h"
#include "ImageSite.h"
#include "ItemPages.h"
#include "SimTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Demo items made for the export: every kind of description picture.
const QString kBedding = QStringLiteral("701356284501");
// A description picture the picture host has lost.
const QString kTowels = QStringLiteral("701356284502");
// A description of two characters.
const QString kPillow = QStringLiteral("701356284503");

// Loads the demo catalog on the first call and keeps it for the rest of the run. The load errors
// are dropped, so every caller depends on the load having succeeded.
const Catalog &demoCatalog()
{
    static const std::optional<Catalog> catalog = [] {
        QStringList errors;
        return Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    }();
    return *catalog;
}

// Undoes the script string the way a reader of the page does: line breaks
// out, the wrapper off, the line-continuing backslashes gone.
QString unwrap(QString script)
{
    script.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    if (!script.startsWith(QLatin1String("var desc='")) || !script.endsWith(QLatin1String("';")))
        return QStringLiteral("<not a description script>");
    script = script.mid(10, script.size() - 12);
    // The spaced form has to be replaced first, which turns the example into <p>a</p><p>b</p>.
    // Replacing \< alone would turn "</p> \<p>" into "</p> <p>" and keep the stray space.
    return script.replace(QStringLiteral("> \\"), QStringLiteral(">")).replace(QStringLiteral("\\<"), QStringLiteral("<"));
}

// All tests of this suite share one SimInstance, started before the first test and deleted after
// the last.
class DescriptionServed : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sim = new SimInstance; }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }
    // A server that did not come up fails each test here, instead of letting the test use a null
    // or broken instance.
    void SetUp() override { ASSERT_TRUE(sim && sim->ok()); }

    static inline SimInstance *sim = nullptr;
};

} // namespace

TEST_F(DescriptionServed, ScriptInGbkWithBackslashLineEnds)
{
    const FetchResult r = fetch(ItemPages::descriptionAddress(kBedding, sim->port()));
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, QByteArray("application/x-javascript; charset=gbk"));
    // The description carries Chinese text, so a body that passed as UTF-8 would mean it was not
    // re-encoded to GBK.
    EXPECT_FALSE(GbkText::isValidUtf8(r.body));
    const QString script = GbkText::decode(r.body);

    const QStringList lines = script.split(QStringLiteral("\r\n"));
    // Four pieces are the least that hold two continued lines, the closing line and the empty
    // piece after the final CRLF.
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("var desc='<p>")));
    EXPECT_EQ(lines.last(), QString());  // the script ends with a line break
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QLatin1String("</p>';")));
    bool spaced = false, tight = false;
    // Every line except the closing one and the empty tail must end in a backslash. The demo item
    // has to show both the spaced and the tight form of break.
    for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
        SCOPED_TRACE(lines.at(i).toStdString());
        EXPECT_TRUE(lines.at(i).endsWith(QLatin1Char('\\')));
        spaced = spaced || lines.at(i).endsWith(QLatin1String("</p> \\"));
        tight = tight || lines.at(i).endsWith(QLatin1String("</p>\\"));
    }
    EXPECT_TRUE(spaced && tight);

    // Taken apart again it is the description, with every host filled in.
    const QString html = unwrap(script);
    // The unwrapped script must equal the HTML that ItemPages builds directly for this item and
    // port.
    EXPECT_EQ(html, ItemPages::descriptionHtml(*demoCatalog().item(kBedding), sim->port()));
    const QString pictures = sim->url(HostRole::Picture, QStringLiteral("/img/"));
    // Each fragment pins one kind of reference or text. These are picture attributes in either
    // order, a background attribute, a picture on the regional host, a link to the towels item on
    // the market host, and Chinese text that must survive the GBK round trip.
    for (const QString &part : {
             QStringLiteral("<img src=\"") + pictures + QStringLiteral("d701356284501_1.jpg\" alt=\"\""),
             QStringLiteral("<img title=\"\" src=\"") + pictures + QStringLiteral("d701356284501_2.png\">"),
             QStringLiteral("background=\"") + pictures + QStringLiteral("d701356284501_bg.jpg\""),
             QStringLiteral("<img src=\"") + sim->url(HostRole::Regional, QStringLiteral("/img/o701356284501_1.jpg\"")),
             QStringLiteral("<a href=\"") + sim->url(HostRole::Market, QStringLiteral("/item.htm?id=701356284502\"")),
             QStringLiteral("\"A类\""),
             QStringLiteral("纯棉斜纹,亲肤透气"),
         }) {
        EXPECT_TRUE(html.contains(part)) << part.toStdString();
    }
    EXPECT_FALSE(html.contains(QLatin1Char('{'))) << "a placeholder was left";
    // The first picture is named twice in the description, and both uses must point at the picture
    // host.
    EXPECT_EQ(html.count(pictures + QStringLiteral("d701356284501_1.jpg")), 2);

    // Each picture the description names is served where it says.
    for (const QString &address : {pictures + QStringLiteral("d701356284501_bg.jpg"),
                                   sim->url(HostRole::Regional, QStringLiteral("/img/o701356284501_1.jpg"))}) {
        // A 200 status alone is not enough here: the body must also decode as an image.
        const FetchResult picture = fetch(address);
        EXPECT_EQ(picture.status, 200) << address.toStdString();
        EXPECT_FALSE(QImage::fromData(picture.body).isNull()) << address.toStdString();
    }
}

TEST_F(DescriptionServed, LostPictureAndShortDescription)
{
    // The towels description names a picture under a gone_ prefix. The page contains that address,
    // but the picture host answers 404 for it while the item's third picture still loads.
    const QString towels = unwrap(GbkText::decode(fetch(ItemPages::descriptionAddress(kTowels, sim->port())).body));
    const QString lost = sim->url(HostRole::Picture, QStringLiteral("/img/gone_d701356284502_2.jpg"));
    ASSERT_TRUE(towels.contains(lost)) << towels.toStdString();
    EXPECT_EQ(fetch(lost).status, 404);
    EXPECT_EQ(fetch(sim->url(HostRole::Picture, QStringLiteral("/img/d701356284502_3.png"))).status, 200);

    const FetchResult pillow = fetch(ItemPages::descriptionAddress(kPillow, sim->port()));
    EXPECT_EQ(pillow.status, 200);
    // A description with no paragraph end has no breaks, so it comes out as a single line closed
    // by CRLF.
    EXPECT_EQ(GbkText::decode(pillow.body), QStringLiteral("var desc='见图';\r\n"));
}

TEST_F(DescriptionServed, UnknownItemsAndOtherHostsAreNotFound)
{
    // No description is served for an unknown or empty item id. The same holds for another file
    // name under the item directory and for the description path on the market host.
    for (const QString &address : {
             ItemPages::descriptionAddress(QStringLiteral("999999999999"), sim->port()),
             ItemPages::descriptionAddress(QString(), sim->port()),
             sim->url(HostRole::ItemDetail, QStringLiteral("/i7/") + kBedding + QStringLiteral("/other.htm")),
             sim->url(HostRole::Market, QStringLiteral("/i7/") + kBedding + QStringLiteral("/desc.htm?var=desc")),
         }) {
        EXPECT_EQ(fetch(address).status, 404) << address.toStdString();
    }
}

TEST_F(DescriptionServed, PlaceholderPicture)
{
    // The placeholder is a fixed 16 by 16 PNG. It is checked by content type, by the PNG signature
    // at the start of the body and by its decoded size.
    const FetchResult r = fetch(sim->url(HostRole::Picture, QString::fromLatin1(ImageSite::PlaceholderPath)));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, QByteArray("image/png"));
    EXPECT_TRUE(r.body.startsWith(QByteArray::fromHex("89504e470d0a1a0a")));
    const QImage image = QImage::fromData(r.body, "PNG");
    EXPECT_EQ(image.size(), QSize(16, 16));
    // Only on the picture host.
    EXPECT_EQ(fetch(sim->url(HostRole::Regional, QString::fromLatin1(ImageSite::PlaceholderPath))).status, 404);
}

TEST(DescriptionScript, QuotesBackslashesAndCharactersGbkLacks)
{
    // The catalog is built from inline JSON so the test controls every character of the two
    // descriptions. Any parse errors are printed if the build fails.
    QStringList errors;
    const auto catalog = Catalog::fromJson(R"({
      "shops": [{"id": "1", "nick": "n", "name": "s", "location": {"province": "p", "city": "c"}, "categories": []}],
      "items": [
        {"id": "2", "shop": "1", "title": "t", "price": "1.00", "stock": 1, "location": {"province": "p", "city": "c"},
         "cid": "3", "pictures": ["a.jpg"], "description": "<p>it's a\\b</p><p>😀</p><p>x</p>tail"},
        {"id": "4", "shop": "1", "title": "t", "price": "1.00", "stock": 1, "location": {"province": "p", "city": "c"},
         "cid": "3", "pictures": ["a.jpg"], "description": "<p><img src=\"{img}/img/d.jpg\"></p>"}
      ]
    })", &errors);
    ASSERT_TRUE(catalog.has_value()) << errors.join(QLatin1Char('\n')).toStdString();
    // In the script the apostrophe becomes \' and the backslash is doubled. The emoji, which GBK
    // lacks, becomes &#128512;. A backslash-continued break follows each </p> that has more text
    // after it, so tail stays on the closing line.
    EXPECT_EQ(ItemPages::descriptionScript(*catalog->item(QStringLiteral("2")), 81),
              QStringLiteral("var desc='<p>it\\'s a\\\\b</p>\\\r\n<p>&#128512;</p> \\\r\n<p>x</p>\\\r\ntail';\r\n"));
    // The {img} placeholder becomes an http base address carrying the given port 81. A </p> at the
    // very end adds no break.
    EXPECT_EQ(ItemPages::descriptionScript(*catalog->item(QStringLiteral("4")), 81),
              QStringLiteral("var desc='<p><img src=\"http://127.0.0.5:81/img/d.jpg\"></p>';\r\n"));
}
