/*
 * Drives the price rules window the way a user would, through key presses and button clicks found
 * by object name, and checks what it marks, what it refuses to save, and what it writes and reads
 * back. Each fixture test gets a fresh temporary folder and a FakePrompts that records every
 * message the window shows instead of displaying it. Rows are addressed by names built from a
 * column prefix and a 1-based row number. The last test opens the window from the main window's
 * button and checks that repeated clicks reuse one window.
 */
#include "NamedControl.h"
#include "gui/PriceRulesWindow.h"

#include "FakePrompts.h"
#include "TestFiles.h"
#include "core/Gbk.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora;

namespace {

QLineEdit *BoxOf(const QWidget &window, const QString &name)
{
    // Returns null when no box has that name; FillRow and most tests dereference the result
    // directly, so a renamed box fails the test by crashing rather than by an assertion.
    return window.findChild<QLineEdit *>(name);
}

// Replaces the box's text as the keyboard would: select all, then one key
// press a character.
void Type(QLineEdit *box, const QString &text)
{
    // Selecting everything first makes the single Backspace empty the box, so the typed text
    // replaces the old value instead of being appended to it.
    box->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(box, &erase);
    for (const QChar ch : text) {
        // Key_unknown carrying the character as event text inserts that character. Unlike setText,
        // real key events make QLineEdit emit textEdited, so the window checks the box after each
        // keystroke just as it would for a user.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(box, &press);
    }
}

bool Marked(const QLineEdit *box)
{
    // The window flags a faulty box with this dynamic property; an unset property converts to
    // false, so a box that was never flagged reads as sound.
    return box->property(PriceRulesWindow::kFaultyProperty).toBool();
}

void Click(const QWidget &window, const QString &name)
{
    auto *button = window.findChild<QPushButton *>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
}

// Fills row n (from 1) of the window.
void FillRow(const QWidget &window, int n, const QStringList &values, const QString &ending)
{
    const QString number = QString::number(n);
    // Box names are the column prefix plus the row number, so row 2's percent box is "percent_2";
    // values must therefore hold at least four entries, in from, to, percent, add order.
    const char *columns[] = {"from_", "to_", "percent_", "add_"};
    for (int i = 0; i < 4; ++i)
        Type(BoxOf(window, QLatin1String(columns[i]) + number), values.at(i));
    // The ending is set directly on the combo box, which is not checked character by character.
    window.findChild<QComboBox *>(QStringLiteral("ending_") + number)->setCurrentText(ending);
}

class PriceRulesWindowTest : public ::testing::Test
{
protected:
    // The folder starts empty, so the file exists only once a window has saved it; the
    // refused-save test depends on this through QFile::exists.
    QString FilePath() const { return dir.filePath(QStringLiteral("price.txt")); }

    QTemporaryDir dir;
    FakePrompts prompts;
};

} // namespace

TEST_F(PriceRulesWindowTest, EachBoxIsMarkedAsItIsTypedAndNothingIsSaid)
{
    PriceRulesWindow window(FilePath(), prompts);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("价格规则"));
    // With no file in the folder the window opens with no bands at all.
    EXPECT_EQ(window.BandCount(), 0);
    Click(window, QStringLiteral("addBand"));
    ASSERT_EQ(window.BandCount(), 1);
    // A new band starts sound: from 0, no upper bound, 100 %, nothing added.
    for (const char *name : {"from_1", "to_1", "percent_1", "add_1", "minimum"})
        EXPECT_FALSE(Marked(BoxOf(window, QLatin1String(name)))) << name;

    // All cases run in order on the same window, each replacing the box's previous text. An empty
    // lower bound is faulty while an empty upper bound or minimum is not; an exponent ("1e3") and
    // a comma ("9,9") are faulty; a negative amount added is accepted while a negative percent is
    // not.
    const struct {
        const char *box;
        const char *typed;
        bool marked;
    } cases[] = {
        {"from_1", "abc", true},     {"from_1", "", true},       {"from_1", "12.5", false},
        {"to_1", "5o", true},        {"to_1", "", false},        {"to_1", "80", false},
        {"percent_1", "-5", true},   {"percent_1", "1e3", true}, {"percent_1", "120", false},
        {"add_1", "x", true},        {"add_1", "-2.5", false},   {"minimum", "9,9", true},
        {"minimum", "", false},      {"minimum", "9.9", false},
    };
    for (const auto &c : cases) {
        QLineEdit *box = BoxOf(window, QLatin1String(c.box));
        ASSERT_NE(box, nullptr) << c.box;
        Type(box, QString::fromUtf8(c.typed));
        EXPECT_EQ(box->text(), QString::fromUtf8(c.typed)) << c.box;
        EXPECT_EQ(Marked(box), c.marked) << c.box << " " << c.typed;
        // A faulty box gets a style sheet and a sound one has it removed, so the mark is visible
        // as well as stored in the property.
        EXPECT_EQ(box->styleSheet().isEmpty(), !c.marked) << c.box << " " << c.typed;
    }
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(PriceRulesWindowTest, SavingAFaultyTableIsRefusedAndNamesTheLine)
{
    // Each case builds its own window, so bands from one case never carry into the next. In these
    // messages the line named is the row in the window: the overlap case names row 2 because its
    // lower bound 40 lies inside band 1's range of 0 to 50.
    const struct {
        const char *what;
        QList<QStringList> rows; // from, to, percent, add
        const char *minimum;
        const char *said;
    } cases[] = {
        {"bands overlap", {{"0", "50", "150", "5"}, {"40", "", "120", "0"}}, "",
         "价格规则第2行有误：价格区间与前面的行重叠，没有保存。"},
        {"a marked box that would read as a comment", {{"0", "50", "150", "5"}, {"50", "80", "100", "0"}, {"#80", "", "100", "0"}},
         "", "价格规则第3行有误：起价不是数字，没有保存。"},
        {"a comma in a box", {{"0", "5,0", "150", "5"}}, "", "价格规则第1行有误：止价不是数字，没有保存。"},
        {"upper bound not above the lower", {{"10", "10", "150", "5"}}, "", "价格规则第1行有误：止价须大于起价，没有保存。"},
        {"the minimum", {{"0", "", "150", "5"}}, "abc", "最低价有误：最低价不是数字，没有保存。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        prompts.messages.clear();
        PriceRulesWindow window(FilePath(), prompts);
        for (int i = 0; i < c.rows.size(); ++i) {
            Click(window, QStringLiteral("addBand"));
            FillRow(window, i + 1, c.rows.at(i), QStringLiteral(".9"));
        }
        // An empty minimum only clears the box, which counts as sound, so that these cases fail
        // solely on their bands.
        Type(BoxOf(window, QStringLiteral("minimum")), QString::fromUtf8(c.minimum));
        EXPECT_TRUE(prompts.messages.isEmpty());
        EXPECT_FALSE(window.Save());
        EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(c.said)});
        // A refused save must leave no file behind, not even an empty or partial one.
        EXPECT_FALSE(QFile::exists(FilePath()));
    }
}

TEST_F(PriceRulesWindowTest, AGoodTableRoundTripsThroughTheFile)
{
    {
        // The window lives in its own scope so that it is destroyed before the file is read back.
        PriceRulesWindow window(FilePath(), prompts);
        for (int i = 0; i < 3; ++i)
            Click(window, QStringLiteral("addBand"));
        FillRow(window, 1, {QStringLiteral("0"), QStringLiteral("50"), QStringLiteral("150"), QStringLiteral("5")},
                QStringLiteral(".9"));
        // Band 2 is filled and then removed; its "int" ending and its values must not reach the
        // file, while band 3 becomes row 2.
        FillRow(window, 2, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")},
                QStringLiteral("int"));
        FillRow(window, 3, {QStringLiteral("50"), QString(), QStringLiteral("120"), QStringLiteral("0")},
                QStringLiteral("9"));
        // The second band goes; the rows after it move up.
        Click(window, QStringLiteral("remove_2"));
        ASSERT_EQ(window.BandCount(), 2);
        EXPECT_EQ(BoxOf(window, QStringLiteral("from_2"))->text(), QStringLiteral("50"));
        Type(BoxOf(window, QStringLiteral("minimum")), QStringLiteral("9.9"));
        ASSERT_TRUE(window.Save());
        EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("保存完成！")});
    }
    // The file is GBK text with CRLF line ends: a header comment line, one line per band as
    // from,to,percent,add,ending with an empty upper bound left empty, and a final min line.
    EXPECT_EQ(ReadBytes(FilePath()),
              TextToGbk(QStringLiteral("# 价格规则\r\n0,50,150,5,.9\r\n50,,120,0,9\r\nmin,9.9\r\n")));

    PriceRulesWindow again(FilePath(), prompts);
    ASSERT_EQ(again.BandCount(), 2);
    EXPECT_EQ(BoxOf(again, QStringLiteral("to_1"))->text(), QStringLiteral("50"));
    EXPECT_EQ(BoxOf(again, QStringLiteral("percent_2"))->text(), QStringLiteral("120"));
    EXPECT_EQ(again.findChild<QComboBox *>(QStringLiteral("ending_2"))->currentText(), QStringLiteral("9"));
    EXPECT_EQ(BoxOf(again, QStringLiteral("minimum"))->text(), QStringLiteral("9.9"));
    // A new band begins where the last one ends... which has no end here.
    Click(again, QStringLiteral("addBand"));
    // A new band's lower bound is taken from the previous band's upper bound; here that bound is
    // empty, so the new box starts out marked.
    EXPECT_TRUE(Marked(BoxOf(again, QStringLiteral("from_3"))));
}

TEST_F(PriceRulesWindowTest, AFaultyFileIsNamedWhenTheWindowOpens)
{
    ASSERT_TRUE(WriteBytes(FilePath(), TextToGbk(QStringLiteral("# 价格规则\r\n0,50,150,5,.9\r\n0,60,100,0,int\r\n"))));
    PriceRulesWindow window(FilePath(), prompts);
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("价格规则第3行有误：价格区间与前面的行重叠")});
    EXPECT_EQ(window.BandCount(), 0);
}

// "价格规则" beside "价格调整" opens the window, once, without holding the
// main window; "使用价格规则" beside it starts off.
TEST(PriceRulesFromTheMainWindow, TheButtonOpensOneModelessWindow)
{
    QTemporaryDir dir;
    MainWindow window(dir.path());
    // The controller connects the main window's buttons; without it the click below would open
    // nothing.
    AppController controller(window);
    auto *use = Control<QCheckBox>(window, QStringLiteral("Check13"));
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->text(), QStringLiteral("使用价格规则"));
    EXPECT_FALSE(use->isChecked());
    auto *button = Control<QPushButton>(window, QStringLiteral("Command17"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("价格规则"));
    // Beside the price adjustment: on its line, to the right of its box.
    const QWidget *adjust = Control(window, QStringLiteral("Check1"));
    EXPECT_EQ(button->parentWidget(), adjust->parentWidget());
    EXPECT_GT(button->x(), Control(window, QStringLiteral("Text13"))->geometry().right());
    // The button's vertical offset from the adjustment check box is less than one check box
    // height, so both sit on the same line.
    EXPECT_LT(std::abs(button->y() - adjust->y()), adjust->height());

    button->click();
    // The main window keeps the open price rules window in its Secondary() record, where this test
    // finds it.
    auto *form = qobject_cast<PriceRulesWindow *>(window.Secondary().priceRules.data());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    button->click();
    EXPECT_EQ(window.Secondary().priceRules.data(), form);
    // A second click must reuse the open window rather than create another child of the main
    // window.
    EXPECT_EQ(window.findChildren<PriceRulesWindow *>().size(), 1);
    form->close();
}
