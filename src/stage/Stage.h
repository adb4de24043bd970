#pragma once

#include <QObject>

// The stage as a whole. It holds nothing of its own yet; the axes controller owns it beside the
// three axes.
class Stage : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};
