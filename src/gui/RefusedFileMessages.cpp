/*
 * Builds the window's messages for refused files and unreadable export journals. Both the export
 * message and the journal message, when the file itself was refused, start from
 * RefusedFileMessage.
 */
#include "gui/RefusedFileMessages.h"

namespace velmora {

QString RefusedFileMessage(const RefusedFile &refused)
{
    const QString file = QStringLiteral("文件‘") + refused.path + QStringLiteral("’");
    switch (refused.why) {
    case FileRefusal::Missing:
        return file + QStringLiteral("不存在");
    case FileRefusal::NotRegular:
        return file + QStringLiteral("不是普通文件（可能是管道、设备或文件夹），没有读取");
    case FileRefusal::TooLarge:
        return file + QStringLiteral("大于这类文件最多的") + QString::number(refused.bound)
             + QStringLiteral("字节，没有读取");
    case FileRefusal::Unreadable:
        // Unreadable, and any value not named above, fall through to the general message after the
        // switch.
        break;
    }
    return file + QStringLiteral("无法读取");
}

QString ExportNotStartedMessage(const RefusedFile &refused)
{
    return RefusedFileMessage(refused) + QStringLiteral("，导出没有开始");
}

QString UnreadableJournalMessage(const QString &path, const JournalProblem &problem)
{
    const QString cannotContinue = QStringLiteral("，上次的导出无法继续");
    // A refusal of the file itself takes precedence over the journal's own line and kind.
    if (problem.file)
        return RefusedFileMessage(*problem.file) + cannotContinue;
    const QString journal = QStringLiteral("上次导出的记录文件‘") + path + QStringLiteral("’");
    const QString what = problem.kind == JournalProblem::Kind::Damaged ? QStringLiteral("已损坏")
                                                                       : QStringLiteral("无法读取");
    // Line 0 is the journal's start, where the entry list is.
    const QString where = problem.line > 0 ? QStringLiteral("第") + QString::number(problem.line) + QStringLiteral("行")
                                           : QStringLiteral("开头（商品网址列表）");
    return journal + where + what + cannotContinue;
}

} // namespace velmora
