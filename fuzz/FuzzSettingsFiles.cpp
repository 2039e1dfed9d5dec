// The settings files of the app folder: re.txt, setsy.txt, app.txt with
// ifapp.txt, and velmora.ini.
#include "FuzzInput.h"

#include "export/ReplacementTable.h"
#include "picture/WatermarkSettings.h"
#include "sources/Credentials.h"
#include "sources/ProgramState.h"
#include "web/WebConfig.h"

#include <cstdlib>

using namespace velmora;

namespace {

enum Part { Replacements, Watermark, OwnPairs, OwnChoice, Settings };

void ReadReplacements(const QByteArray &bytes)
{
    const ReplacementTable table = LoadReplacementTable(fuzz::WriteFuzzFile(QStringLiteral("re.txt"), bytes));
    // What the file held was cut at every "^": written back and read again
    // it comes out the same.
    if (ReplacementTableStorable(table) && ParseReplacementLine(ReplacementLine(table)) != table)
        std::abort();
}

void ReadWatermark(const QByteArray &bytes)
{
    const WatermarkSettings settings =
        LoadWatermarkSettings(fuzz::WriteFuzzFile(QString::fromLatin1(kWatermarkSettingsFile), bytes));
    for (const QString &box : {settings.fontSize, settings.transparency, settings.left, settings.top})
        WholeNumber(box);
    FontSizeMessage(settings.fontSize);
    PercentMessage(settings.transparency);
    CheckWatermarkText(settings.text);
    WatermarkSettingsStorable(settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::FuzzInput in(data, size);
    ReadReplacements(in.Bytes(Replacements));
    ReadWatermark(in.Bytes(Watermark));
    fuzz::WriteFuzzFile(QStringLiteral("app.txt"), in.Bytes(OwnPairs));
    fuzz::WriteFuzzFile(QStringLiteral("ifapp.txt"), in.Bytes(OwnChoice));
    const QString ini = fuzz::WriteFuzzFile(QStringLiteral("velmora.ini"), in.Bytes(Settings));
    WebConfig::Load(ini);

    // The state reads velmora.ini of its folder too.
    const ProgramState state(fuzz::FuzzFolder());
    const CredentialsText own = ReadOwnCredentials(state);
    CutCredentials(own.text, own.usingOwn);
    CutCredentials(own.text, !own.usingOwn);
    UnscrambleAppParameter(own.text);
    return 0;
}
