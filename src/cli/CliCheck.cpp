/*
 * Runs the check command. It refuses a path that is not a regular file, prints each line of the
 * upload file's report, and returns 0 when clean, 1 with findings.
 */
#include "cli/CliCheck.h"

#include "export/UploadFileCheck.h"

#include <QFileInfo>

namespace velmora {

int RunCheck(ProgramState &, const CliArgs &args, QTextStream &out, QTextStream &err)
{
    const QString path = args.Positional(0);
    if (!QFileInfo(path).isFile())
        return WrongArgument(err, QStringLiteral("%1 is not a file").arg(path));
    const UploadCheckReport report = CheckUploadFile(path);
    for (const QString &line : UploadCheckLines(report))
        out << line << '\n';
    out.flush();
    return report.Clean() ? kExitDone : kExitFailed;
}

} // namespace velmora
