#pragma once

// Pairs key releases with key presses on one receiver (a text box, a window), for handlers
// that act when a key is released. A release acts only when the same receiver saw the key go
// down: the release that follows a press taken elsewhere (the Enter that closed a message box,
// a key pressed in another window, a menu shortcut that fired on the press) does nothing.
//
// The owner passes every event its receiver gets (from an event filter or the receiver's own
// event handlers). User-interface thread only.

#include <QHash>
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

// Tells the presses that a held key repeats from the presses of a person. Qt marks a repeat
// with isAutoRepeat(), but on X it can tell only when the repeat's press already waits behind
// its release as the release is read, and often it does not: a held key then comes as plain
// releases and presses, some twenty-five a second. X gives a repeat's release and the press that
// follows it one time stamp, which no person can do; and a key pressed again without a release
// in between is still held.
//
// The owner passes every key event its receivers get (KeyPress, ShortcutOverride, KeyRelease):
// a press may come several times, offered to the shortcuts first and then to a control and its
// parents; a sighting with the time stamp of the press noted last, or with none (0), is that
// press again, and so is a release of a key that is not down. User-interface thread only.
class HeldKeyRepeats {
public:
    void Notice(const QEvent* event);

    // True while the press of `key` noted last repeats the key held down (until the key's
    // next release).
    bool IsRepeat(int key) const;

    // True when the release of `key` noted last is the first since a person pressed the key:
    // the one release a handler of releases acts on. The releases between unmarked repeats
    // after it are not; a release marked as a repeat never is.
    bool IsFirstRelease(int key) const;

    // Forgets every key: the presses before this went elsewhere.
    void Clear() { m_keys.clear(); }

private:
    struct KeyState {
        bool down = false;        // pressed, and no release since
        bool repeat = false;      // the press noted last repeats the held key
        bool repeatNext = false;  // released as a repeat: the next press repeats too
        int releases = 0;         // unmarked releases since a person pressed the key
        quint64 pressedAt = 0;    // time stamps, 0 when the event had none
        quint64 releasedAt = 0;
    };
    QHash<int, KeyState> m_keys;
};

}  // namespace services
