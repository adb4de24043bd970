#pragma once

#include <QElapsedTimer>

#include <optional>

// The state a toggle shows: the one the tool reports, but for a short while after the operator
// asked for the other one, so that a reading taken before the tool had time to follow does not
// flip the toggle back. The ask stands until a reading agrees with it or HoldMs have passed.
class ShownState
{
public:
    static constexpr qint64 HoldMs = 3000;

    void ask(bool on)
    {
        m_asked = on;
        m_since.start();
    }

    // What to show for this reading.
    bool shown(bool reported)
    {
        if (m_asked && (*m_asked == reported || m_since.elapsed() > HoldMs))
            m_asked.reset();
        return m_asked.value_or(reported);
    }

private:
    std::optional<bool> m_asked;
    QElapsedTimer m_since;
};
