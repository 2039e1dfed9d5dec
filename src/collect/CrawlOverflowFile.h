#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The crawl's overflow file: item page addresses, GBK with CR LF, the lines
// that an import reads back. Created (or emptied) when the first address
// arrives and rewritten whole, under a temporary name, as addresses come,
// so that what the crawl found is on disk even if it ends early.
class CrawlOverflowFile
{
public:
    explicit CrawlOverflowFile(QString path) : m_path(std::move(path)) {}

    const QString &Path() const { return m_path; }
    const QStringList &Lines() const { return m_lines; }

    // Creates the file empty; false when it could not be written.
    bool Start();
    void Add(const QString &address) { m_lines << address; m_dirty = true; }
    // Writes what has come so far; false when the file could not be written.
    bool Save();

private:
    QString m_path;
    QStringList m_lines;
    bool m_dirty = false;
};

} // namespace velmora
