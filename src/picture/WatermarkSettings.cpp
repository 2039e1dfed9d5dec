/*
 * Turns the watermark window's settings into one line of ten "#"-separated fields and back, and
 * stores that line as a GBK file. A save first checks that the line will load back unchanged
 * (WatermarkSettingsStorable), then writes it through a temporary file. A load reads only the
 * first line and parses it field by field, so a missing or bad field falls back without affecting
 * the others. The typing checks return the message to show, or empty text.
 */
#include "picture/WatermarkSettings.h"

#include "core/Gbk.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "picture/PictureLog.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace velmora {

namespace {

constexpr QChar kSeparator = u'#';
const QString kFallbackPercent = QStringLiteral("50");

// Both bounds are inclusive, and text Decimal::Parse rejects is never within. For 1 to 100: "100"
// passes, while "0", "0.5" and "abc" fail.
bool NumberWithin(const QString &text, int low, int high)
{
    const std::optional<Decimal> number = Decimal::Parse(text);
    return number && number->Compare(Decimal::FromInt(low)) >= 0 && number->Compare(Decimal::FromInt(high)) <= 0;
}

// A percentage field of the file: kept when it is a number from 1 to 100.
QString PercentField(const QStringList &fields, int index)
{
    // A missing field and an out-of-range one are treated the same. With four fields, index 7
    // gives "50"; "0" at index 3 also gives "50".
    if (index < fields.size() && NumberWithin(fields.at(index), 1, 100))
        return fields.at(index);
    return kFallbackPercent;
}

// An absent field leaves box untouched, so it keeps the default WatermarkSettings gave it.
void TakeField(const QStringList &fields, int index, QString &box)
{
    if (index < fields.size())
        box = fields.at(index);
}

} // namespace

QString WatermarkModeText(WatermarkMode mode)
{
    return mode == WatermarkMode::Text ? QStringLiteral("文字水印") : QStringLiteral("图片水印");
}

QString WatermarkSettingsLine(const WatermarkSettings &settings)
{
    const QStringList fields = {WatermarkModeText(settings.mode), CleanField(settings.text), settings.fontSize,
                                settings.transparency, settings.colour[0], settings.colour[1], settings.colour[2],
                                settings.left, settings.top, settings.picturePath};
    return fields.join(kSeparator);
}

WatermarkSettings ParseWatermarkSettingsLine(const QString &line)
{
    // An empty line holds no field at all, not one empty mode field.
    const QStringList fields = line.isEmpty() ? QStringList() : line.split(kSeparator);
    WatermarkSettings settings;
    // With no fields the default Text mode stays; any first field other than the exact text-mode
    // name means Picture mode.
    if (!fields.isEmpty() && fields.first() != WatermarkModeText(WatermarkMode::Text))
        settings.mode = WatermarkMode::Picture;
    TakeField(fields, 1, settings.text);
    TakeField(fields, 2, settings.fontSize);
    settings.transparency = PercentField(fields, 3);
    // Fields 4, 5 and 6 are red, green and blue, matching the order WatermarkSettingsLine writes
    // them.
    for (int channel = 0; channel < 3; ++channel)
        TakeField(fields, 4 + channel, settings.colour[channel]);
    settings.left = PercentField(fields, 7);
    settings.top = PercentField(fields, 8);
    TakeField(fields, 9, settings.picturePath);
    return settings;
}

WatermarkSettings LoadWatermarkSettings(const QString &path)
{
    return ReadWatermarkSettingsFile(path).settings;
}

WatermarkSettingsRead ReadWatermarkSettingsFile(const QString &path)
{
    WatermarkSettingsRead read;
    const RegularFileBytes file = ReadRegularFile(path, kMaxSettingsFileBytes);
    if (file.refused) {
        // A missing file leaves refused empty and returns the default settings. Only other
        // refusals are logged and reported.
        if (file.refused->why != FileRefusal::Missing) {
            qCWarning(lcPicture).noquote() << "watermark settings not read:" << RefusedFileText(*file.refused);
            read.refused = file.refused;
        }
        return read;
    }
    const QString text = GbkToText(file.bytes);
    // Stops at the first CR or LF, so CR LF, a bare LF and no break at all all work. For
    // "a#b\r\nx", end is 3 and the parsed line is "a#b".
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
        ++end;
    read.settings = ParseWatermarkSettingsLine(text.left(end));
    return read;
}

bool WatermarkSettingsStorable(const WatermarkSettings &settings)
{
    // A "#" inside a value (a folder name of the picture path, say) would
    // shift every later field at the next load.
    const QString line = WatermarkSettingsLine(settings);
    // Exactly nine separators means exactly ten fields. The GBK round trip fails whenever a
    // character has no GBK form.
    return line.count(kSeparator) == 9 && !line.contains(u'\r') && !line.contains(u'\n')
        && GbkToText(TextToGbk(line)) == line;
}

bool SaveWatermarkSettings(const QString &path, const WatermarkSettings &settings)
{
    if (!WatermarkSettingsStorable(settings))
        return false;
    // The CR LF is added only after the check, which is why the check can refuse any line break
    // inside a value.
    const QByteArray bytes = TextToGbk(WatermarkSettingsLine(settings) + QStringLiteral("\r\n"));
    QSaveFile file(path);
    // A short write counts as a failure. cancelWriting drops the temporary file, so the file on
    // disk stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qCWarning(lcPicture) << "watermark settings not written:" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    // The target file is replaced only when commit succeeds; its result is what the caller gets.
    return file.commit();
}

CheckedWatermarkText CheckWatermarkText(const QString &typed)
{
    // Every "#" is removed before the length check. A 21-character text holding one "#" becomes 20
    // characters and is kept.
    CheckedWatermarkText checked{QString(typed).remove(kSeparator), QString()};
    // The length is counted in QString units, so a character outside the Basic Multilingual Plane
    // counts as two.
    if (checked.text.size() > kMaxWatermarkText) {
        checked.text.clear();
        checked.message = QStringLiteral("水印文字请在20个以内");
    }
    return checked;
}

QString FontSizeMessage(const QString &typed)
{
    return NumberWithin(typed, 12, 72) ? QString() : QStringLiteral("请输入12至72之间的数字");
}

QString PercentMessage(const QString &typed)
{
    return NumberWithin(typed, 1, 100) ? QString() : QStringLiteral("请输入1至100之间的数字");
}

std::optional<int> WholeNumber(const QString &text)
{
    const std::optional<Decimal> number = Decimal::Parse(text);
    // Text that is no number gives nothing here, before WholeValue is reached.
    if (!number)
        return std::nullopt;
    return number->WholeValue();
}

} // namespace velmora
