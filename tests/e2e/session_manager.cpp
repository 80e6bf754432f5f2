// A small X session manager (XSMP over ICE) for the end-to-end suite, driven line by line.
//
// It prints "SESSION_MANAGER=<address>" first; programs started with that variable connect
// to it. Commands on standard input:
//   shutdown   a logout: SaveYourself(both, shutdown, interact any) to every client; a client
//              that cancels gets ShutdownCancelled, the others Die once every client is done
//   die        Die to every client, without a save request first
//   checkpoint SaveYourself(both, no shutdown, interact any) to every client: a save point
//              while the session goes on; each client done gets SaveComplete
//   shutdown-refused
//              a logout that something else refuses (another client's user, or the
//              manager's own dialog): as shutdown, but ShutdownCancelled to every client
// Every protocol event is printed on its own line on standard output.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One record for each client, made in newClient and handed to the callbacks as their manager_data.
// Records stay in the list after the connection ends, so those pointers remain valid; the loops
// skip them by `gone`.
struct Client
{
    // Not to be used once `gone` is set, since SmsCleanUp has then released it.
    SmsConn sms = nullptr;
    IceConn ice = nullptr;
    // Empty until the client registers, so a client that closes earlier is printed without an id.
    std::string id;
    bool registered = false;
    // True from sending SaveYourself until SaveYourselfDone arrives or the connection ends; a
    // logout waits while it is set for a registered client.
    bool saving = false;
    bool cancelled = false;
    bool gone = false;
};

std::vector<Client *> clients;
std::vector<IceConn> connections; // accepted, until they close
bool shuttingDown = false;
bool refuseShutdown = false; // the logout under way ends in ShutdownCancelled whatever happens

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    // Standard output is fully buffered on a pipe, so without the flush a reader waiting for this
    // line could wait forever.
    std::fflush(stdout);
}

// Ends a logout once no registered client is still saving. The answer is the same for all of them:
// with clients A and B, if A cancels and B does not, both get ShutdownCancelled; if neither
// cancels and the logout is not refused, both get Die.
void finishShutdownIfDone()
{
    // Lost and closed connections lead here outside a logout too.
    if (!shuttingDown)
        return;
    bool cancelled = false;
    for (Client *c : clients) {
        if (c->gone || !c->registered)
            continue;
        // The flags stay as they are, so the next client that finishes or disappears repeats the
        // check.
        if (c->saving)
            return;
        cancelled = cancelled || c->cancelled;
    }
    // Both logout flags are reset before the answers go out, so a refusal applies to one logout
    // only.
    shuttingDown = false;
    cancelled = cancelled || refuseShutdown;
    refuseShutdown = false;
    for (Client *c : clients) {
        if (c->gone || !c->registered)
            continue;
        if (cancelled) {
            SmsShutdownCancelled(c->sms);
            say("shutdown-cancelled %s", c->id.c_str());
        } else {
            SmsDie(c->sms);
            say("die %s", c->id.c_str());
        }
        c->cancelled = false;
    }
}

// Accepts every client as a new one: an id from an earlier session is freed unused, and the result
// is never 0, which would reject that id. A client that registers during a logout is waited for as
// well, since it starts out saving.
Status registerClient(SmsConn sms, SmPointer data, char *previousId)
{
    auto *c = static_cast<Client *>(data);
    char *id = SmsGenerateClientID(sms);
    // Copied before the free below; the fixed id serves when the library returns none.
    c->id = id ? id : "kikrik-e2e-client";
    std::free(id);
    std::free(previousId);
    SmsRegisterClientReply(sms, const_cast<char *>(c->id.c_str()));
    c->registered = true;
    say("registered %s", c->id.c_str());
    // A new client first saves its initial state, as the protocol asks.
    c->saving = true;
    SmsSaveYourself(sms, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
}

// Permission is given at once, without a queue, so two clients may show dialogs at the same time.
void interactRequest(SmsConn sms, SmPointer data, int dialogType)
{
    auto *c = static_cast<Client *>(data);
    say("interact-request %s %s", c->id.c_str(), dialogType == SmDialogError ? "error" : "normal");
    SmsInteract(sms);
}

void interactDone(SmsConn, SmPointer data, Bool cancelShutdown)
{
    auto *c = static_cast<Client *>(data);
    say("interact-done %s cancel=%d", c->id.c_str(), cancelShutdown ? 1 : 0);
    // A cancel counts only during a logout. The client is still marked as saving, so the logout is
    // settled only after its SaveYourselfDone.
    if (cancelShutdown && shuttingDown)
        c->cancelled = true;
}

// The request is only printed; no SaveYourself follows from it.
void saveYourselfRequest(SmsConn, SmPointer data, int, Bool, int, Bool, Bool)
{
    say("save-yourself-request %s", static_cast<Client *>(data)->id.c_str());
}

// Granted without waiting for the other clients' first phase. The client stays marked as saving,
// so a logout waits for its second phase too.
void saveYourselfPhase2Request(SmsConn sms, SmPointer)
{
    SmsSaveYourselfPhase2(sms);
}

// A save reported as failed counts as done just like a successful one; the result is only printed.
void saveYourselfDone(SmsConn sms, SmPointer data, Bool success)
{
    auto *c = static_cast<Client *>(data);
    say("save-done %s success=%d", c->id.c_str(), success ? 1 : 0);
    // Must come before the check below, which would otherwise find this client still saving and
    // never finish the logout.
    c->saving = false;
    if (shuttingDown)
        finishShutdownIfDone();
    else
        SmsSaveComplete(sms);
}

void closeConnection(SmsConn sms, SmPointer data, int count, char **reasons)
{
    auto *c = static_cast<Client *>(data);
    say("closed %s", c->id.c_str());
    SmFreeReasons(count, reasons);
    c->gone = true;
    c->saving = false;
    // Fetched first, because SmsCleanUp frees the session connection it is read from.
    IceConn ice = SmsGetIceConnection(sms);
    SmsCleanUp(sms);
    // Without this, IceCloseConnection might negotiate with the other side instead of closing
    // right away.
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    for (auto it = connections.begin(); it != connections.end(); ++it)
        if (*it == ice) {
            connections.erase(it);
            // The erase has invalidated the iterator, so the loop must not go on.
            break;
        }
    // This may have been the last client the logout was waiting for.
    finishShutdownIfDone();
}

// The callback owns the array and its properties. They are freed without being stored, which is
// why getProperties returns none.
void setProperties(SmsConn, SmPointer, int count, SmProp **props)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}

void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn sms, SmPointer)
{
    SmsReturnProperties(sms, 0, nullptr);
}

// Runs when a client opens the session protocol, before it registers. Each callback set below
// needs its bit in the mask, and each gets the same record as its data.
Status newClient(SmsConn sms, SmPointer, unsigned long *mask, SmsCallbacks *cb, char **)
{
    auto *c = new Client;
    c->sms = sms;
    c->ice = SmsGetIceConnection(sms);
    clients.push_back(c);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    cb->register_client.callback = registerClient;
    cb->register_client.manager_data = c;
    cb->interact_request.callback = interactRequest;
    cb->interact_request.manager_data = c;
    cb->interact_done.callback = interactDone;
    cb->interact_done.manager_data = c;
    cb->save_yourself_request.callback = saveYourselfRequest;
    cb->save_yourself_request.manager_data = c;
    cb->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    cb->save_yourself_phase2_request.manager_data = c;
    cb->save_yourself_done.callback = saveYourselfDone;
    cb->save_yourself_done.manager_data = c;
    cb->close_connection.callback = closeConnection;
    cb->close_connection.manager_data = c;
    cb->set_properties.callback = setProperties;
    cb->set_properties.manager_data = c;
    cb->delete_properties.callback = deleteProperties;
    cb->delete_properties.manager_data = c;
    cb->get_properties.callback = getProperties;
    cb->get_properties.manager_data = c;
    say("connected");
    return 1;
}

// No cookie: programs on this machine are let in through the local sockets, nobody through
// the network ones that ICE opens besides.
Bool localHost(char *host)
{
    // The lengths 6 and 5 include the slash, so the whole transport name must match: "unix/pc"
    // passes, "tcp/pc" does not. A null host is refused.
    return host && (std::strncmp(host, "local/", 6) == 0 || std::strncmp(host, "unix/", 5) == 0);
}

// The default ends the whole process on a broken connection.
void ioError(IceConn) {}

// Takes one line without its newline.
void command(const std::string &line)
{
    if (line == "shutdown" || line == "shutdown-refused") {
        shuttingDown = true;
        refuseShutdown = line == "shutdown-refused";
        for (Client *c : clients) {
            if (c->gone || !c->registered)
                continue;
            // Every client is marked before the check after the loop, so the logout cannot end
            // while some have not been asked.
            c->saving = true;
            c->cancelled = false;
            SmsSaveYourself(c->sms, SmSaveBoth, True, SmInteractStyleAny, False);
            say("save-yourself %s shutdown", c->id.c_str());
        }
        // With no registered client no reply would ever come; this call then ends the logout at
        // once and resets the flags.
        finishShutdownIfDone();
    } else if (line == "checkpoint") {
        // The logout flags are left alone, so outside a logout each reply gets its own
        // SaveComplete.
        for (Client *c : clients) {
            if (c->gone || !c->registered)
                continue;
            c->saving = true;
            SmsSaveYourself(c->sms, SmSaveBoth, False, SmInteractStyleAny, False);
            say("save-yourself %s checkpoint", c->id.c_str());
        }
    } else if (line == "die") {
        for (Client *c : clients) {
            if (c->gone || !c->registered)
                continue;
            SmsDie(c->sms);
            say("die %s", c->id.c_str());
        }
    } else if (!line.empty()) {
        say("unknown-command %s", line.c_str());
    }
}

} // namespace

// Everything runs on one thread: the callbacks are called from IceProcessMessages in the loop
// below, so the shared lists need no lock.
int main()
{
    char error[256] = "";
    // With a handler that returns, a broken connection shows up as IceProcessMessagesIOError in
    // the loop instead of ending the process.
    IceSetIOErrorHandler(ioError);
    if (!SmsInitialize(const_cast<char *>("kikrik-e2e"), const_cast<char *>("1.0"), newClient,
                       nullptr, localHost, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int listenCount = 0;
    IceListenObj *listens = nullptr;
    if (!IceListenForConnections(&listenCount, &listens, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    // Set on every listener before the address is printed, so the host check is in place when the
    // first program connects.
    for (int i = 0; i < listenCount; ++i)
        IceSetHostBasedAuthProc(listens[i], localHost);
    char *address = IceComposeNetworkIdList(listenCount, listens);
    say("SESSION_MANAGER=%s", address);
    std::free(address);

    std::string input;
    for (;;) {
        // Built anew each round, since connections come and go. With two listeners, standard input
        // is entry 0, the listeners are 1 and 2, and the first connection is 3.
        std::vector<pollfd> fds;
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listens[i]), POLLIN, 0});
        for (IceConn ice : connections)
            fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
        // A signal can interrupt the wait; the round then starts over.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;

        // A closed pipe may report only POLLHUP; the read then returns 0 and the program ends.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0)
                return 0; // the suite has gone
            input.append(buffer, size_t(n));
            // A read may end inside a line, so the rest waits in `input`: "shut" followed by
            // "down\ndie\n" runs "shutdown" and then "die".
            for (size_t end; (end = input.find('\n')) != std::string::npos;) {
                command(input.substr(0, end));
                input.erase(0, end + 1);
            }
        }
        for (int i = 0; i < listenCount; ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            IceAcceptStatus status;
            if (IceConn ice = IceAcceptConnection(listens[i], &status))
                connections.push_back(ice);
        }
        const std::vector<IceConn> current = connections;
        for (size_t i = 0; i < current.size(); ++i) {
            const pollfd &fd = fds[1 + listenCount + i];
            if (!(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            IceConn ice = current[i];
            // A connection closed by a callback has already left the list.
            bool known = false;
            for (IceConn c : connections)
                known = known || c == ice;
            if (!known)
                continue;
            // Dispatches to the callbacks above. Only a broken connection needs cleaning up here;
            // one closed in the regular way was dealt with in closeConnection.
            if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) {
                // A connection that breaks before newClient ran has no record, so only its ICE
                // side is closed.
                for (Client *c : clients)
                    if (!c->gone && c->ice == ice) {
                        say("lost %s", c->id.c_str());
                        c->gone = true;
                        c->saving = false;
                        // Session layer first, then the ICE connection beneath it, as in
                        // closeConnection.
                        SmsCleanUp(c->sms);
                    }
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
                for (auto it = connections.begin(); it != connections.end(); ++it)
                    if (*it == ice) {
                        connections.erase(it);
                        break;
                    }
                // A client that vanishes while saving must not hold up the logout for the others.
                finishShutdownIfDone();
            }
        }
    }
}
