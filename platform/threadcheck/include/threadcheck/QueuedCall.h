// A call queued to a QObject's thread, with the hand-off marked for the thread checker.
#pragma once

#include "threadcheck/HandOff.h"

#include <QMetaObject>

#include <utility>

namespace threadcheck {

// Queues `call` to run on `receiver`'s thread (dropped with the receiver if it goes first): what this
// thread wrote before is taken over there, in the queued call itself, right before `call` runs. False
// when Qt refuses to queue it.
template <class Receiver, class Call>
bool queueCall(Receiver* receiver, Call&& call)
{
    return post(receiver, [&] {
        return QMetaObject::invokeMethod(
            receiver,
            [receiver, call = std::forward<Call>(call)]() mutable {
                takeOver(receiver);
                call();
            },
            Qt::QueuedConnection);
    });
}

} // namespace threadcheck
