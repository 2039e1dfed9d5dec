#include "Catalog.h"
#include "GbkText.h"
#include "MappingScript.h"
#include "RulesSite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

HttpRequest get(const QByteArray &target)
{
    HttpRequest request;
    request.method = "GET";
    request.target = target;
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    request.hasQuery = q >= 0;
    request.version = "HTTP/1.1";
    return request;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The script's answer as the program reads it.
QString ask(const RulesSite &site, const QString &cid, const QString &pna, bool gbkQuery = false)
{
    const QByteArray encodedPna =
        gbkQuery ? GbkText::encode(pna).toPercentEncoding() : QUrl::toPercentEncoding(pna);
    const HttpResponse r = site.serve(get("/soft/kavrel/velmora_rules_v1/dx_list2.asp?t=985443583&cid="
                                          + cid.toUtf8() + "&pna=" + encodedPna));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), QByteArray("text/html; charset=gbk"));
    return GbkText::decode(r.body);
}

const char *const Schema =
    "{\"cid\":77,\"props\":[\n"
    "{\"pid\":20000,\"name\":\"品牌\",\"must\":true,\"multi\":false,\"is_input_prop\":false,\"parent_pid\":0,\"status\":\"normal\"},\n"
    "{\"pid\":20608,\"name\":\"风格\",\"must\":false,\"multi\":true,\"is_input_prop\":false,\"parent_pid\":0,\"status\":\"normal\"},\n"
    "{\"pid\":13021751,\"name\":\"货号\",\"must\":false,\"multi\":false,\"is_input_prop\":true,\"parent_pid\":0,\"status\":\"normal\"}\n"
    "]}\npropvalues=[\n"
    "{\"pid\":20000,\"pname\":\"品牌\",\"name\":\"芊语\",\"vid\":3276581},\n"
    "{\"pid\":20608,\"pname\":\"风格\",\"name\":\"通勤\",\"vid\":3267776},\n"
    "{\"pid\":20000,\"pname\":\"品牌\",\"name\":\"a\\/b\",\"vid\":55}\n"
    "]\n";

} // namespace

TEST(MappingScript, AnswersTheSchemaWithTheValuesTheCategoryDoesNotList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.path() + QStringLiteral("/kavrel/schema/77.htm"), QByteArray(Schema));
    writeFile(dir.path() + QStringLiteral("/kavrel/schema/unlisted/78.htm"), QByteArray(Schema).replace("77", "78"));
    const RulesSite site(dir.path());

    QString plain = QString::fromUtf8(Schema);
    plain.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    struct Case {
        const char *cid;
        const char *pna;
        const char *added;  // value objects expected after the last listed one
    } cases[] = {
        // No pairs, or only pairs the category already lists: the schema as it is.
        {"77", "", ""},
        {"77", "品牌佥芊语棻风格佥通勤棻", ""},
        // "炃" stands for "/": "a/b" is listed.
        {"77", "品牌佥a炃b棻", ""},
        // A new brand, and the second style of a multi-valued pair; unknown
        // properties and typed-in ones get nothing.
        {"77", "品牌佥好物棻风格佥通勤 简约棻产地佥中国棻货号佥QY1棻",
         ",\n{\"pid\":20000,\"pname\":\"品牌\",\"name\":\"好物\",\"vid\":900000001}"
         ",\n{\"pid\":20608,\"pname\":\"风格\",\"name\":\"简约\",\"vid\":900000002}"},
        // The stand-ins of "&", "#", "%" and "/" are turned back.
        {"77", "品牌佥A洕B荩C薭D炃E棻", ",\n{\"pid\":20000,\"pname\":\"品牌\",\"name\":\"A&B#C%D/E\",\"vid\":900000001}"},
        // A value given twice is added once; one that would break the answer never.
        {"77", "品牌佥新棻品牌佥新棻品牌佥x\"y棻", ",\n{\"pid\":20000,\"pname\":\"品牌\",\"name\":\"新\",\"vid\":900000001}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pna);
        const QString answer = ask(site, QString::fromUtf8(c.cid), QString::fromUtf8(c.pna));
        QString expected = plain;
        expected.insert(expected.lastIndexOf(QLatin1Char('}')) + 1, QString::fromUtf8(c.added));
        EXPECT_EQ(answer, expected);
    }
    // The same pairs sent in GBK read the same.
    EXPECT_EQ(ask(site, QStringLiteral("77"), QStringLiteral("品牌佥好物棻"), true),
              ask(site, QStringLiteral("77"), QStringLiteral("品牌佥好物棻")));

    // A category kept only behind the script.
    EXPECT_TRUE(ask(site, QStringLiteral("78"), QString()).startsWith(QStringLiteral("{\"cid\":78,\"props\"")));
    EXPECT_EQ(site.serve(get("/soft/kavrel/schema/78.htm")).status, 404);

    // Unknown categories and ids that are not plain numbers answer nothing.
    for (const char *cid : {"79", "", "../77", "77.htm", "7%2f7", "-77"})
        EXPECT_EQ(ask(site, QString::fromUtf8(cid), QString()), QString()) << cid;
}

TEST(MappingScript, PairsAndAnEmptyValueList)
{
    using Pairs = QList<QPair<QString, QString>>;
    EXPECT_EQ(MappingScript::pairsOf(QStringLiteral("品牌佥芊语棻佥x棻棻风格佥棻y")),
              (Pairs{{QStringLiteral("品牌"), QStringLiteral("芊语")}, {QStringLiteral("风格"), QString()}}));

    const QString empty = QStringLiteral("{\"props\":[{\"pid\":7,\"name\":\"品牌\",\"multi\":false}]}propvalues=[]");
    EXPECT_EQ(MappingScript::withPairs(empty, {{QStringLiteral("品牌"), QStringLiteral("芊语")}}),
              QStringLiteral("{\"props\":[{\"pid\":7,\"name\":\"品牌\",\"multi\":false}]}propvalues=["
                             "{\"pid\":7,\"pname\":\"品牌\",\"name\":\"芊语\",\"vid\":900000001}\n]"));
    // Without a value list there is nowhere to add.
    const QString noValues = QStringLiteral("{\"props\":[{\"pid\":7,\"name\":\"品牌\"}]}");
    EXPECT_EQ(MappingScript::withPairs(noValues, {{QStringLiteral("品牌"), QStringLiteral("芊语")}}), noValues);
}

// Every property value a demo item shows on its page, apart from the typed-in
// ones and the sale properties, is in its category's published schema, so
// that a page-mode export of the demo finds its ids.
TEST(MappingScript, PublishedSchemasCoverTheDemoCatalog)
{
    QStringList errors;
    const auto catalog = Catalog::load(QStringLiteral(MARKETSIM_DEMO_CATALOG), &errors);
    ASSERT_TRUE(catalog.has_value()) << qPrintable(errors.join(QLatin1Char('\n')));
    const MappingScript script(QStringLiteral(MARKETSIM_RULES_DIR));
    bool sawUnlisted = false;
    for (const CatalogItem &item : catalog->items()) {
        SCOPED_TRACE(item.id.toStdString());
        const QString schema = script.schemaOf(item.cid);
        ASSERT_TRUE(schema.contains(QStringLiteral("\"props\":[")));
        ASSERT_TRUE(schema.contains(QStringLiteral("propvalues=")));
        sawUnlisted |= !QFile::exists(QStringLiteral(MARKETSIM_RULES_DIR "/kavrel/schema/") + item.cid + QStringLiteral(".htm"));
        const QString values = schema.mid(schema.indexOf(QStringLiteral("propvalues=")));
        for (const CatalogProp &prop : item.props) {
            if (prop.input || prop.name == QStringLiteral("货号"))
                continue;
            // The demo gives some values more than one id; the schema lists
            // each value of a property once.
            const QString tail = QStringLiteral("\"name\":\"") + prop.value + QStringLiteral("\",\"vid\":");
            bool listed = false;
            for (qsizetype at = values.indexOf(tail); at >= 0 && !listed; at = values.indexOf(tail, at + 1)) {
                const qsizetype open = values.lastIndexOf(QLatin1Char('{'), at);
                listed = QStringView(values).mid(open).startsWith(QStringLiteral("{\"pid\":") + prop.pid + QLatin1Char(','));
            }
            // The one category kept behind the script leaves a style out on purpose.
            if (!listed && item.cid == QStringLiteral("50011277") && prop.value == QStringLiteral("简约"))
                continue;
            EXPECT_TRUE(listed) << prop.name.toStdString() << " " << prop.value.toStdString();
        }
    }
    EXPECT_TRUE(sawUnlisted);
    // Published pages escape "/" as "\/", which the program turns back.
    QFile page(QStringLiteral(MARKETSIM_RULES_DIR "/kavrel/schema/unlisted/50011277.htm"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("\\/"));
}
