/*
 * Asks the user, through UserPrompts, whether to open an export report after its warnings, and
 * opens the report through a replaceable opener that by default hands the file's URL to
 * QDesktopServices.
 */
#include "gui/ReportOffer.h"

#include "core/UserPrompts.h"
#include "gui/GuiLog.h"

#include <QDesktopServices>

namespace velmora {

const QString ReportOffer::kQuestion = QStringLiteral("是否查看导出报告？");

ReportOffer::ReportOffer() : m_opener([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {}

QString ReportOffer::QuestionText(const QStringList &warnings)
{
    // Warnings "a" and "b" give "a\nb\n" followed by the question.
    return warnings.join(QLatin1Char('\n')) + QLatin1Char('\n') + kQuestion;
}

bool ReportOffer::Offer(UserPrompts &prompts, const QString &reportPath, const QStringList &warnings) const
{
    // With nothing to warn about or no report file, no question is asked.
    if (warnings.isEmpty() || reportPath.isEmpty())
        return false;
    if (!prompts.Question(QuestionText(warnings)))
        return false;
    const bool opened = m_opener(QUrl::fromLocalFile(reportPath));
    if (!opened)
        qCWarning(lcGui).noquote() << "the export report could not be opened:" << reportPath;
    return opened;
}

} // namespace velmora
