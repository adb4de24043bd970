#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "core/Configuration.h"

// A default.cfg in a temporary folder that every Configuration built while it lives reads,
// and a place for the board simulator's profile beside it.
struct ConfigFile
{
    QTemporaryDir dir;

    explicit ConfigFile(const QByteArray &contents)
    {
        Configuration::setDefaultFile(write(QStringLiteral("default.cfg"), contents));
    }
    ~ConfigFile() { Configuration::setDefaultFile(QString()); }

    QString write(const QString &name, const QByteArray &contents) const
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(contents);
        return file.fileName();
    }
    QString profile(const QByteArray &contents) const { return write(QStringLiteral("board.profile"), contents); }
};
