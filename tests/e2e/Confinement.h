#pragma once

// A program run inside a folder of the test's own: its working, home,
// temporary and runtime folders are folders under it, so that whatever it
// writes where it was not told to write shows up there. The test notes what
// the folder holds before the run, and afterwards every file or folder that
// is new or changed must lie in a folder the run was given (the app folder,
// an output folder).
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>

class Confinement
{
public:
    // root must be there; cwd, home, tmp and run are made under it.
    explicit Confinement(const QString &root) : m_root(root)
    {
        for (const char *folder : {"cwd", "home", "tmp", "run"})
            EXPECT_TRUE(QDir().mkpath(Path(QLatin1String(folder))));
        // Qt wants its runtime folder to be its owner's alone.
        QFile::setPermissions(Path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Path(const QString &relative) const { return QDir(m_root).filePath(relative); }
    QString WorkingFolder() const { return Path(QStringLiteral("cwd")); }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Path(QStringLiteral("home")));
        env.insert(QStringLiteral("TMPDIR"), Path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
        return env;
    }

    // What the root holds now, to compare the run's end with.
    void NoteContents() { m_before = Contents(); }

    // Every file or folder new or changed since NoteContents that does not
    // lie in one of the folders (relative to the root). Qt's own runtime
    // folder is not the program's doing and always allowed.
    QStringList WrittenOutside(QStringList folders) const
    {
        folders << QStringLiteral("run");
        QStringList outside;
        const QMap<QString, QString> now = Contents();
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (m_before.value(it.key()) == it.value())
                continue;
            const bool inFolder = std::any_of(folders.cbegin(), folders.cend(), [&](const QString &folder) {
                return it.key().startsWith(folder + QLatin1Char('/'));
            });
            if (!inFolder)
                outside << it.key();
        }
        return outside;
    }

    void ExpectWrittenOnlyIn(const QStringList &folders) const
    {
        for (const QString &path : WrittenOutside(folders))
            ADD_FAILURE() << "written outside the folders named: " << path.toStdString();
    }

private:
    // Every file and folder under the root by relative path, with what
    // tells a change: a link's target, a file's size and time of change.
    // A folder counts by being there (its own time changes with every
    // file made in it).
    QMap<QString, QString> Contents() const
    {
        QMap<QString, QString> paths;
        QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            QString state;
            if (info.isSymLink())
                state = QStringLiteral("link ") + info.symLinkTarget();
            else if (info.isFile())
                state = QString::number(info.size()) + QLatin1Char(' ')
                        + QString::number(info.lastModified().toMSecsSinceEpoch());
            else
                state = QStringLiteral("there");
            paths.insert(QDir(m_root).relativeFilePath(info.filePath()), state);
        }
        return paths;
    }

    QString m_root;
    QMap<QString, QString> m_before;
};
