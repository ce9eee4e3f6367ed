#include "keypairing.h"

#include <QEvent>
#include <QKeyEvent>

namespace services {

bool KeyPressPairing::IsPairedRelease(const QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            m_down.insert(static_cast<const QKeyEvent*>(event)->key());
            return false;
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // An auto-repeated release is followed by another press of the same key.
            if (key->isAutoRepeat()) return false;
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

}  // namespace services
