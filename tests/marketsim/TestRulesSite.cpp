/*
 * Exercises RulesSite, the handler behind the /soft/ rule pages, by building HttpRequest values
 * with get and calling serve directly, without a network. The tests check that relativePath
 * refuses every path form that could leave or misname the folder, that text files go out as GBK
 * while pictures go out byte for byte, that added dynamic pages win over files only on a
 * whole-path match, and that {{name}} placeholders are filled in text pages only. Files are
 * written into temporary folders with writeFile, so each test sees only what it created.
 */
#include "GbkText.h"
#include "RulesSite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Splits the target at the first '?' into path and query; hasQuery records whether a '?' was
// present, so "/a?" has an empty query but hasQuery true.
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
    // Parent folders are made first so nested paths such as kavrel/item.htm can be written; a
    // failed ASSERT only returns from writeFile, and the calling test goes on.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(RulesSite, PathsThatCouldLeaveTheFolderAreRefused)
{
    // Covers raw and percent-encoded "..", backslash separators, empty segments, absolute and
    // drive paths, ".", an encoded NUL, the bare folder and paths outside /soft/.
    const char *refused[] = {
        "/soft/../secret.txt",
        "/soft/kavrel/../../secret.txt",
        "/soft/%2e%2e/secret.txt",
        "/soft/kavrel/%2E%2E/%2e%2e/secret.txt",
        "/soft/..%2fsecret.txt",
        "/soft/kavrel\\..\\secret.txt",
        "/soft/kavrel%5c..%5csecret.txt",
        "/soft//etc/passwd",
        "/soft/%2fetc/passwd",
        "/soft/C:/x.txt",
        "/soft/kavrel/./a.htm",
        "/soft/a%00.htm",
        "/soft/",
        "/other/a.htm",
    };
    for (const char *path : refused)
        EXPECT_FALSE(RulesSite::relativePath(path).has_value()) << path;

    struct Case {
        const char *path;
        const char *relative;
    } accepted[] = {
        {"/soft/a.htm", "a.htm"},
        {"/soft/kavrel/x/copy_s3.asp", "kavrel/x/copy_s3.asp"},
        {"/soft/kavrel/%E8%A7%84%E5%88%99.htm", "kavrel/规则.htm"},
        {"/soft/kavrel/..a.htm", "kavrel/..a.htm"},
    };
    for (const Case &c : accepted)
        EXPECT_EQ(RulesSite::relativePath(c.path), std::optional<QString>(QString::fromUtf8(c.relative))) << c.path;
}

TEST(RulesSite, ServesFilesAndConvertsTextPages)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // The rules folder is a subfolder, so secret.txt can sit just outside it.
    const QString root = outside.filePath(QStringLiteral("rules"));
    // The item page is stored as UTF-8 and must come out as GBK, while old.txt is already GBK and
    // must come out unchanged.
    writeFile(root + QStringLiteral("/kavrel/item.htm"), QStringLiteral("标题#1#").toUtf8());
    writeFile(root + QStringLiteral("/kavrel/old.txt"), GbkText::encode(QStringLiteral("旧页")));
    // The JPEG bytes end with UTF-8 text, which any text conversion would change.
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe0") + QStringLiteral("中").toUtf8();
    writeFile(root + QStringLiteral("/sy_pic1.jpg"), jpeg);
    writeFile(outside.filePath(QStringLiteral("secret.txt")), "secret");
    // A link inside the folder that points out of it must not be followed.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.txt")), root + QStringLiteral("/link.txt")));

    RulesSite site(root);
    HttpResponse r = site.serve(get("/soft/kavrel/item.htm?t=123"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=gbk");
    EXPECT_EQ(r.body, GbkText::encode(QStringLiteral("标题#1#")));

    r = site.serve(get("/soft/kavrel/old.txt"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, GbkText::encode(QStringLiteral("旧页")));

    // Pictures are never re-encoded, whatever bytes they hold.
    r = site.serve(get("/soft/sy_pic1.jpg"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(r.body, jpeg);

    // A missing file, a folder, an escaping path and the link leading out all give 404 with a
    // non-empty body that does not show the secret.
    for (const char *missing : {"/soft/nothing.htm", "/soft/kavrel", "/soft/../secret.txt", "/soft/link.txt"}) {
        r = site.serve(get(missing));
        EXPECT_EQ(r.status, 404) << missing;
        EXPECT_FALSE(r.body.contains("secret")) << missing;
        EXPECT_FALSE(r.body.isEmpty()) << missing;
    }
}

TEST(RulesSite, DynamicPagesComeBeforeFiles)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    writeFile(root.filePath(QStringLiteral("kavrel/a/copy_s3.asp")), "from file");
    writeFile(root.filePath(QStringLiteral("kavrel/plain.htm")), "plain");

    RulesSite site(root.path());
    // The handler gets the request and the relative path, and its answer replaces the file at the
    // same path.
    site.addPage(QRegularExpression(QStringLiteral("kavrel/[^/]+/copy_s3\\.asp")),
                 [](const HttpRequest &request, const QString &relative) {
                     return HttpResponse::make(200, "text/html", "dynamic " + relative.toUtf8() + " " + request.query);
                 });
    EXPECT_EQ(site.serve(get("/soft/kavrel/a/copy_s3.asp?x=1")).body, "dynamic kavrel/a/copy_s3.asp x=1");
    EXPECT_EQ(site.serve(get("/soft/kavrel/plain.htm")).body, "plain");
    // The pattern must match the whole path, not a part of it.
    EXPECT_EQ(site.serve(get("/soft/kavrel/a/copy_s3.asp.bak")).status, 404);
}

TEST(RulesSite, TextPagesNameTheHostsOfThisServer)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("kavrel/start.htm")),
              QStringLiteral("店铺复制#0#{{ApiGateway}}/router/rest#1#{{Unknown}}#2#").toUtf8());
    writeFile(dir.filePath(QStringLiteral("pic.jpg")), QByteArray("\xFF\xD8{{ApiGateway}}"));
    RulesSite site(dir.path());
    site.setPlaceholders({{QStringLiteral("ApiGateway"), QStringLiteral("http://127.0.0.8:4321")}});
    EXPECT_EQ(site.serve(get("/soft/kavrel/start.htm")).body,
              GbkText::encode(QStringLiteral("店铺复制#0#http://127.0.0.8:4321/router/rest#1#{{Unknown}}#2#")));
    // Pictures go out untouched.
    EXPECT_EQ(site.serve(get("/soft/pic.jpg")).body, QByteArray("\xFF\xD8{{ApiGateway}}"));
}
