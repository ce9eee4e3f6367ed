// sessionmanager: a session manager of the X session management protocol (XSMP, over ICE), as a
// desktop runs one, for the executable's test. It serves one client and is driven through files
// in a folder of the test's:
//
//   sessionmanager <folder>
//     writes <folder>/address     the value of SESSION_MANAGER for the client, once listening
//     writes <folder>/registered  once the client has registered and saved its state for the
//                                 session, as a new client does
//     on <folder>/checkpoint      asks the client to save itself while the session goes on
//                                 (global and local, no shut-down); writes <folder>/checkpointed
//                                 with "1" or "0", the client's answer
//     on <folder>/logout          asks the client to save itself for a shut-down, as a logout
//                                 does (interaction allowed); writes <folder>/saved with the
//                                 client's answer, then tells the client to die, and ends when
//                                 the client's connection closes, writing <folder>/closed
//
// A client that asks to interact with the user is allowed at once. Any client is accepted,
// without authentication. Exit status 0 once the client has gone after a logout, 1 on failure.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_folder;
SmsConn g_client = nullptr;
IceConn g_clientIce = nullptr;
bool g_closed = false;
int g_saveDone = -1;  // the last save's answer: -1 none yet, 0 failed, 1 succeeded

std::string InFolder(const char* name) {
    return g_folder + "/" + name;
}

bool Exists(const char* name) {
    return ::access(InFolder(name).c_str(), F_OK) == 0;
}

void WriteFile(const char* name, const std::string& text) {
    const std::string path = InFolder(name);
    const std::string part = path + ".part";
    if (FILE* f = std::fopen(part.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(part.c_str(), path.c_str());
    }
}

Bool AcceptAnyHost(char*) {
    return True;
}

// A connection that breaks is noticed where its messages are read; ICE's own handler would end
// the whole program.
void IgnoreIOError(IceConn) {}

Status RegisterClient(SmsConn conn, SmPointer, char* previousId) {
    std::free(previousId);
    char* id = SmsGenerateClientID(conn);
    if (!id) return 0;
    SmsRegisterClientReply(conn, id);
    std::free(id);
    // A new client saves its state for the session first.
    g_saveDone = -1;
    SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
}

void InteractRequest(SmsConn conn, SmPointer, int) {
    SmsInteract(conn);
}

void InteractDone(SmsConn, SmPointer, Bool) {}

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void SaveYourselfPhase2Request(SmsConn conn, SmPointer) {
    SmsSaveYourselfPhase2(conn);
}

void SaveYourselfDone(SmsConn, SmPointer, Bool success) {
    g_saveDone = success ? 1 : 0;
}

void CloseConnection(SmsConn conn, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    g_client = nullptr;
    g_clientIce = nullptr;
    g_closed = true;
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
    std::free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

void GetProperties(SmsConn conn, SmPointer) {
    SmsReturnProperties(conn, 0, nullptr);
}

Status NewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    if (g_client) return 0;  // one client
    g_client = conn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = RegisterClient;
    callbacks->interact_request.callback = InteractRequest;
    callbacks->interact_done.callback = InteractDone;
    callbacks->save_yourself_request.callback = SaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = SaveYourselfDone;
    callbacks->close_connection.callback = CloseConnection;
    callbacks->set_properties.callback = SetProperties;
    callbacks->delete_properties.callback = DeleteProperties;
    callbacks->get_properties.callback = GetProperties;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sessionmanager <folder>\n");
        return 2;
    }
    g_folder = argv[1];
    IceSetIOErrorHandler(IgnoreIOError);
    char error[256] = "";
    if (!SmsInitialize("Tarnwell tests", "1.0", NewClient, nullptr, AcceptAnyHost, sizeof error,
                       error)) {
        std::fprintf(stderr, "sessionmanager: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        std::fprintf(stderr, "sessionmanager: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], AcceptAnyHost);
    char* address = IceComposeNetworkIdList(count, listeners);
    WriteFile("address", address);
    std::free(address);

    enum class Step { Registering, Ready, Checkpoint, Logout, Dying } step = Step::Registering;
    for (;;) {
        std::vector<pollfd> fds;
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (g_clientIce) fds.push_back({IceConnectionNumber(g_clientIce), POLLIN, 0});
        // The test's commands are files: looked for between messages.
        ::poll(fds.data(), fds.size(), 10);
        for (int i = 0; i < count; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (!ice || status != IceAcceptSuccess) continue;
            IceConnectStatus state;
            while ((state = IceConnectionStatus(ice)) == IceConnectPending) {
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) break;
            }
            if (state == IceConnectAccepted && !g_clientIce)
                g_clientIce = ice;
            else
                IceCloseConnection(ice);
        }
        if (g_clientIce && fds.size() > size_t(count) &&
            (fds[count].revents & (POLLIN | POLLHUP))) {
            if (IceProcessMessages(g_clientIce, nullptr, nullptr) == IceProcessMessagesIOError) {
                if (g_client) SmsCleanUp(g_client);
                IceSetShutdownNegotiation(g_clientIce, False);
                IceCloseConnection(g_clientIce);
                g_client = nullptr;
                g_clientIce = nullptr;
                g_closed = true;
            }
        }
        if (g_closed) {
            if (step != Step::Dying) {
                std::fprintf(stderr, "sessionmanager: the client left before the logout\n");
                return 1;
            }
            WriteFile("closed", "1");
            return 0;
        }
        switch (step) {
            case Step::Registering:
                if (g_client && g_saveDone >= 0) {
                    SmsSaveComplete(g_client);
                    WriteFile("registered", "1");
                    step = Step::Ready;
                }
                break;
            case Step::Ready:
                if (!g_client) break;
                if (Exists("checkpoint")) {
                    ::unlink(InFolder("checkpoint").c_str());
                    g_saveDone = -1;
                    SmsSaveYourself(g_client, SmSaveBoth, False, SmInteractStyleAny, False);
                    step = Step::Checkpoint;
                } else if (Exists("logout")) {
                    g_saveDone = -1;
                    SmsSaveYourself(g_client, SmSaveBoth, True, SmInteractStyleAny, False);
                    step = Step::Logout;
                }
                break;
            case Step::Checkpoint:
                if (g_saveDone >= 0) {
                    SmsSaveComplete(g_client);
                    WriteFile("checkpointed", g_saveDone ? "1" : "0");
                    step = Step::Ready;
                }
                break;
            case Step::Logout:
                if (g_saveDone >= 0) {
                    WriteFile("saved", g_saveDone ? "1" : "0");
                    SmsDie(g_client);
                    step = Step::Dying;
                }
                break;
            case Step::Dying:
                break;
        }
    }
}
