#pragma once

#include "AlarmSound.h"

#include <QStringList>

#include <memory>

struct SoundModule;

// The alarm's sound, loaded when it is first wanted. The player, the sound server's client
// library and the decoders with their codecs are a module of their own (libkikrik-sound),
// opened at the first prepare() or play(), or when the sound dialog asks for the formats: a
// clock that is off maps none of them, which saves it a dozen libraries and 1 MiB of memory.
//
// The module is looked for beside the program (a build, a copy in a folder of its own) and
// where the program's install rules put it, relative to the program, and only one of the
// same version as the program is used. Without one the alarm still shows and the failure is
// logged once.
class LazyAlarmSound : public AlarmSound
{
public:
    explicit LazyAlarmSound(QStringList folders = moduleFolders());
    ~LazyAlarmSound() override;

    void prepare(const QString &path) override;
    void play(const QString &path, bool loop) override;
    void stop() override;

    // The module's file name patterns for the sound dialog; opens the module if need be.
    QStringList otherPatterns();

    // The module has been opened (and found).
    bool isLoaded() const { return m_module != nullptr; }

    // Where the module is looked for, in that order.
    static QStringList moduleFolders();
    // Opens the module in the first of `folders` that holds one of the program's own version;
    // nullptr, with a warning, where none does. A module once opened stays for the process.
    static const SoundModule *open(const QStringList &folders);

private:
    const SoundModule *module();
    AlarmSound *player();

    QStringList m_folders;
    const SoundModule *m_module = nullptr;
    bool m_triedModule = false;
    std::unique_ptr<AlarmSound> m_player;
};
