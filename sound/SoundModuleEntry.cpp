// The sound module's entry: the player with the platform's sound output and the decoders.
#include "SoundDecoder.h"
#include "SoundModule.h"
#include "SoundPlayer.h"
#include "Version.h"

namespace {

AlarmSound *createPlayer()
{
    return new SoundPlayer(createSoundOutput());
}

} // namespace

extern "C" Q_DECL_EXPORT const SoundModule *kikrikSoundModule()
{
    static const SoundModule module{KIKRIK_VERSION, &createPlayer, &SoundDecoder::otherPatterns};
    return &module;
}
