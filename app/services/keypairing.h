#pragma once

// Pairs key releases with key presses on one receiver (a text box, a window), for handlers
// that act when a key is released. A release acts only when the same receiver saw the key go
// down: the release that follows a press taken elsewhere (the Enter that closed a message box,
// a key pressed in another window, a menu shortcut that fired on the press) does nothing.
//
// The owner passes every event its receiver gets (from an event filter or the receiver's own
// event handlers). User-interface thread only.

#include <QSet>

class QEvent;

namespace services {

class KeyPressPairing {
public:
    // Notes key presses (auto-repeated ones too: the key is still down) and forgets every
    // pressed key when the receiver gains the focus or its window is activated or deactivated,
    // since the presses before that went elsewhere. For a key release that is not
    // auto-repeated: true when its press was noted, which is then forgotten. False for every
    // other event.
    bool IsPairedRelease(const QEvent* event);

    // Forgets every pressed key.
    void Clear() { m_down.clear(); }

private:
    QSet<int> m_down;
};

}  // namespace services
