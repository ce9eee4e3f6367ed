/*
 * Implements two independent key trackers that are fed the events of one receiver. KeyPressPairing
 * keeps the set of keys pressed on the receiver and answers whether a release takes one out.
 * HeldKeyRepeats keeps a state per key code and marks presses as repeats, and releases as first
 * releases, from auto-repeat flags, time stamps and the order of presses and releases.
 */
#include "keypairing.h"

#include <QEvent>
#include <QKeyEvent>

namespace services {

bool KeyPressPairing::IsPairedRelease(const QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            // An auto-repeated press inserts the same key again, which the set ignores.
            m_down.insert(static_cast<const QKeyEvent*>(event)->key());
            return false;
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // An auto-repeated release is followed by another press of the same key.
            if (key->isAutoRepeat()) return false;
            // remove() is true only when the key was in the set, so a second release of one press
            // gives false.
            return m_down.remove(key->key());
        }
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            m_down.clear();
            return false;
        default:
            return false;
    }
}

void HeldKeyRepeats::Notice(const QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const quint64 at = key->timestamp();
            KeyState& k = m_keys[key->key()];
            if (key->isAutoRepeat()) {
                k.repeat = true;
            } else if (k.down) {
                if (at == 0 || at == k.pressedAt) return;  // the same press once more
                k.repeat = true;                           // pressed again while held
            } else {
                // A release marked as a repeat, or one whose time stamp equals this press's (both
                // 5000, say), makes this press a repeat.
                k.repeat = k.repeatNext || (at != 0 && at == k.releasedAt);
            }
            // A person's press starts the release count again.
            if (!k.repeat) k.releases = 0;
            k.down = true;
            k.repeatNext = false;
            k.pressedAt = at;
            return;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const auto found = m_keys.find(key->key());
            if (found == m_keys.end() || !found->down) return;
            found->down = false;
            found->releasedAt = key->timestamp();
            found->repeatNext = key->isAutoRepeat();
            // A held key on X comes as press t1, release t2, press t2, release t3. The press at t2
            // is a repeat, so the count runs 1, 2, and only the first release passes
            // IsFirstRelease.
            if (!found->repeatNext) ++found->releases;
            return;
        }
        default:
            return;
    }
}

bool HeldKeyRepeats::IsRepeat(int key) const {
    const auto found = m_keys.constFind(key);
    return found != m_keys.constEnd() && found->down && found->repeat;
}

bool HeldKeyRepeats::IsFirstRelease(int key) const {
    const auto found = m_keys.constFind(key);
    return found != m_keys.constEnd() && !found->down && !found->repeatNext && found->releases == 1;
}

}  // namespace services
