#pragma once

#include "core/RegularFile.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

enum class WatermarkMode { Text, Picture };

// "文字水印" or "图片水印", as the settings file and the options name them.
QString WatermarkModeText(WatermarkMode mode);

// The ten watermark settings as the watermark window's boxes hold them:
// texts, possibly out of range or no number at all (the checks while typing
// warn but never refuse). The defaults are the window's design values.
struct WatermarkSettings
{
    WatermarkMode mode = WatermarkMode::Text;           // "文字水印" / "图片水印"
    QString text = QStringLiteral("Orvanta");           // "水印文字"
    QString fontSize = QStringLiteral("16");            // "字号：", points
    QString transparency = QStringLiteral("30");        // "透明度：", percent
    std::array<QString, 3> colour = {QStringLiteral("255"), QStringLiteral("0"), QStringLiteral("0")}; // red, green, blue
    QString left = QStringLiteral("50");                // "左边距", percent
    QString top = QStringLiteral("50");                 // "上边距", percent
    QString picturePath;                                // "水印图片"

    bool operator==(const WatermarkSettings &other) const = default;
};

// The settings file of the app folder.
inline constexpr const char *kWatermarkSettingsFile = "setsy.txt";

// The line of "setsy.txt" without its line break: the ten values joined by
// "#", the text through CleanField, the others as they are.
QString WatermarkSettingsLine(const WatermarkSettings &settings);

// Reads a line back as the window loads it: field 0 "文字水印" is text mode
// and anything else picture mode; transparency and margins that are no
// number from 1 to 100 (or missing) become "50"; other missing fields keep
// their design values.
WatermarkSettings ParseWatermarkSettingsLine(const QString &line);

// A settings file is one short line; anything far larger is not one.
inline constexpr qint64 kMaxSettingsFileBytes = 64 * 1024;

// The first line of the GBK file at path; the design values when the file
// cannot be read.
WatermarkSettings LoadWatermarkSettings(const QString &path);

// The same, saying why a file that is there was not read: not a regular
// file, or larger than a settings file. A missing file is no refusal: it
// gives the design values, as a window that never saved does.
struct WatermarkSettingsRead
{
    WatermarkSettings settings;
    std::optional<RefusedFile> refused;
};
WatermarkSettingsRead ReadWatermarkSettingsFile(const QString &path);

// True when the line survives a save and a load: one line of GBK with no
// "#" inside a value.
bool WatermarkSettingsStorable(const WatermarkSettings &settings);

// Writes the line and CR LF in GBK, whole (temporary file, then renamed).
// False when the settings are not storable or the file cannot be written;
// the file on disk is then left as it was.
bool SaveWatermarkSettings(const QString &path, const WatermarkSettings &settings);

// The checks while typing. Each gives the message to show, or the empty
// text when the box's text passes.
inline constexpr int kMaxWatermarkText = 20;
struct CheckedWatermarkText
{
    QString text;    // what the box is to hold
    QString message; // empty when nothing is to be said
};
// Every "#" goes at once; a text longer than 20 characters is emptied.
CheckedWatermarkText CheckWatermarkText(const QString &typed);
// "请输入12至72之间的数字" unless the text is a number from 12 to 72.
QString FontSizeMessage(const QString &typed);
// "请输入1至100之间的数字" unless the text is a number from 1 to 100
// (transparency and both margins).
QString PercentMessage(const QString &typed);

// A box's whole-number value (a fraction is dropped, the value held to the
// range of int); nothing when the text is no number.
std::optional<int> WholeNumber(const QString &text);

} // namespace velmora
