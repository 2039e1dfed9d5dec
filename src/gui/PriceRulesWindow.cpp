/*
 * Edits the price rule file as a table of band rows plus a lowest price. The constructor builds
 * the fixed frame, then Load fills the rows from the file through AddRow. AddBand and each row's
 * delete button add and remove rows, and RenameRows renumbers the object names after every change.
 * Each box is checked as it is typed. Save first looks for a box marked faulty, then turns the
 * rows into file text with TableText, parses it with ParsePriceRules and writes the result, naming
 * the line at fault when either step refuses.
 */
#include "gui/PriceRulesWindow.h"

#include "core/Numbers.h"
#include "core/UserPrompts.h"
#include "gui/RefusedFileMessages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace velmora {

namespace {

// Shared by the headings and every cell, so each label sits above its column.
constexpr int kCellWidth = 64;

const PriceEnding kEndingChoices[] = {PriceEnding::None, PriceEnding::Whole, PriceEnding::Tenths9,
                                      PriceEnding::Cents99, PriceEnding::Digit9};

// Used by the start price and add-on columns, where a value is required.
bool IsNumber(const QString &text)
{
    return ReadsAsNumber(text);
}

// Used by the end price and the lowest price, where a blank (after trimming) is accepted as well.
bool IsNumberOrBlank(const QString &text)
{
    return text.trimmed().isEmpty() || ReadsAsNumber(text);
}

// The percent column takes any decimal that parses and is not negative, zero included.
bool IsPercent(const QString &text)
{
    const std::optional<Decimal> value = Decimal::Parse(text);
    return value && !value->IsNegative();
}

// A box marked while what it holds is not what its column takes; the mark
// follows every keystroke.
void WatchBox(QLineEdit *box, bool (*accepts)(const QString &))
{
    // Sets the faulty property that FirstMarkedBox reads, together with the colour and tooltip the
    // user sees.
    const auto check = [box, accepts](const QString &text) {
        const bool faulty = !accepts(text);
        box->setProperty(PriceRulesWindow::kFaultyProperty, faulty);
        box->setStyleSheet(faulty ? QStringLiteral("QLineEdit { background-color: #ffc8c8; }") : QString());
        box->setToolTip(faulty ? QStringLiteral("请输入数字") : QString());
    };
    QObject::connect(box, &QLineEdit::textChanged, box, check);
    // Runs once at once, so a box that starts with text its column refuses, as a loaded file may
    // give, is marked before any keystroke.
    check(box->text());
}

QLineEdit *Cell(QWidget *parent, QHBoxLayout *line, const QString &text, bool (*accepts)(const QString &))
{
    auto *box = new QLineEdit(text, parent);
    box->setFixedWidth(kCellWidth);
    line->addWidget(box);
    WatchBox(box, accepts);
    return box;
}

QWidget *Headings(QWidget *parent)
{
    auto *headings = new QWidget(parent);
    auto *line = new QHBoxLayout(headings);
    line->setContentsMargins(0, 0, 0, 0);
    // The five headings follow the order of the cells AddRow makes: from, to, percent, add-on,
    // ending.
    for (const char *heading : {"起价", "止价(不含)", "百分比%", "加价", "尾数"}) {
        auto *label = new QLabel(QString::fromUtf8(heading), headings);
        label->setFixedWidth(kCellWidth);
        line->addWidget(label);
    }
    line->addStretch();
    return headings;
}

} // namespace

PriceRulesWindow::PriceRulesWindow(const QString &filePath, UserPrompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      m_filePath(filePath), m_prompts(prompts)
{
    setObjectName(QStringLiteral("priceRulesForm"));
    setWindowTitle(QStringLiteral("价格规则"));
    setFixedSize(520, 360);
    auto *page = new QVBoxLayout(this);
    page->addWidget(Headings(this));

    auto *scroller = new QScrollArea(this);
    scroller->setWidgetResizable(true);
    auto *bands = new QWidget(scroller);
    m_bandList = new QVBoxLayout(bands);
    m_bandList->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item of the layout, and AddRow inserts each row before it.
    m_bandList->addStretch();
    scroller->setWidget(bands);
    page->addWidget(scroller);

    auto *bottom = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("添加"), this);
    add->setObjectName(QStringLiteral("addBand"));
    connect(add, &QPushButton::clicked, this, &PriceRulesWindow::AddBand);
    bottom->addWidget(add);
    bottom->addWidget(new QLabel(QStringLiteral("最低价"), this));
    m_minimum = new QLineEdit(this);
    m_minimum->setObjectName(QStringLiteral("minimum"));
    m_minimum->setFixedWidth(kCellWidth);
    WatchBox(m_minimum, &IsNumberOrBlank);
    bottom->addWidget(m_minimum);
    bottom->addStretch();
    auto *save = new QPushButton(QStringLiteral("保存设置"), this);
    save->setObjectName(QStringLiteral("save"));
    connect(save, &QPushButton::clicked, this, &PriceRulesWindow::Save);
    bottom->addWidget(save);
    page->addLayout(bottom);
    auto *note = new QLabel(QStringLiteral("每个价格按原价所在的区间计算：原价×百分比+加价，不低于最低价，再按尾数向上取整；"
                                           "不在任何区间的价格按“价格调整”计算。"),
                            this);
    note->setWordWrap(true);
    page->addWidget(note);

    // Comes last, since AddRow needs m_bandList and the lowest price needs m_minimum, both made
    // above.
    Load();
}

void PriceRulesWindow::Raise(QPointer<QWidget> &open, const QString &filePath, UserPrompts &prompts, QWidget *parent)
{
    // A QPointer becomes null once the window deletes itself on close. A window that is hidden but
    // not yet deleted is replaced as well, so its unsaved rows are not brought back.
    if (!open || !open->isVisible()) {
        auto *form = new PriceRulesWindow(filePath, prompts, parent);
        form->setAttribute(Qt::WA_DeleteOnClose);
        open = form;
    }
    open->show();
    open->raise();
    open->activateWindow();
}

// Reads the file afresh, with no window. A refused file and an unparsable one each give a message
// ending in the export not starting; empty text lets the export go on.
QString PriceRulesWindow::ExportRefusal(const QString &filePath)
{
    const PriceRulesFile file = ReadPriceRulesFile(filePath);
    if (file.refused)
        return ExportNotStartedMessage(*file.refused);
    if (!file.read.rules)
        return PriceRulesReadText(file.read) + QStringLiteral("，导出没有开始");
    return QString();
}

void PriceRulesWindow::AddBand()
{
    PriceBand band;
    // The new band begins where the last one ends.
    band.fromText = m_rows.empty() ? QStringLiteral("0") : m_rows.back().to->text().trimmed();
    band.percentText = QStringLiteral("100");
    band.addText = QStringLiteral("0");
    AddRow(band);
}

void PriceRulesWindow::AddRow(const PriceBand &band)
{
    Row row;
    // Rows are children of the scroll area's inner widget, so they scroll with it.
    row.holder = new QWidget(m_bandList->parentWidget());
    auto *line = new QHBoxLayout(row.holder);
    line->setContentsMargins(0, 0, 0, 0);
    row.from = Cell(row.holder, line, band.fromText, &IsNumber);
    row.to = Cell(row.holder, line, band.toText, &IsNumberOrBlank);
    row.percent = Cell(row.holder, line, band.percentText, &IsPercent);
    row.add = Cell(row.holder, line, band.addText, &IsNumber);
    row.ending = new QComboBox(row.holder);
    row.ending->setFixedWidth(kCellWidth);
    for (PriceEnding ending : kEndingChoices)
        row.ending->addItem(PriceEndingText(ending));
    row.ending->setCurrentText(PriceEndingText(band.ending));
    line->addWidget(row.ending);
    auto *remove = new QPushButton(QStringLiteral("删除"), row.holder);
    line->addWidget(remove);
    line->addStretch();
    // Captures the holder rather than an index, since indices shift as other rows go.
    connect(remove, &QPushButton::clicked, this, [this, holder = row.holder] { RemoveRow(holder); });
    // Before the stretch that keeps the rows at the top.
    m_bandList->insertWidget(int(m_rows.size()), row.holder);
    m_rows.push_back(row);
    RenameRows();
}

void PriceRulesWindow::RemoveRow(QWidget *holder)
{
    // A holder no longer in m_rows is ignored, so removing the same row twice does nothing the
    // second time.
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [holder](const Row &row) { return row.holder == holder; });
    if (found == m_rows.end())
        return;
    m_rows.erase(found);
    // Gone at once for the names: the row is deleted once its button's click is over.
    for (QWidget *child : holder->findChildren<QWidget *>())
        child->setObjectName(QString());
    holder->hide();
    holder->deleteLater();
    RenameRows();
}

// Rows are named by their line, counted from 1: "from_1", "remove_1", ...
void PriceRulesWindow::RenameRows()
{
    // Numbers follow the position in m_rows. After removing row 2 of three, the former third row's
    // boxes become from_2, to_2 and so on.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const QString number = QString::number(i + 1);
        const Row &row = m_rows[i];
        row.from->setObjectName(QStringLiteral("from_") + number);
        row.to->setObjectName(QStringLiteral("to_") + number);
        row.percent->setObjectName(QStringLiteral("percent_") + number);
        row.add->setObjectName(QStringLiteral("add_") + number);
        row.ending->setObjectName(QStringLiteral("ending_") + number);
        // The delete button is the only push button in the holder, so findChild returns it.
        row.holder->findChild<QPushButton *>()->setObjectName(QStringLiteral("remove_") + number);
    }
}

void PriceRulesWindow::Load()
{
    const PriceRulesFile file = ReadPriceRulesFile(m_filePath);
    // No file yet is an empty table; a faulty one is named and not shown.
    if (file.refused) {
        if (file.refused->why != FileRefusal::Missing)
            m_prompts.Message(RefusedFileMessage(*file.refused));
        return;
    }
    if (!file.read.rules) {
        m_prompts.Message(PriceRulesReadText(file.read));
        return;
    }
    for (const PriceBand &band : file.read.rules->bands)
        AddRow(band);
    m_minimum->setText(file.read.rules->minimumText);
}

QString PriceRulesWindow::TableText() const
{
    QString text;
    for (const Row &row : m_rows) {
        // Fields are joined with commas in column order, the ending as its shown text. A row 0,
        // 100, 120, 5 gives "0,100,120,5," then the ending's text and a newline.
        text += QStringList{row.from->text(), row.to->text(), row.percent->text(), row.add->text(),
                            row.ending->currentText()}
                    .join(QLatin1Char(','))
              + QLatin1Char('\n');
    }
    if (!m_minimum->text().trimmed().isEmpty())
        text += QStringLiteral("min,") + m_minimum->text() + QLatin1Char('\n');
    return text;
}

QString PriceRulesWindow::FaultMessage(const PriceRulesRead &read) const
{
    if (read.line > int(m_rows.size()))
        return QStringLiteral("最低价有误：") + PriceRuleFaultText(read.fault);
    return PriceRulesReadText(read);
}

PriceRulesRead PriceRulesWindow::FirstMarkedBox() const
{
    // Reads the property that WatchBox keeps current.
    const auto marked = [](const QLineEdit *box) { return box->property(kFaultyProperty).toBool(); };
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        // Checked left to right, so a row with both its start and its percent marked reports the
        // start.
        const std::pair<const QLineEdit *, PriceRuleFault> boxes[] = {
            {row.from, PriceRuleFault::FromNotNumber},
            {row.to, PriceRuleFault::ToNotNumber},
            {row.percent, PriceRuleFault::PercentNotNumber},
            {row.add, PriceRuleFault::AddNotNumber},
        };
        for (const auto &[box, fault] : boxes) {
            if (marked(box))
                return {std::nullopt, int(i) + 1, fault};
        }
    }
    // The lowest price is reported on line n+1, its place in TableText, so that FaultMessage names
    // it.
    if (marked(m_minimum))
        return {std::nullopt, int(m_rows.size()) + 1, PriceRuleFault::MinimumNotNumber};
    return {};
}

bool PriceRulesWindow::Save()
{
    // A marked box may hold what the file would take for a comment or a
    // field break: it is refused before the table is read as a file.
    PriceRulesRead read = FirstMarkedBox();
    // The table is parsed only when no box is marked; a parse refusal carries its own line and
    // fault.
    if (read.fault == PriceRuleFault::None)
        read = ParsePriceRules(TableText());
    if (!read.rules) {
        m_prompts.Message(FaultMessage(read) + QStringLiteral("，没有保存。"));
        return false;
    }
    // Only a table that parsed is written. When the write fails, the rows stay in the window for
    // another try.
    if (!WritePriceRulesFile(m_filePath, *read.rules)) {
        m_prompts.Message(QStringLiteral("保存失败，无法写入文件：") + m_filePath
                          + QStringLiteral("\n请检查软件目录是否可写。价格规则仍保留在窗口中。"));
        return false;
    }
    m_prompts.Message(QStringLiteral("保存完成！"));
    return true;
}

} // namespace velmora
