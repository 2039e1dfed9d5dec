/*
 * Turns a finished RunReport into a JSON document and an HTML page, and writes both into the
 * picture folder. Two tables, indexed by enum value, give each field and failure reason a key for
 * the JSON and a caption for people to read. Each field's share is filled against a denominator
 * from ReportFieldOf, and ReportWarnings turns low shares into warnings. The JSON and the HTML
 * each compute those warnings on their own call. Each file is written through QSaveFile, so a
 * failed write leaves the old file in place.
 */
#include "export/RunReport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace velmora {

namespace {

// key names the field in the JSON and the journal; caption is shown in the HTML and in warnings.
// everySoundItem decides whether a low fill can raise a warning.
struct FieldNames
{
    const char *key;
    const char *caption; // UTF-8
    bool everySoundItem;
};
// Looked up by int(field), so the rows must follow the order of ReportField.
constexpr FieldNames kFields[kReportFieldCount] = {
    {"title", "宝贝标题", true},
    {"category", "宝贝类目", true},
    {"price", "宝贝价格", true},
    {"stock", "宝贝数量", true},
    {"location", "所在地", true},
    {"main_pictures", "宝贝主图", true},
    {"property_pictures", "属性图片", false},
    {"skus", "销售属性", false},
    {"properties", "宝贝属性", false},
    {"description", "宝贝描述", true},
    {"description_pictures", "描述图片", false},
};

struct ReasonNames
{
    const char *key;
    const char *caption; // UTF-8
};
// Looked up by int(reason), so the order must follow FailureReason. The keys are also written into
// journal words, and a renamed key makes older words unreadable to ReasonNamed.
constexpr ReasonNames kReasons[] = {
    {"no-title", "没有取到标题"},     {"no-description", "没有取到描述"},
    {"blocked", "被要求验证或登录"},  {"timeout", "等待超时"},
    {"http-status", "服务器返回错误"}, {"too-large", "内容超过大小上限"},
    {"network", "网络连接失败"},      {"write-failed", "无法写入文件"},
    {"picture-missing", "图片没有下载到"}, {"past-bound", "超出可导出的数量"},
};

const FieldNames &NamesOf(ReportField field)
{
    return kFields[int(field)];
}

QJsonObject FieldsJson(const RunReport &report)
{
    QJsonObject fields;
    for (int i = 0; i < kReportFieldCount; ++i) {
        const auto field = ReportField(i);
        fields.insert(ReportFieldName(field),
                      QJsonObject{{QStringLiteral("filled"), report.filled.at(i)},
                                  {QStringLiteral("of"), ReportFieldOf(report, field)}});
    }
    return fields;
}

QJsonArray FailuresJson(const RunReport &report)
{
    QJsonArray failures;
    for (const ReportFailure &failure : report.failures) {
        failures.append(QJsonObject{{QStringLiteral("address"), failure.address},
                                    {QStringLiteral("reason"), FailureReasonName(failure.reason)},
                                    {QStringLiteral("detail"), failure.detail}});
    }
    return failures;
}

QJsonArray ChangesJson(const RunReport &report)
{
    QJsonArray changes;
    for (const ReportChange &change : report.changes) {
        changes.append(QJsonObject{{QStringLiteral("item"), change.item},
                                   {QStringLiteral("field"), change.field},
                                   {QStringLiteral("old"), change.before},
                                   {QStringLiteral("new"), change.after}});
    }
    return changes;
}

QJsonArray WarningsJson(const std::vector<ReportWarning> &warnings)
{
    QJsonArray array;
    for (const ReportWarning &warning : warnings) {
        array.append(QJsonObject{{QStringLiteral("field"), ReportFieldName(warning.field)},
                                 {QStringLiteral("filled"), warning.filled},
                                 {QStringLiteral("of"), warning.of},
                                 {QStringLiteral("rule_page"), warning.rulePage},
                                 {QStringLiteral("text"), warning.text}});
    }
    return array;
}

QString TimeText(const QDateTime &time)
{
    return time.toString(Qt::ISODate);
}

QString WarningText(ReportField field, int filled, int of, const QString &rulePage)
{
    // With the title caption, of 40 and filled 15, the text says 25 of 40 items are empty.
    return QStringLiteral("%1在%2件商品中有%3件为空，规则页%4可能已过期")
        .arg(ReportFieldCaption(field))
        .arg(of)
        .arg(of - filled)
        .arg(rulePage);
}

QString Escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString SummaryHtml(const RunReport &report)
{
    const auto row = [](const QString &name, const QString &value) {
        // The name is a fixed caption and left as it is; only the value is escaped.
        return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(name, Escaped(value));
    };
    QString html = QStringLiteral("<table class=\"summary\">\n");
    html += row(QStringLiteral("开始"), TimeText(report.started));
    html += row(QStringLiteral("结束"), TimeText(report.ended) + (report.stopped ? QStringLiteral("（已停止）") : QString()));
    // Any route other than "api" is shown as the item pages.
    html += row(QStringLiteral("数据来源"), report.route == QLatin1String("api") ? QStringLiteral("开放平台接口")
                                                                                   : QStringLiteral("商品页面"));
    html += row(QStringLiteral("格式"), report.layout);
    html += row(QStringLiteral("网址数"), QString::number(report.entries));
    html += row(QStringLiteral("成功"), QString::number(report.rows));
    html += row(QStringLiteral("失败"), QString::number(report.failed));
    html += row(QStringLiteral("超出数量"), QString::number(report.pastBound));
    html += row(QStringLiteral("图片"), QStringLiteral("下载%1张，失败%2张，保留网络地址%3张")
                                          .arg(report.picturesStored)
                                          .arg(report.picturesFailed)
                                          .arg(report.picturesLeftRemote));
    return html + QStringLiteral("</table>\n");
}

QString WarningsHtml(const std::vector<ReportWarning> &warnings)
{
    if (warnings.empty())
        return QString();
    QString html = QStringLiteral("<ul class=\"warnings\">\n");
    for (const ReportWarning &warning : warnings)
        html += QStringLiteral("<li>%1</li>\n").arg(Escaped(warning.text));
    return html + QStringLiteral("</ul>\n");
}

// One bar a field: its caption, the filled share as a bar, "n/of".
QString FieldBarsHtml(const RunReport &report)
{
    // The bar width is filled times 300 over of, computed in 64 bits so the product cannot
    // overflow. 30 filled of 40 gives 225, and a field with no items gets no bar.
    constexpr int kBarWidth = 300;
    constexpr int kRowHeight = 22;
    // The 260 extra pixels hold the caption on the left and the count on the right; there is one
    // row per field.
    QString svg = QStringLiteral("<svg class=\"fields\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\""
                                 " role=\"img\" aria-label=\"字段填充率\">\n")
                      .arg(kBarWidth + 260)
                      .arg(kRowHeight * kReportFieldCount);
    for (int i = 0; i < kReportFieldCount; ++i) {
        const auto field = ReportField(i);
        const int of = ReportFieldOf(report, field);
        const int width = of > 0 ? int(qint64(kBarWidth) * report.filled.at(i) / of) : 0;
        const int y = i * kRowHeight;
        // A grey bar of full width is drawn first, and the green filled part is drawn over it at
        // the same place.
        svg += QStringLiteral("<text x=\"0\" y=\"%1\">%2</text>"
                              "<rect x=\"110\" y=\"%3\" width=\"%4\" height=\"14\" fill=\"#ddd\"/>"
                              "<rect x=\"110\" y=\"%3\" width=\"%5\" height=\"14\" fill=\"#4a8\"/>"
                              "<text x=\"%6\" y=\"%1\">%7/%8</text>\n")
                   .arg(y + 15)
                   .arg(ReportFieldCaption(field))
                   .arg(y + 3)
                   .arg(kBarWidth)
                   .arg(width)
                   .arg(120 + kBarWidth)
                   .arg(report.filled.at(i))
                   .arg(of);
    }
    return svg + QStringLiteral("</svg>\n");
}

QString FailuresHtml(const RunReport &report)
{
    if (report.failures.empty())
        return QStringLiteral("<p>没有失败的商品。</p>\n");
    QString html = QStringLiteral("<table class=\"failures\">\n<tr><th>网址</th><th>原因</th><th>详情</th></tr>\n");
    for (const ReportFailure &failure : report.failures) {
        // The reason's key goes into the attribute unescaped, since it comes from the fixed table;
        // the address and detail come from outside and are escaped.
        html += QStringLiteral("<tr><td>%1</td><td data-reason=\"%2\">%3</td><td>%4</td></tr>\n")
                    .arg(Escaped(failure.address), FailureReasonName(failure.reason),
                         FailureReasonCaption(failure.reason), Escaped(failure.detail));
    }
    return html + QStringLiteral("</table>\n");
}

QString ChangesHtml(const RunReport &report)
{
    if (report.changes.empty())
        return QString();
    QString html = QStringLiteral("<h2>有变化的商品</h2>\n<table class=\"changes\">\n"
                                  "<tr><th>商品</th><th>字段</th><th>原来</th><th>现在</th></tr>\n");
    for (const ReportChange &change : report.changes) {
        html += QStringLiteral("<tr><td>%1</td><td data-field=\"%2\">%2</td><td>%3</td><td>%4</td></tr>\n")
                    .arg(Escaped(change.item), Escaped(change.field), Escaped(change.before), Escaped(change.after));
    }
    return html + QStringLiteral("</table>\n");
}

bool WriteWhole(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and renames it only on commit. commit returns false if
    // the open, the write or the rename failed, and the old file then stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

QString ReportFieldName(ReportField field)
{
    return QLatin1String(NamesOf(field).key);
}

QString ReportFieldCaption(ReportField field)
{
    return QString::fromUtf8(NamesOf(field).caption);
}

bool EverySoundItemHas(ReportField field)
{
    return NamesOf(field).everySoundItem;
}

QString FailureReasonName(FailureReason reason)
{
    return QLatin1String(kReasons[int(reason)].key);
}

QString FailureReasonCaption(FailureReason reason)
{
    return QString::fromUtf8(kReasons[int(reason)].caption);
}

int ReportFieldOf(const RunReport &report, ReportField field)
{
    const bool overTried = field == ReportField::Title || field == ReportField::Description;
    // Title and description count over tried items, and the rest over written rows, each without
    // the untallied ones. With 50 tried, 45 rows, 5 untallied tried and 4 untallied rows, title is
    // out of 45 and price out of 41.
    return overTried ? report.tried - report.untalliedTried : report.rows - report.untalliedRows;
}

std::vector<ReportWarning> ReportWarnings(const RunReport &report)
{
    std::vector<ReportWarning> warnings;
    // No warnings until at least kWarnAfterTried items were tried, so that a few early failures do
    // not raise alarms.
    if (report.tried < kWarnAfterTried)
        return warnings;
    for (int i = 0; i < kReportFieldCount; ++i) {
        const auto field = ReportField(i);
        const int of = ReportFieldOf(report, field);
        const int filled = report.filled.at(i);
        // A warning needs a field every sound item has, a denominator above zero, and fewer than
        // half filled. Of 40, filled 19 warns (38 < 40), but filled 20 does not.
        if (!EverySoundItemHas(field) || of == 0 || 2 * filled >= of)
            continue;
        const QString &rulePage = report.rulePages.at(i);
        warnings.push_back({field, filled, of, rulePage, WarningText(field, filled, of, rulePage)});
    }
    return warnings;
}

QByteArray ReportJson(const RunReport &report)
{
    const QJsonObject pictures{{QStringLiteral("stored"), report.picturesStored},
                               {QStringLiteral("failed"), report.picturesFailed},
                               {QStringLiteral("left_remote"), report.picturesLeftRemote}};
    const QJsonObject json{
        {QStringLiteral("started"), TimeText(report.started)},
        {QStringLiteral("ended"), TimeText(report.ended)},
        {QStringLiteral("stopped"), report.stopped},
        {QStringLiteral("route"), report.route},
        {QStringLiteral("layout"), report.layout},
        {QStringLiteral("options"), report.options},
        {QStringLiteral("entries"), report.entries},
        {QStringLiteral("tried"), report.tried},
        {QStringLiteral("rows"), report.rows},
        {QStringLiteral("failed"), report.failed},
        {QStringLiteral("past_bound"), report.pastBound},
        {QStringLiteral("pictures"), pictures},
        {QStringLiteral("fields"), FieldsJson(report)},
        {QStringLiteral("failures"), FailuresJson(report)},
        {QStringLiteral("warnings"), WarningsJson(ReportWarnings(report))},
        {QStringLiteral("changes"), ChangesJson(report)},
    };
    // Warnings are recomputed from the report here rather than stored in it.
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

QByteArray ReportHtml(const RunReport &report)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>导出报告</title>\n"
        "<style>body{font-family:sans-serif;margin:1em}th{text-align:left;padding-right:1em}"
        ".warnings{color:#c00;font-weight:bold}.failures td,.failures th{border-bottom:1px solid #ccc;"
        "padding:2px 8px}</style>\n</head>\n<body>\n<h1>导出报告</h1>\n");
    html += SummaryHtml(report);
    html += WarningsHtml(ReportWarnings(report));
    html += QStringLiteral("<h2>字段填充率</h2>\n") + FieldBarsHtml(report);
    html += QStringLiteral("<h2>失败的商品</h2>\n") + FailuresHtml(report);
    html += ChangesHtml(report);
    html += QStringLiteral("</body>\n</html>\n");
    // UTF-8, matching the charset the page declares.
    return html.toUtf8();
}

bool WriteRunReport(const QString &pictureFolder, const RunReport &report)
{
    const QDir folder(pictureFolder);
    // Both files are attempted even if the first fails; true only when both were written.
    const bool json = WriteWhole(folder.filePath(kReportJsonName), ReportJson(report));
    const bool html = WriteWhole(folder.filePath(kReportHtmlName), ReportHtml(report));
    return json && html;
}

} // namespace velmora
