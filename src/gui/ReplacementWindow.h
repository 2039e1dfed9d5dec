#pragma once

#include "export/ReplacementTable.h"

#include <QString>
#include <QWidget>

#include <array>

class QLineEdit;

class QCheckBox;

namespace velmora {

class UserPrompts;

// Form3, "商品标题和描述替换": the five find/replace pairs. It fills its
// boxes from the replacement file when made and writes them back on "保存";
// what is typed and not saved is gone once the window closes.
class ReplacementWindow : public QWidget
{
    Q_OBJECT
public:
    ReplacementWindow(const QString &filePath, UserPrompts &prompts, QWidget *parent = nullptr);

    // The texts of the boxes as they are now, saved or not.
    ReplacementTable Table() const;
    // "同时替换标题": the pairs go into the titles too.
    bool ReplacesTitles() const;

    // The choice as velmora.ini in the app folder remembers it (off when
    // it says nothing), and remembering it there.
    static bool RememberedReplaceTitles(const QString &appFolder);
    static bool RememberReplaceTitles(const QString &appFolder, bool on);

public slots:
    // "保存": writes the file and tells the user how it went. The boxes keep
    // their texts either way.
    bool Save();

private:
    void Load();

    QString m_filePath;
    UserPrompts &m_prompts;
    QCheckBox *m_titlesToo = nullptr;
    std::array<QLineEdit *, 5> m_find{};
    std::array<QLineEdit *, 5> m_replace{};
};

} // namespace velmora
