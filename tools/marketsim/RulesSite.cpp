/*
 * Publishes a rule set folder under /soft/ on the rules host. serve decodes and checks the path,
 * tries the registered dynamic pages (including the mapping script), and then serves a file below
 * the canonical root. Text files get their placeholders replaced and are converted with
 * GbkText::toWire before sending.
 */
#include "RulesSite.h"

#include "GbkText.h"
#include "MappingScript.h"
#include "Router.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <memory>

namespace {

const QByteArray SoftPrefix = "/soft/";

HttpResponse missing()
{
    return HttpResponse::make(404, "text/html; charset=gbk",
                              "<html><head><title>404</title></head>"
                              "<body><h1>404 - File or directory not found.</h1></body></html>");
}

} // namespace

// canonicalFilePath is empty when the folder does not exist; every file request then gets 404,
// while dynamic pages still answer.
RulesSite::RulesSite(const QString &rootDir)
    : m_root(QFileInfo(rootDir).canonicalFilePath())
{
    // The mapping script of a rule set folder answers per request.
    auto script = std::make_shared<const MappingScript>(m_root);
    // The shared_ptr lets every copy of the handler use one script. The pattern matches a relative
    // path such as "kavrel/set1/dx_list2.asp", where the middle segment has no "/". The query is
    // not part of the relative path.
    addPage(QRegularExpression(QStringLiteral("kavrel/[^/]+/dx_list2\\.asp")),
            [script](const HttpRequest &request, const QString &) { return script->answer(request); });
}

void RulesSite::addPage(const QRegularExpression &pattern, Page page)
{
    m_pages.append({QRegularExpression(QRegularExpression::anchoredPattern(pattern.pattern()), pattern.patternOptions()),
                    std::move(page)});
}

void RulesSite::install(Router &router)
{
    // One prefix route sends every path below /soft/ to serve, which picks between the dynamic
    // pages and the files.
    router.addPrefix(HostRole::Rules, QString::fromLatin1(SoftPrefix),
                     [this](const HttpRequest &request) { return serve(request); });
}

std::optional<QString> RulesSite::relativePath(const QByteArray &requestPath)
{
    if (!requestPath.startsWith(SoftPrefix))
        return std::nullopt;
    const QByteArray encoded = requestPath.mid(SoftPrefix.size());
    // Decoding happens after the prefix is stripped, so an encoded "%2E%2E" becomes ".." and is
    // caught by the segment check below.
    const QString path = QUrl::fromPercentEncoding(encoded);
    // Besides "..", refuse what another platform would read as a root or a
    // drive ("\\", "C:"), so a rule set behaves the same wherever it is served.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(0)) || path.contains(QLatin1Char(':')))
        return std::nullopt;
    // Empty segments are refused too, so "a//b" and a trailing "/" give no path.
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    }
    return path;
}

QByteArray RulesSite::contentType(const QString &fileName)
{
    // Only the part after the last dot counts, lower-cased, so "RULES.HTM" is served as HTML.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("htm") || ext == QLatin1String("html") || ext == QLatin1String("asp"))
        return "text/html; charset=gbk";
    if (ext == QLatin1String("txt"))
        return "text/plain; charset=gbk";
    if (ext == QLatin1String("js"))
        return "application/javascript; charset=gbk";
    if (ext == QLatin1String("css"))
        return "text/css; charset=gbk";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "image/jpeg";
    if (ext == QLatin1String("png"))
        return "image/png";
    if (ext == QLatin1String("gif"))
        return "image/gif";
    if (ext == QLatin1String("bmp"))
        return "image/bmp";
    if (ext == QLatin1String("ico"))
        return "image/x-icon";
    return "application/octet-stream";
}

void RulesSite::setPlaceholders(const QList<QPair<QString, QString>> &values)
{
    // Each call replaces the whole previous set instead of adding to it.
    m_placeholders.clear();
    // Keys are stored as "{{Key}}" in UTF-8 bytes because replacement works on the raw file bytes
    // before the GBK conversion.
    for (const auto &[key, value] : values)
        m_placeholders.append({QByteArray("{{") + key.toUtf8() + QByteArray("}}"), value.toUtf8()});
}

HttpResponse RulesSite::serve(const HttpRequest &request) const
{
    const std::optional<QString> relative = relativePath(request.path);
    if (!relative)
        return missing();
    for (const DynamicPage &page : m_pages) {
        if (page.pattern.match(*relative).hasMatch())
            return page.page(request, *relative);
    }
    return serveFile(*relative);
}

HttpResponse RulesSite::serveFile(const QString &relativePath) const
{
    if (m_root.isEmpty())
        return missing();
    // Resolve links too: a link inside the folder must not lead out of it.
    const QString canonical = QFileInfo(m_root + QLatin1Char('/') + relativePath).canonicalFilePath();
    // Requiring the root plus "/" rejects the root itself and a sibling such as "rules2" next to
    // "rules". isFile keeps folders out.
    if (canonical.isEmpty() || !canonical.startsWith(m_root + QLatin1Char('/')) || !QFileInfo(canonical).isFile())
        return missing();
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return missing();
    QByteArray bytes = file.readAll();
    // Placeholders are replaced in the order given, so a value that contains a later key is
    // replaced again.
    if (GbkText::isTextFile(relativePath)) {
        for (const auto &[key, value] : m_placeholders)
            bytes.replace(key, value);
        bytes = GbkText::toWire(bytes);
    }
    // The content type comes from the requested name, not from whatever a link there resolves to.
    return HttpResponse::make(200, contentType(relativePath), bytes);
}
