#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace velmora {

class UserPrompts;

// After an export whose report has warnings: the window asks once whether
// to open the report, and opens it in the system's browser.
class ReportOffer
{
public:
    using Opener = std::function<bool(const QUrl &)>;
    static const QString kQuestion; // "是否查看导出报告？"

    ReportOffer();
    // Where the report is opened; tests record the request instead.
    void SetOpener(Opener opener) { m_opener = std::move(opener); }

    // The warnings' texts, one a line, then the question.
    static QString QuestionText(const QStringList &warnings);
    // Asks when there are warnings and a report; true when it was opened.
    bool Offer(UserPrompts &prompts, const QString &reportPath, const QStringList &warnings) const;

private:
    Opener m_opener;
};

} // namespace velmora
