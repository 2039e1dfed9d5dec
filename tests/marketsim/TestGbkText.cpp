/*
 * Checks GbkText, which turns page text into GBK bytes for the wire and tests byte strings for
 * UTF-8 and ASCII. It also picks text files by extension and escapes HTML while marking a word.
 */
#include "GbkText.h"

#include <gtest/gtest.h>

TEST(GbkText, RulePagesGoOutAsGbk)
{
    // "规则" in GBK is B9 E6 D4 F2.
    const QByteArray gbkRule = QByteArray::fromHex("b9e6d4f2");
    const QByteArray utf8Rule = QStringLiteral("规则").toUtf8();
    struct Case {
        const char *what;
        QByteArray file;
        QByteArray wire;
    } cases[] = {
        {"UTF-8 Chinese becomes GBK", "a#1#" + utf8Rule + "#2#\r\n", "a#1#" + gbkRule + "#2#\r\n"},
        {"UTF-8 with a byte-order mark loses the mark", "\xef\xbb\xbf" + utf8Rule, gbkRule},
        {"GBK already is sent as it is", "x" + gbkRule + "y", "x" + gbkRule + "y"},
        {"ASCII is untouched", "<html>#0#value</html>\n", "<html>#0#value</html>\n"},
        {"empty stays empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Bytes are compared as hex so that a failure shows exactly which bytes differ. Input that
        // is not valid UTF-8 goes through unchanged.
        EXPECT_EQ(GbkText::toWire(c.file).toHex(), c.wire.toHex());
    }
}

TEST(GbkText, ValidityChecks)
{
    EXPECT_TRUE(GbkText::isValidUtf8(QStringLiteral("访问受限了").toUtf8()));
    // GBK bytes of Chinese text do not pass as UTF-8.
    EXPECT_FALSE(GbkText::isValidUtf8(GbkText::encode(QStringLiteral("访问受限了"))));
    EXPECT_FALSE(GbkText::isValidUtf8("\xe4\xb8"));  // cut inside a character
    EXPECT_TRUE(GbkText::isAscii("plain #1# text"));
    EXPECT_FALSE(GbkText::isAscii("caf\xc3\xa9"));
    EXPECT_EQ(GbkText::decode(GbkText::encode(QStringLiteral("请提交验证码后继续"))), QStringLiteral("请提交验证码后继续"));
}

TEST(GbkText, TextFilesByExtension)
{
    // The extension check ignores case and looks only at the last suffix. So d.htm.bak is not a
    // text file, and neither is a bare htm with no dot.
    for (const char *name : {"a.htm", "b.HTML", "c.txt", "kavrel/copy_s3.asp", "d.js", "e.css"})
        EXPECT_TRUE(GbkText::isTextFile(QLatin1String(name))) << name;
    for (const char *name : {"a.jpg", "b.exe", "c.rar", "htm", "d.htm.bak", "skin.jss"})
        EXPECT_FALSE(GbkText::isTextFile(QLatin1String(name))) << name;
}

TEST(GbkText, HtmlTextMarksAWordOutsideEscapes)
{
    const QString open = QStringLiteral("<b>");
    const QString close = QStringLiteral("</b>");
    const struct {
        const char *what;
        QString text;
        QString word;
        QString expected;
    } cases[] = {
        {"every occurrence", QStringLiteral("新款a新款新款"), QStringLiteral("新款"),
         QStringLiteral("<b>新款</b>a<b>新款</b><b>新款</b>")},
        {"not inside an escape", QStringLiteral("amp & amp"), QStringLiteral("amp"),
         QStringLiteral("<b>amp</b> &amp; <b>amp</b>")},
        {"a word that needs escaping", QStringLiteral("a<b"), QStringLiteral("<"), QStringLiteral("a<b>&lt;</b>b")},
        {"no overlap", QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("<b>aa</b>a")},
        {"outside GBK", QStringLiteral("™新款😀"), QStringLiteral("新款"), QStringLiteral("&#8482;<b>新款</b>&#128512;")},
        {"no word", QStringLiteral("x\"y"), QString(), QStringLiteral("x&quot;y")},
        {"absent word", QStringLiteral("纯棉"), QStringLiteral("新款"), QStringLiteral("纯棉")},
    };
    // Occurrences are found left to right in the raw text without overlap, so &amp; produced by
    // escaping never matches. The word itself is escaped inside the marks, characters outside GBK
    // become numeric references, and an empty word only escapes.
    for (const auto &c : cases)
        EXPECT_EQ(GbkText::htmlEscapedMarked(c.text, c.word, open, close), c.expected) << c.what;
}
