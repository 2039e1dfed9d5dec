/*
 * A fixed window of five find-and-replace pairs kept in the replacement file, plus a title choice
 * kept in an INI file beside it. The constructor lays out the controls in twips converted to
 * pixels, then Load fills the pairs from the file. Save checks the pairs from Table with
 * ReplacementTableStorable before writing them. The title checkbox is read from the INI when the
 * window opens and written back on each toggle, apart from Save.
 */
#include "gui/ReplacementWindow.h"

#include "core/UserPrompts.h"
#include "gui/GuiLog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QLineEdit>
#include <QPushButton>

namespace velmora {

namespace {

// The form is laid out in twips; 15 of them make a pixel.
constexpr int kTwipsPerPixel = 15;

QRect Twips(int left, int top, int width, int height)
{
    // Integer division truncates, so 2235 twips become 149 pixels.
    return QRect(left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel);
}

QLabel *Label(QWidget *parent, const QString &name, const QString &text, const QRect &where)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(where);
    return label;
}

QLineEdit *Box(QWidget *parent, const QString &name, const QRect &where)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(where);
    return box;
}

const char kReplaceTitlesKey[] = "replacements/ReplaceTitles";

// The INI lives in the folder the constructor takes from the replacement file's path.
QString IniPath(const QString &appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("velmora.ini"));
}

} // namespace

bool ReplacementWindow::RememberedReplaceTitles(const QString &appFolder)
{
    const QSettings ini(IniPath(appFolder), QSettings::IniFormat);
    // Off when the INI or the key is absent.
    return ini.value(QLatin1String(kReplaceTitlesKey), false).toBool();
}

bool ReplacementWindow::RememberReplaceTitles(const QString &appFolder, bool on)
{
    QSettings ini(IniPath(appFolder), QSettings::IniFormat);
    ini.setValue(QLatin1String(kReplaceTitlesKey), on);
    // Synced at once so the status reflects the write. A failure is only logged and reported
    // through the return value.
    ini.sync();
    if (ini.status() == QSettings::NoError)
        return true;
    qCWarning(lcGui).noquote() << "the choice \"同时替换标题\" could not be kept in" << IniPath(appFolder);
    return false;
}

ReplacementWindow::ReplacementWindow(const QString &filePath, UserPrompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      m_filePath(filePath), m_prompts(prompts)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("商品标题和描述替换"));
    setFixedSize(6285 / kTwipsPerPixel, 5925 / kTwipsPerPixel);

    const std::array<QString, 5> rowNames = {QStringLiteral("替换一"), QStringLiteral("替换二"),
                                             QStringLiteral("替换三"), QStringLiteral("替换四"),
                                             QStringLiteral("替换五")};
    for (int i = 0; i < 5; ++i) {
        // Rows are 540 twips apart, with each label 60 twips below the top of its box; names carry
        // the row index 0 to 4.
        const int top = 240 + i * 540;
        Label(this, QStringLiteral("Label1_%1").arg(i), rowNames[i], Twips(240, top + 60, 840, 300));
        m_find[i] = Box(this, QStringLiteral("Text1_%1").arg(i), Twips(1080, top, 2235, 375));
        Label(this, QStringLiteral("Label2_%1").arg(i), QStringLiteral("-->"), Twips(3375, top + 60, 435, 300));
        m_replace[i] = Box(this, QStringLiteral("Text2_%1").arg(i), Twips(3840, top, 2205, 375));
    }

    auto *save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("Command1"));
    save->setGeometry(Twips(2400, 3000, 1455, 450));
    connect(save, &QPushButton::clicked, this, &ReplacementWindow::Save);

    // Off by default: the pairs then reach the descriptions only.
    const QString appFolder = QFileInfo(filePath).absolutePath();
    m_titlesToo = new QCheckBox(QStringLiteral("同时替换标题"), this);
    m_titlesToo->setObjectName(QStringLiteral("Check1"));
    m_titlesToo->setGeometry(Twips(240, 3060, 2100, 375));
    m_titlesToo->setChecked(RememberedReplaceTitles(appFolder));
    connect(m_titlesToo, &QCheckBox::toggled, this,
            [appFolder](bool on) { RememberReplaceTitles(appFolder, on); });

    const QString notes[] = {QStringLiteral("本替换功能，只是简单的替换，可以替换QQ号，手机号等"),
                             QStringLiteral("替换对象是：商品标题和商品描述内容"),
                             QStringLiteral("复杂的替换，可用淘宝助理‘批量编辑宝贝’功能。")};
    for (int i = 0; i < 3; ++i) {
        QLabel *note = Label(this, QStringLiteral("Label3_%1").arg(i), notes[i], Twips(240, 3720 + i * 600, 5805, 540));
        note->setWordWrap(true);
    }

    // Runs last, once the boxes exist, so the file's pairs land in them.
    Load();
}

ReplacementTable ReplacementWindow::Table() const
{
    ReplacementTable table;
    // Pairs are copied by index, blanks included.
    for (std::size_t i = 0; i < table.find.size(); ++i) {
        table.find[i] = m_find[i]->text();
        table.replace[i] = m_replace[i]->text();
    }
    return table;
}

bool ReplacementWindow::ReplacesTitles() const
{
    return m_titlesToo->isChecked();
}

void ReplacementWindow::Load()
{
    const ReplacementTable table = LoadReplacementTable(m_filePath);
    for (std::size_t i = 0; i < table.find.size(); ++i) {
        m_find[i]->setText(table.find[i]);
        m_replace[i]->setText(table.replace[i]);
    }
}

bool ReplacementWindow::Save()
{
    const ReplacementTable table = Table();
    // Refused before anything is written, and the typed pairs stay in the window.
    if (!ReplacementTableStorable(table)) {
        m_prompts.Message(QStringLiteral("替换内容中不能含有“^”或无法保存的字符，请修改后再保存。"));
        return false;
    }
    if (!SaveReplacementTable(m_filePath, table)) {
        m_prompts.Message(QStringLiteral("保存失败，无法写入文件：") + m_filePath
                          + QStringLiteral("\n请检查软件目录是否可写。替换内容仍保留在窗口中。"));
        return false;
    }
    m_prompts.Message(QStringLiteral("保存完成！"));
    return true;
}

} // namespace velmora
