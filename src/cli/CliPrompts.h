#pragma once

#include "core/UserPrompts.h"

#include <QTextStream>

namespace velmora {

// Prompts at a terminal: messages go to standard error, and every OK/Cancel
// question is answered Cancel unless the user said --yes. No dialogs.
class CliPrompts : public UserPrompts
{
public:
    CliPrompts(QTextStream &err, bool answerYes) : m_err(err), m_yes(answerYes) {}

    void Message(const QString &text) override;
    bool Question(const QString &text) override;
    QString OpenFileName(const QString &, const QString &) override { return QString(); }
    QString SaveFileName(const QString &, const QString &) override { return QString(); }
    bool ChooseColor(unsigned &) override { return false; }

private:
    QTextStream &m_err;
    bool m_yes;
};

} // namespace velmora
