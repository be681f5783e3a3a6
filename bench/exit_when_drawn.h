#pragma once

// The moment the start-up probe and its reference end: a window's first drawing done, its
// controls and their text included, and handed to the window system. The window's own Paint
// event comes before its children's, so the end is queued from it: the queued call runs once
// the whole drawing and its flush to the screen are over. Qt alone: the reference program has
// nothing of Vexlock's.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <unistd.h>

class ExitWhenDrawn : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    ::_exit(0); // tearing down is not start-up
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
