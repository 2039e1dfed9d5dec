// The watermark's cost follows the mark, not the picture: the same mark is
// stamped on a 300 × 300 and on a 1000 × 1000 picture, in picture mode (a
// 200 × 80 picture blended at 30 %) and in text mode (a bold 24-point text),
// and the run ends with the ratio of the two sizes' times, which stays near
// 1 for a stamping that reads and writes only the pixels under the mark.
#include "picture/WatermarkStamp.h"

#include <QGuiApplication>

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

// Prints as usual and keeps the median processor time of each benchmark for
// the ratios: other work on the machine stretches the wall time of runs this
// short far more than their processor time.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                times[run.run_name.function_name][run.run_name.args] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> times;
};

} // namespace

int main(int argc, char **argv)
{
    // The text mark needs fonts, hence a GUI application; no window shows.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    constexpr double kLimit = 1.5;
    std::printf("\n%-16s %14s %14s %8s\n", "stamping", "300x300 (us)", "1000x1000 (us)", "ratio");
    bool within = true;
    for (const auto &[name, sizes] : reporter.times) {
        const auto small = sizes.find("300");
        const auto large = sizes.find("1000");
        if (small == sizes.end() || large == sizes.end() || small->second <= 0)
            continue;
        const double ratio = large->second / small->second;
        within = within && ratio <= kLimit;
        std::printf("%-16s %14.2f %14.2f %8.2f%s\n", name.c_str() + 3, small->second, large->second, ratio,
                    ratio <= kLimit ? "" : "  (over 1.5)");
    }
    benchmark::Shutdown();
    return within ? 0 : 1;
}
