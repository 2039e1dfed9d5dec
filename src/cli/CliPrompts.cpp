/*
 * Writes prompts to err; each question returns the fixed --yes answer, echoed as [OK] or [Cancel].
 */
#include "cli/CliPrompts.h"

namespace velmora {

void CliPrompts::Message(const QString &text)
{
    m_err << text << Qt::endl;
}

bool CliPrompts::Question(const QString &text)
{
    m_err << text << (m_yes ? " [OK]" : " [Cancel]") << Qt::endl;
    return m_yes;
}

} // namespace velmora
