#include "FuzzInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace velmora::fuzz {

namespace {

// Warnings about odd input are expected by the thousand; printing them
// would only slow the run down.
void QuietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void InitFuzzProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qInstallMessageHandler(QuietMessages);
    static int argc = 1;
    static char name[] = "velmora-fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

QString FuzzFolder()
{
    // Memory-backed when the machine has it: every input writes its files.
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QStringLiteral("/dev/shm/velmora-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/velmora-fuzz-XXXXXX"));
    return folder.path();
}

QString WriteFuzzFile(const QString &name, const QByteArray &bytes)
{
    const QString path = FuzzFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

} // namespace velmora::fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    velmora::fuzz::InitFuzzProcess();
    return 0;
}
