/*
 * Passes the alarm's sound requests on to a player that lives in a separately loaded library.
 * prepare() and play() go through player(), which asks module(), which runs open() at most once
 * per object and keeps the outcome, found or not. Without a usable library the requests do
 * nothing, so callers need no check of their own.
 */
#include "LazyAlarmSound.h"

#include "Logging.h"
#include "SoundModule.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>

#include <cstring>

LazyAlarmSound::LazyAlarmSound(QStringList folders) : m_folders(std::move(folders)) {}

LazyAlarmSound::~LazyAlarmSound() = default;

void LazyAlarmSound::prepare(const QString &path)
{
    if (AlarmSound *sound = player())
        sound->prepare(path);
}

void LazyAlarmSound::play(const QString &path, bool loop)
{
    if (AlarmSound *sound = player())
        sound->play(path, loop);
}

void LazyAlarmSound::stop()
{
    // Nothing was ever played without a player: no reason to open the module for this.
    if (m_player)
        m_player->stop();
}

QStringList LazyAlarmSound::otherPatterns()
{
    return module() ? m_module->otherPatterns() : QStringList();
}

const SoundModule *LazyAlarmSound::module()
{
    // The flag is kept apart from the pointer so that a failed search is remembered too: later
    // calls get nullptr at once, with no second search or warning.
    if (!m_triedModule) {
        m_triedModule = true;
        m_module = open(m_folders);
    }
    return m_module;
}

AlarmSound *LazyAlarmSound::player()
{
    // The module is asked only while there is no player yet; createPlayer() hands over ownership,
    // which m_player takes.
    if (!m_player && module())
        m_player.reset(m_module->createPlayer());
    return m_player.get();
}

QStringList LazyAlarmSound::moduleFolders()
{
    const QDir program(QCoreApplication::applicationDirPath());
    return {program.path(),
            QDir::cleanPath(program.filePath(QStringLiteral(KIKRIK_SOUND_MODULE_FROM_PROGRAM)))};
}

const SoundModule *LazyAlarmSound::open(const QStringList &folders)
{
    QElapsedTimer took;
    took.start();
    QStringList tried;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        // QLibrary adds the platform's prefix and suffix (libkikrik-sound.so).
        QLibrary library(QDir(folder).filePath(QStringLiteral("kikrik-sound")));
        if (!library.load()) {
            tried << library.errorString();
            continue;
        }
        // A module is never unloaded: its player and the server's client threads live on.
        const auto entry =
            reinterpret_cast<SoundModule::Entry>(library.resolve(SoundModule::EntryName));
        const SoundModule *module = entry ? entry() : nullptr;
        // The version is compared before any other field is used, since another build may lay the
        // struct out differently. A library without the entry ends up here too, as a null module.
        if (!module || !module->version || std::strcmp(module->version, KIKRIK_VERSION) != 0) {
            tried << QStringLiteral("%1: not the sound module of Kikrik %2")
                         .arg(library.fileName(), QStringLiteral(KIKRIK_VERSION));
            continue;
        }
        qCDebug(lcSound) << "sound module" << library.fileName() << "opened in" << took.elapsed()
                         << "ms";
        return module;
    }
    // Nothing was tried when the list was empty or held only empty names.
    const QString why =
        tried.isEmpty() ? QStringLiteral("no folder to look in") : tried.join(QStringLiteral("; "));
    qCWarning(lcSound).noquote()
        << QStringLiteral("no sound module found; the alarm rings without sound (%1)").arg(why);
    return nullptr;
}
