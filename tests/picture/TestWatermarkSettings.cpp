/*
 * Checks the one-line settings format, with fields joined by '#' in the order mode, text, font
 * size, transparency, red, green, blue, left, top and picture path. WatermarkSettingsLine writes
 * the line, ParseWatermarkSettingsLine reads one back with fallbacks for missing or unusable
 * fields, and the save and load functions keep it as GBK text in one file, refusing settings that
 * could not be read back. The typing checks clean the text box and word the messages for the
 * number boxes.
 */
#include "picture/WatermarkSettings.h"

#include "PictureFixtures.h"
#include "core/Gbk.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace fixtures;

namespace {

QString L(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(WatermarkSettings, LineOfTheDesignValues)
{
    // Design values: text mode, text Orvanta, size 16, transparency 30, red, margins 50 and an
    // empty path after the last '#'.
    EXPECT_EQ(WatermarkSettingsLine(WatermarkSettings()), L("文字水印#Orvanta#16#30#255#0#0#50#50#"));

    WatermarkSettings settings;
    settings.mode = WatermarkMode::Picture;
    settings.text = L(" 店铺'\"名\t ");
    settings.fontSize = L("9");
    settings.left = L(" 7 ");
    settings.picturePath = L("C:\\水印\\logo.JPG");
    // The text loses its spaces, its tab and both quote marks, while the left margin keeps its
    // spaces and the path is written as given.
    EXPECT_EQ(WatermarkSettingsLine(settings), L("图片水印#店铺名#9#30#255#0#0# 7 #50#C:\\水印\\logo.JPG"));
}

// A mode other than 文字水印 reads as picture mode and an empty line as text mode. Transparency and
// margins out of 1..100, not numbers or missing become 50, even though the design transparency is
// 30; missing text, font size and colours keep design values; a font size of 5 is kept although
// typing refuses it; fields past the path are ignored.
TEST(WatermarkSettings, LoadsLinesAsTheWindowDoes)
{
    WatermarkSettings design;
    WatermarkSettings fallbacks;
    fallbacks.transparency = L("50");
    const struct {
        const char *line;
        WatermarkMode mode;
        const char *text, *fontSize, *transparency, *red, *left, *top, *path;
    } cases[] = {
        {"文字水印#Orvanta#16#30#255#0#0#50#50#", WatermarkMode::Text, "Orvanta", "16", "30", "255", "50", "50", ""},
        {"图片水印#a#80#100#9#0#0#1#100#D:\\m.gif", WatermarkMode::Picture, "a", "80", "100", "9", "1", "100", "D:\\m.gif"},
        // Out of range, no number or missing: 50. The font size stays as saved.
        {"文字水印#b#5#0#1#2#3#101#x", WatermarkMode::Text, "b", "5", "50", "1", "50", "50", ""},
        {"x#c#16#30.5", WatermarkMode::Picture, "c", "16", "30.5", "255", "50", "50", ""},
        {"文字水印", WatermarkMode::Text, "Orvanta", "16", "50", "255", "50", "50", ""},
        {"", WatermarkMode::Text, "Orvanta", "16", "50", "255", "50", "50", ""},
        {"图片水印#d#16#30#1#2#3#4#5#p.jpg#extra", WatermarkMode::Picture, "d", "16", "30", "1", "4", "5", "p.jpg"},
    };
    for (const auto &c : cases) {
        const WatermarkSettings s = ParseWatermarkSettingsLine(L(c.line));
        EXPECT_EQ(s.mode, c.mode) << c.line;
        EXPECT_EQ(s.text, L(c.text)) << c.line;
        EXPECT_EQ(s.fontSize, L(c.fontSize)) << c.line;
        EXPECT_EQ(s.transparency, L(c.transparency)) << c.line;
        EXPECT_EQ(s.colour[0], L(c.red)) << c.line;
        EXPECT_EQ(s.left, L(c.left)) << c.line;
        EXPECT_EQ(s.top, L(c.top)) << c.line;
        EXPECT_EQ(s.picturePath, L(c.path)) << c.line;
    }
    EXPECT_EQ(ParseWatermarkSettingsLine(L("文字水印#b#5#0#1#2#3#101#x")).colour,
              (std::array<QString, 3>{L("1"), L("2"), L("3")}));
    // A line with no colour fields keeps the design colour.
    EXPECT_EQ(ParseWatermarkSettingsLine(L("文字水印")).colour, design.colour);
}

TEST(WatermarkSettings, FileIsOneGbkLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setsy.txt"));
    // A missing file loads the design settings.
    EXPECT_EQ(LoadWatermarkSettings(path), WatermarkSettings());

    WatermarkSettings settings;
    settings.mode = WatermarkMode::Picture;
    settings.text = L("小店");
    settings.colour = {L("0"), L("128"), L("255")};
    ASSERT_TRUE(SaveWatermarkSettings(path, settings));
    // The stored bytes are the GBK encoding of the line with a CRLF break, and they load back as
    // equal settings.
    EXPECT_EQ(ReadAll(path), TextToGbk(L("图片水印#小店#16#30#0#128#255#50#50#\r\n")));
    EXPECT_EQ(LoadWatermarkSettings(path), settings);

    // Only the first line counts, whatever its line break.
    ASSERT_TRUE(WriteAll(path, TextToGbk(L("文字水印#一#20#40#1#2#3#4#5#\n图片水印#二"))));
    EXPECT_EQ(LoadWatermarkSettings(path).text, L("一"));
    EXPECT_EQ(LoadWatermarkSettings(path).mode, WatermarkMode::Text);
}

// A '#' in the path would shift the fields on reading and text outside GBK cannot be encoded, so
// such settings are refused and the earlier file stays; a missing folder also makes the save fail.
TEST(WatermarkSettings, UnstorableSettingsLeaveTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setsy.txt"));
    ASSERT_TRUE(WriteAll(path, QByteArray("before\r\n")));
    WatermarkSettings settings;
    settings.picturePath = L("C:\\a#b\\logo.jpg"); // would shift the fields
    EXPECT_FALSE(WatermarkSettingsStorable(settings));
    EXPECT_FALSE(SaveWatermarkSettings(path, settings));
    settings.picturePath.clear();
    settings.text = L("😀"); // outside GBK
    EXPECT_FALSE(SaveWatermarkSettings(path, settings));
    EXPECT_EQ(ReadAll(path), QByteArray("before\r\n"));
    EXPECT_FALSE(SaveWatermarkSettings(dir.filePath(QStringLiteral("no/such/setsy.txt")), WatermarkSettings()));
}

// '#' is taken out of typed text; more than 20 characters after that clears the text and gives the
// message. Characters are counted, not bytes, so twenty Chinese characters pass, and 21 typed
// characters with one '#' pass as 20.
TEST(WatermarkSettings, ChecksWhileTyping)
{
    const struct {
        const char *typed;
        const char *text;
        bool message;
    } texts[] = {
        {"ab#cd", "abcd", false},
        {"##", "", false},
        {"12345678901234567890", "12345678901234567890", false},
        {"123456789012345678901", "", true},
        {"1234567890#1234567890", "12345678901234567890", false},
        {"一二三四五六七八九十一二三四五六七八九十", "一二三四五六七八九十一二三四五六七八九十", false},
    };
    for (const auto &c : texts) {
        const CheckedWatermarkText checked = CheckWatermarkText(L(c.typed));
        EXPECT_EQ(checked.text, L(c.text)) << c.typed;
        EXPECT_EQ(checked.message, c.message ? L("水印文字请在20个以内") : QString()) << c.typed;
    }

    // Font sizes pass from 12 to 72 and percentages from 1 to 100; empty text, letters and
    // negative numbers fail both.
    const struct {
        const char *typed;
        bool fontSize, percent;
    } numbers[] = {
        {"", false, false}, {"1", false, true},   {"11", false, true},  {"12", true, true},
        {"16", true, true}, {"72", true, true},   {"73", false, true},  {"100", false, true},
        {"0", false, false}, {"101", false, false}, {"abc", false, false}, {"-5", false, false},
    };
    for (const auto &c : numbers) {
        EXPECT_EQ(FontSizeMessage(L(c.typed)).isEmpty(), c.fontSize) << c.typed;
        EXPECT_EQ(PercentMessage(L(c.typed)).isEmpty(), c.percent) << c.typed;
    }
    EXPECT_EQ(FontSizeMessage(L("1")), L("请输入12至72之间的数字"));
    EXPECT_EQ(PercentMessage(L("0")), L("请输入1至100之间的数字"));
}
