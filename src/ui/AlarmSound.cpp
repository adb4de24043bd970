#include "AlarmSound.h"

#include "core/Configuration.h"
#include "core/Logger.h"
#include "records/AlarmLog.h"

#include <QTimer>

#include <SDL.h>

#include <cmath>
#include <vector>

namespace {

constexpr int Rate = 22050;
// Two short beeps, 880 Hz, as alarm annunciators give them.
std::vector<qint16> tone()
{
    std::vector<qint16> samples;
    const auto beep = [&samples](double seconds, double hz) {
        const int n = int(seconds * Rate);
        for (int i = 0; i < n; ++i) {
            // Square wave with soft edges: plainly heard on small panel speakers.
            const double s = std::sin(2 * M_PI * hz * i / Rate);
            const double edge = std::min({1.0, i / 200.0, (n - i) / 200.0});
            samples.push_back(qint16((s >= 0 ? 1 : -1) * 9000 * edge));
        }
    };
    const auto pause = [&samples](double seconds) { samples.insert(samples.end(), size_t(seconds * Rate), 0); };
    beep(0.18, 880);
    pause(0.08);
    beep(0.18, 880);
    return samples;
}

} // namespace

AlarmSound::AlarmSound(AlarmLog *log, const Configuration &config, QObject *parent) : QObject(parent), m_log(log)
{
    m_enabled = config.intValue(QStringLiteral("ALARM_SOUND")).value_or(1) != 0;
    // Sounded after the poll cycle that raised the alarm, never inside it.
    connect(
        log, &AlarmLog::entryAdded, this,
        [this] {
            const AlarmEntry &newest = m_log->entry(m_log->size() - 1);
            if (newest.priority() == AlarmCatalogue::Priority::High)
                QTimer::singleShot(0, this, &AlarmSound::play);
        });
    // The device is opened once, soon after the start, not when the first alarm comes.
    if (m_enabled)
        QTimer::singleShot(500, this, [this] { openDevice(); });
}

AlarmSound::~AlarmSound()
{
    if (m_device && SDL_WasInit(SDL_INIT_AUDIO)) {
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool AlarmSound::openDevice()
{
    if (m_device)
        return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (!m_failureSaid)
            Logger::info(QStringLiteral("No sound for alarms: ") + QString::fromUtf8(SDL_GetError()));
        m_failureSaid = true;
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = Rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (!m_device) {
        if (!m_failureSaid)
            Logger::info(QStringLiteral("No sound for alarms: ") + QString::fromUtf8(SDL_GetError()));
        m_failureSaid = true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void AlarmSound::play()
{
    if (!m_enabled)
        return;
    ++m_played;
    if (!openDevice())
        return;
    static const std::vector<qint16> samples = tone();
    // A tone still sounding is not doubled by the next alarm of the same moment.
    if (SDL_GetQueuedAudioSize(m_device) > 0)
        return;
    SDL_QueueAudio(m_device, samples.data(), Uint32(samples.size() * sizeof(qint16)));
}

unsigned AlarmSound::queuedBytes() const
{
    return m_device ? SDL_GetQueuedAudioSize(m_device) : 0;
}
