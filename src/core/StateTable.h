#pragma once

#include <QCoreApplication>
#include <QState>
#include <QSet>
#include <QStateMachine>
#include <QString>

#include <algorithm>
#include <initializer_list>

// A state machine written as its transition table: each row is "from, signal of the owner, to".
// The signals that drive a machine are the owner's own: declared with Q_OBJECT's QPrivateSignal,
// so that only the owner emits them; Signal is then `void (Owner::*)(QPrivateSignal)`, named
// inside the owner (the owner's TransitionSignal).
template<typename Owner, typename Signal>
struct Transition
{
    QState *from;
    Signal signal;
    QAbstractState *to;
};

template<typename Owner, typename Signal>
void addTransitions(Owner *owner, std::initializer_list<Transition<Owner, Signal>> table)
{
    for (const Transition<Owner, Signal> &row : table)
        row.from->addTransition(owner, row.signal, row.to);
}

// A named state inside a machine or inside a compound state.
inline QState *newState(QState *parent, const char *name)
{
    auto *state = new QState(parent);
    state->setObjectName(QLatin1String(name));
    return state;
}

// QStateMachine::start() enters the initial state only when the event loop next runs. The step
// functions look at the active state from the first poll on, so the machine is started here and
// now, without running anything else that is waiting in the event queue.
inline void startNow(QStateMachine &machine)
{
    machine.start();
    QCoreApplication::sendPostedEvents(&machine, QEvent::MetaCall);
}

// The innermost active state's name ("Idle", "WaitParkZ", ...).
inline QString activeStateName(const QStateMachine &machine)
{
    const QSet<QAbstractState *> active = machine.configuration();
    for (QAbstractState *state : active) {
        const bool hasActiveChild = std::any_of(active.begin(), active.end(),
                                                [state](QAbstractState *other) { return other->parentState() == state; });
        if (!hasActiveChild)
            return state->objectName();
    }
    return QString();
}
