#pragma once

#include "export/PriceRules.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace velmora {

class UserPrompts;

// "价格规则": the bands of the price rule file, one row each (from, to,
// percent, add-on, ending), and the lowest price. It fills its rows from the
// file when made and writes them back on "保存设置", refusing a faulty table
// with the line at fault; what is typed and not saved is gone once the
// window closes. Each box is checked as it is typed and marked while it
// does not hold what its column takes.
class PriceRulesWindow : public QWidget
{
    Q_OBJECT
public:
    PriceRulesWindow(const QString &filePath, UserPrompts &prompts, QWidget *parent = nullptr);

    // The property a box carries while its text is wrong.
    static constexpr const char *kFaultyProperty = "faulty";

    int BandCount() const { return int(m_rows.size()); }

    // Raises the open window, or makes one when there is none (or it is
    // closing, its unsaved rows with it).
    static void Raise(QPointer<QWidget> &open, const QString &filePath, UserPrompts &prompts, QWidget *parent);
    // Why an export may not start with the rule file at filePath: it
    // cannot be read, or a line is faulty; empty when it can.
    static QString ExportRefusal(const QString &filePath);

public slots:
    // "添加": one empty band more at the end.
    void AddBand();
    // "保存设置": writes the file and tells the user how it went.
    bool Save();

private:
    struct Row
    {
        QWidget *holder = nullptr;
        QLineEdit *from = nullptr;
        QLineEdit *to = nullptr;
        QLineEdit *percent = nullptr;
        QLineEdit *add = nullptr;
        QComboBox *ending = nullptr;
    };

    void Load();
    void AddRow(const PriceBand &band);
    void RemoveRow(QWidget *holder);
    void RenameRows();
    // The table as the file would hold it: one band a line from line 1,
    // the lowest price last.
    QString TableText() const;
    // The refusal of a faulty table, naming the row (or the lowest price).
    QString FaultMessage(const PriceRulesRead &read) const;
    // The first box marked as wrong, as a faulty line; no fault when none is.
    PriceRulesRead FirstMarkedBox() const;

    QString m_filePath;
    UserPrompts &m_prompts;
    QVBoxLayout *m_bandList = nullptr;
    QLineEdit *m_minimum = nullptr;
    std::vector<Row> m_rows;
};

} // namespace velmora
