// What an interrupted export leaves for the next one to read: the journal
// beside the upload file, and the upload file itself as check and a resume
// read it, row by row.
#include "FuzzInput.h"

#include "export/ExportJournal.h"
#include "export/UploadFileCheck.h"

#include <QDir>

#include <cstdlib>

using namespace velmora;

namespace {

enum Part { Journal, Upload, Failures };

void ReadJournal(const QString &journal, const JournalFiles &files)
{
    JournalProblem problem;
    const std::optional<JournalState> state = ExportJournal::Read(journal, &problem);
    if (!state) {
        JournalProblemText(problem);
        return;
    }
    // What Read took must hold together: positions in order, lengths that
    // never shrink.
    qint64 upload = state->uploadBytes;
    for (qsizetype i = 0; i < state->steps.size(); ++i) {
        const JournalStep &step = state->steps.at(i);
        if (step.position != i || step.uploadBytes < upload || step.position >= state->entries.size())
            std::abort();
        upload = step.uploadBytes;
    }
    ExportJournal::Verify(*state, files);
    ExportOptions options;
    ResumeMismatchOf(*state, options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    const JournalFiles files{fuzz::WriteFuzzFile(QStringLiteral("u.csv"), in.Bytes(Upload)),
                             fuzz::WriteFuzzFile(QStringLiteral("failures.txt"), in.Bytes(Failures))};
    ReadJournal(fuzz::WriteFuzzFile(QStringLiteral("u.csv.journal"), in.Bytes(Journal)), files);
    const UploadCheckReport report = CheckUploadBytes(in.Bytes(Upload), QDir(fuzz::FuzzFolder()).filePath(QStringLiteral("u")));
    UploadCheckLines(report);
    RowsLackingPictures(files.uploadPath, -1, QDir(fuzz::FuzzFolder()).filePath(QStringLiteral("u")));
    return 0;
}
