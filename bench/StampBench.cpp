// The watermark's cost follows the mark, not the picture: the same mark is
// stamped on a 300 × 300 and on a 1000 × 1000 picture, in picture mode (a
// 200 × 80 picture blended at 30 %) and in text mode (a bold 24-point text),
// and the run ends with the ratio of the two sizes' times, which stays near
// 1 for a stamping that reads and writes only the pixels under the mark.
#include "picture/WatermarkStamp.h"

#include <QGuiApplication>

#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace velmora;

namespace {

QImage Target(int side)
{
    QImage picture(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF);
    }
    return picture;
}

Watermark PictureMark()
{
    Watermark watermark;
    watermark.settings.mode = WatermarkMode::Picture;
    watermark.settings.transparency = QStringLiteral("30");
    watermark.picture = QImage(200, 80, QImage::Format_RGB32);
    watermark.picture.fill(qRgb(30, 60, 120));
    return watermark;
}

Watermark TextMark()
{
    Watermark watermark;
    watermark.settings.text = QStringLiteral("Velmora水印");
    watermark.settings.fontSize = QStringLiteral("24");
    watermark.picture = QImage(100, 40, QImage::Format_RGB32);
    watermark.picture.fill(qRgb(30, 60, 120));
    return watermark;
}

// The picture is stamped again and again in place, as "测试水印" pressed
// repeatedly would; it stays the only owner of its pixels, so no copy of
// the whole picture is ever made.
void Measure(benchmark::State &state, const Watermark &watermark)
{
    QImage target = Target(int(state.range(0)));
    for (auto _ : state) {
        if (StampPreview(target, watermark) != StampOutcome::Stamped) {
            state.SkipWithError("the mark was not stamped");
            break;
        }
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_StampPicture(benchmark::State &state)
{
    Measure(state, PictureMark());
}

void BM_StampText(benchmark::State &state)
{
    Measure(state, TextMark());
}

BENCHMARK(BM_StampPicture)->Arg(300)->Arg(1000)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StampText)->Arg(300)->Arg(1000)->Repetitions(5)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The text mark needs fonts, hence a GUI application; no window shows.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Processor time: other work on the machine stretches the wall time of
    // runs this short far more than their processor time.
    RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool within = reporter.PrintRatios("stamping", "300", "1000", "300x300 (us)", "1000x1000 (us)", 1.5);
    benchmark::Shutdown();
    return within ? 0 : 1;
}
