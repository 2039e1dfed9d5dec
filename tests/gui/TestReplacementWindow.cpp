/*
 * Tests the find-and-replace window: its five pairs of find and replace boxes, loading and saving
 * them in a caret-separated GBK file, and refusing saves that would corrupt that file. The window
 * is built with a file path and a FakePrompts that records messages. Later tests go through the
 * main window and controller, checking that one window is reused, that the controller reads the
 * open window's boxes but the file once the window is closed, and that the "同时替换标题" check box is
 * kept in the INI settings file and read back.
 */
#include "NamedControl.h"
#include "gui/ReplacementWindow.h"

#include "FakePrompts.h"
#include "core/Gbk.h"
#include "gui/AppController.h"
#include "gui/MainWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A missing file yields a marker rather than empty bytes, so it can never equal an expected
    // empty content.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

bool WriteRaw(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QLineEdit *FindBox(const ReplacementWindow &window, int i)
{
    // Find boxes are named Text1_0 to Text1_4 and replace boxes Text2_0 to Text2_4, one pair per
    // row.
    return window.findChild<QLineEdit *>(QStringLiteral("Text1_%1").arg(i));
}

QLineEdit *ReplaceBox(const ReplacementWindow &window, int i)
{
    return window.findChild<QLineEdit *>(QStringLiteral("Text2_%1").arg(i));
}

QStringList LabelTexts(const QWidget &window)
{
    QStringList texts;
    for (const QLabel *label : window.findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

TEST(ReplacementWindow, HasTheFormsControls)
{
    QTemporaryDir dir;
    FakePrompts prompts;
    ReplacementWindow window(dir.filePath(QStringLiteral("re.txt")), prompts);
    EXPECT_EQ(window.objectName(), QStringLiteral("Form3"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("商品标题和描述替换"));
    // The form has a fixed design size and no maximize button.
    EXPECT_EQ(window.size(), QSize(419, 395));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(FindBox(window, i), nullptr) << i;
        ASSERT_NE(ReplaceBox(window, i), nullptr) << i;
        // The find box sits left of the replace box, in rows from the top.
        EXPECT_LT(FindBox(window, i)->geometry().right(), ReplaceBox(window, i)->geometry().left()) << i;
        if (i > 0) {
            EXPECT_GT(FindBox(window, i)->y(), FindBox(window, i - 1)->y()) << i;
        }
    }
    auto *save = window.findChild<QPushButton *>(QStringLiteral("Command1"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("保存"));
    const QStringList labels = LabelTexts(window);
    for (const char *text : {"替换一", "替换二", "替换三", "替换四", "替换五",
                             "本替换功能，只是简单的替换，可以替换QQ号，手机号等", "替换对象是：商品标题和商品描述内容",
                             "复杂的替换，可用淘宝助理‘批量编辑宝贝’功能。"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    // One "-->" label stands between the find and replace box of each of the five pairs.
    EXPECT_EQ(labels.count(QStringLiteral("-->")), 5);
}

TEST(ReplacementWindow, LoadsTheFileIntoTheBoxes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    // The file holds ten fields, find then replace for each pair, each ended by a caret, and
    // spaces are kept. Fields 0 and 1 fill pair 0, field 4 is pair 2's find box, and field 9, a
    // single space, is pair 4's replace box.
    ASSERT_TRUE(WriteRaw(path, TextToGbk(QStringLiteral(" QQ 123 ^QQ 456^^^手机^^^^^ ^\r\n"))));
    FakePrompts prompts;
    ReplacementWindow window(path, prompts);
    EXPECT_EQ(FindBox(window, 0)->text(), QStringLiteral(" QQ 123 "));
    EXPECT_EQ(ReplaceBox(window, 0)->text(), QStringLiteral("QQ 456"));
    EXPECT_EQ(FindBox(window, 2)->text(), QStringLiteral("手机"));
    EXPECT_EQ(ReplaceBox(window, 4)->text(), QStringLiteral(" "));
    // Table() exposes the same values the boxes show, as arrays indexed by pair.
    EXPECT_EQ(window.Table().find[0], QStringLiteral(" QQ 123 "));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST(ReplacementWindow, SaveWritesTheFileAndConfirms)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    FakePrompts prompts;
    ReplacementWindow window(path, prompts);
    FindBox(window, 0)->setText(QStringLiteral("号"));
    ReplaceBox(window, 0)->setText(QStringLiteral("机"));
    ReplaceBox(window, 4)->setText(QStringLiteral("end "));
    window.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    // Saving writes each of the ten fields followed by a caret, empty boxes as empty fields,
    // GBK-encoded, with a CRLF line end.
    EXPECT_EQ(ReadAll(path), QByteArray("\xBA\xC5^\xBB\xFA^^^^^^^^end ^\r\n"));
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("保存完成！")});
    // Saving leaves the boxes' texts as they were.
    EXPECT_EQ(FindBox(window, 0)->text(), QStringLiteral("号"));

    // A window made later reads what was saved.
    ReplacementWindow again(path, prompts);
    EXPECT_EQ(ReplaceBox(again, 4)->text(), QStringLiteral("end "));
}

TEST(ReplacementWindow, FailedSaveKeepsTheTexts)
{
    QTemporaryDir dir;
    FakePrompts prompts;
    // The folder "missing" does not exist, so the file cannot be written and Save fails with one
    // message other than the confirmation.
    ReplacementWindow window(dir.filePath(QStringLiteral("missing/re.txt")), prompts);
    FindBox(window, 1)->setText(QStringLiteral("abc"));
    EXPECT_FALSE(window.Save());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_NE(prompts.messages.first(), QStringLiteral("保存完成！"));
    EXPECT_EQ(FindBox(window, 1)->text(), QStringLiteral("abc"));

    // A "^" would shift the fields on the next load: refused, file untouched.
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    ASSERT_TRUE(WriteRaw(path, QByteArray("a^b^^^^^^^^^\r\n")));
    ReplacementWindow caret(path, prompts);
    // A caret inside a box would split into an extra field when the file is read, so the save is
    // refused before the file is touched.
    FindBox(caret, 0)->setText(QStringLiteral("x^y"));
    EXPECT_FALSE(caret.Save());
    EXPECT_EQ(prompts.messages.size(), 2);
    EXPECT_NE(prompts.messages.last(), QStringLiteral("保存完成！"));
    EXPECT_EQ(ReadAll(path), QByteArray("a^b^^^^^^^^^\r\n"));
    EXPECT_EQ(FindBox(caret, 0)->text(), QStringLiteral("x^y"));
}

TEST(ReplacementWindow, MainWindowOpensOneWindowAndReadsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("re.txt"));
    ASSERT_TRUE(WriteRaw(path, QByteArray("saved^text^^^^^^^^^\r\n")));
    MainWindow window(dir.path());
    AppController controller(window);
    auto *button = Control<QPushButton>(window, QStringLiteral("Command5"));
    ASSERT_NE(button, nullptr);

    // Not open: the file.
    EXPECT_EQ(controller.CurrentReplacementTable().find[0], QStringLiteral("saved"));

    button->click();
    auto *form = qobject_cast<ReplacementWindow *>(window.Secondary().replacement.data());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(FindBox(*form, 0)->text(), QStringLiteral("saved"));
    button->click();
    EXPECT_EQ(window.Secondary().replacement.data(), form);
    EXPECT_EQ(window.findChildren<ReplacementWindow *>().size(), 1);

    // Open: the boxes, saved or not.
    FindBox(*form, 0)->setText(QStringLiteral("typed"));
    // With the window open the controller reads the boxes directly, so an unsaved edit counts at
    // once.
    EXPECT_EQ(controller.CurrentReplacementTable().find[0], QStringLiteral("typed"));

    // Closed without saving: the edits are gone, the file counts again.
    form->close();
    EXPECT_EQ(controller.CurrentReplacementTable().find[0], QStringLiteral("saved"));
    // The closed window is deleted later; once the deferred deletion runs, the main window's
    // pointer to it reads as null and the next click builds a fresh window from the file.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.Secondary().replacement.isNull());
    button->click();
    form = qobject_cast<ReplacementWindow *>(window.Secondary().replacement.data());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(FindBox(*form, 0)->text(), QStringLiteral("saved"));
}

// "同时替换标题": off by default, remembered in velmora.ini beside re.txt,
// and what the export reads, from the open window or from the file.
TEST(ReplacementWindow, ReplaceTitlesIsRememberedAndReadByTheExport)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("velmora.ini"));
    // A value in another group is written first to show that saving the check box rewrites its own
    // key and keeps the other keys.
    ASSERT_TRUE(WriteRaw(ini, QByteArray("[web]\nShortWaitMs=1000\n")));
    MainWindow window(dir.path());
    AppController controller(window);
    EXPECT_FALSE(controller.CurrentReplaceTitles());
    Control<QPushButton>(window, QStringLiteral("Command5"))->click();
    auto *form = qobject_cast<ReplacementWindow *>(window.Secondary().replacement.data());
    ASSERT_NE(form, nullptr);
    auto *box = form->findChild<QCheckBox *>(QStringLiteral("Check1"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("同时替换标题"));
    EXPECT_FALSE(box->isChecked());

    // The check box's state is written to the settings file at the moment it is clicked, not when
    // Save is pressed.
    box->click();
    EXPECT_TRUE(form->ReplacesTitles());
    EXPECT_TRUE(controller.CurrentReplaceTitles());
    // Kept in the settings file, whose other values stay.
    const QSettings kept(ini, QSettings::IniFormat);
    EXPECT_TRUE(kept.value(QStringLiteral("replacements/ReplaceTitles")).toBool());
    EXPECT_EQ(kept.value(QStringLiteral("web/ShortWaitMs")).toInt(), 1000);
    form->close();
    // After the window closes, the controller reads the remembered value from the settings file.
    EXPECT_TRUE(controller.CurrentReplaceTitles());
    FakePrompts prompts;
    ReplacementWindow again(dir.filePath(QStringLiteral("re.txt")), prompts);
    EXPECT_TRUE(again.ReplacesTitles());
    again.findChild<QCheckBox *>(QStringLiteral("Check1"))->click();
    // The static reader takes the folder, not a window, so the value can be read without one.
    EXPECT_FALSE(ReplacementWindow::RememberedReplaceTitles(dir.path()));
}
