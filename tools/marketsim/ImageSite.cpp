/*
 * Answers picture requests by parsing the path into a name, a format and an optional thumbnail
 * size, then having PictureMaker produce the bytes. install registers serve for /img/ on the
 * picture and regional hosts and for the list prefix on the picture host, plus the fixed
 * placeholder path. Successful answers carry a Cache-Control max-age of 31536000 seconds, which is
 * 365 days.
 */
#include "ImageSite.h"

#include "Router.h"

#include <QRegularExpression>

void ImageSite::install(Router &router)
{
    router.addPrefix(HostRole::Picture, QStringLiteral("/img/"),
                     [this](const HttpRequest &request) { return serve(request); });
    router.addPrefix(HostRole::Regional, QStringLiteral("/img/"),
                     [this](const HttpRequest &request) { return serve(request); });
    router.addPrefix(HostRole::Picture, QString::fromLatin1(ListPicturePrefix),
                     [this](const HttpRequest &request) { return serve(request); });
    router.addExact(HostRole::Picture, QString::fromLatin1(PlaceholderPath),
                    [this](const HttpRequest &) { return placeholder(); });
}

HttpResponse ImageSite::placeholder()
{
    const QByteArray bytes = m_maker.picture(QStringLiteral("placeholder"), PictureMaker::Format::Png,
                                             QSize(PlaceholderSide, PlaceholderSide));
    // An empty result from the maker is treated as an encoding failure and answered with 500.
    if (bytes.isEmpty())
        return HttpResponse::make(500, "text/plain", "picture could not be encoded\n");
    HttpResponse response = HttpResponse::make(200, "image/png", bytes);
    response.setHeader("Cache-Control", "max-age=31536000");
    return response;
}

std::optional<ImageSite::PictureRequest> ImageSite::parsePath(const QByteArray &path)
{
    // The name is letters, digits, '_' or '-'. The optional suffix gives width and height of one
    // to four digits without a leading zero. Example: "/img/abc.png_60x60.jpg" gives name "abc"
    // and size 60x60.
    static const QRegularExpression re(
        QStringLiteral("^/(?:img|bao/uploaded)/([A-Za-z0-9_-]+)\\.(jpg|png|gif)(?:_([1-9][0-9]{0,3})x([1-9][0-9]{0,3})\\.jpg)?$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(path));
    if (!m.hasMatch())
        return std::nullopt;
    PictureRequest request;
    request.name = m.captured(1);
    const QString ext = m.captured(2);
    // The extension picks the format; a thumbnail suffix overrides it below.
    request.format = ext == QLatin1String("png")   ? PictureMaker::Format::Png
                     : ext == QLatin1String("gif") ? PictureMaker::Format::Gif
                                                   : PictureMaker::Format::Jpeg;
    if (m.hasCaptured(3)) {
        const int w = m.captured(3).toInt();
        const int h = m.captured(4).toInt();
        // Four digits allow up to 9999, so sides above PictureMaker::MaxSide are refused here and
        // become a 404.
        if (w > PictureMaker::MaxSide || h > PictureMaker::MaxSide)
            return std::nullopt;
        // Thumbnails are always JPEG, whatever the original was.
        request.format = PictureMaker::Format::Jpeg;
        request.size = QSize(w, h);
    }
    return request;
}

HttpResponse ImageSite::serve(const HttpRequest &request)
{
    const auto picture = parsePath(request.path);
    // Names with LostPrefix match the pattern but are answered with 404 before any picture is
    // made.
    if (!picture || picture->name.startsWith(QLatin1String(LostPrefix)))
        return HttpResponse::notFound();
    const QByteArray bytes = m_maker.picture(picture->name, picture->format, picture->size);
    if (bytes.isEmpty())
        return HttpResponse::make(500, "text/plain", "picture could not be encoded\n");
    const QByteArray type = picture->format == PictureMaker::Format::Png   ? "image/png"
                            : picture->format == PictureMaker::Format::Gif ? "image/gif"
                                                                           : "image/jpeg";
    HttpResponse response = HttpResponse::make(200, type, bytes);
    response.setHeader("Cache-Control", "max-age=31536000");
    return response;
}
