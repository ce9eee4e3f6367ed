#pragma once

// Fetches a text over HTTP(S) for the update check. The call blocks: it runs a local event
// loop that leaves out user input (keyboard, mouse) until the download ends, so timers and
// painting go on but the user cannot start anything meanwhile. Caches are bypassed, the
// desktop's proxy settings apply (never for the loopback host), redirects to an equally safe
// scheme are followed. User-interface thread only (needs a QCoreApplication).

#include <QString>

class QNetworkReply;

namespace services {

// The fixed user agent: the program's download component, not a browser.
extern const QString kDownloadUserAgent;

// No byte for this long ends the download as failed.
constexpr int kDownloadIdleTimeoutMs = 30'000;
// Nor may a download take longer than this in all.
constexpr int kDownloadTotalTimeoutMs = 120'000;

// The body at `address` as text (locale encoding, bytes in the order received), an HTTP error
// page included. "" when the address cannot be opened (bad address, unreachable host, no
// answer) or a time-out ends the download; when the connection breaks after the answer began,
// the part received.
QString DownloadText(const QString& address);
QString DownloadText(const QString& address, int idleTimeoutMs, int totalTimeoutMs);

// Reads the rest of `reply` in chunks of 2048 bytes until it ends (blocking as above) and
// returns it as text, with the same rules. Does not take ownership.
QString ReadInternetHandle(QNetworkReply* reply, int idleTimeoutMs = kDownloadIdleTimeoutMs,
                           int totalTimeoutMs = kDownloadTotalTimeoutMs);

}  // namespace services
