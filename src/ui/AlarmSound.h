#pragma once

#include <QObject>

class AlarmLog;
class Configuration;

// A tone on the panel's speaker when a new high-priority alarm comes (where the panel has a sound
// device; ALARM_SOUND 0 in default.cfg turns it off). Once per alarm, not repeated: the banner
// and the light tower keep saying it.
class AlarmSound : public QObject
{
    Q_OBJECT
public:
    AlarmSound(AlarmLog *log, const Configuration &config, QObject *parent = nullptr);
    ~AlarmSound() override;

    bool enabled() const { return m_enabled; }
    // Tones asked for so far, and the bytes of sound handed to the device (for the tests).
    int played() const { return m_played; }
    unsigned queuedBytes() const;

    // One tone, now.
    void play();

private:
    bool openDevice();

    AlarmLog *m_log;
    bool m_enabled = true;
    bool m_failureSaid = false;
    unsigned m_device = 0;
    int m_played = 0;
};
