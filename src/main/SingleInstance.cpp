/*
 * Derives a lock file name from user, display and settings file, and takes the lock without
 * waiting. The caller must keep the answer for its whole run, as destroying it releases the lock.
 */
#include "main/SingleInstance.h"

#include "base/Paths.h"
#include "base/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <filesystem>
#include <unistd.h>

std::unique_ptr<QLockFile> AcquireSingleInstance() {
    std::error_code ec;
    std::string ini = std::filesystem::weakly_canonical(LocalSettingsFile(), ec).string();
    if (ec) ini = LocalSettingsFile();
    QByteArray key = QByteArray::number(static_cast<qulonglong>(::getuid())) + "|" +
                     QByteArray::fromStdString(EnvValue("DISPLAY")) + "|" + QByteArray::fromStdString(ini);
    QString name = "quelmar-server-" +
                   QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16)) +
                   ".lock";
    auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(name));
    // Turns off the test by age, which would otherwise take a lock older than 30 seconds for
    // stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return nullptr;
    return lock;
}
