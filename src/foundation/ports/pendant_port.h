#pragma once
// What lower layers ask of the teach-pendant link. The link installs its implementation at
// start-up; the free functions forward to it and do nothing (false for isConnected) while
// none is installed. Tests install a recorder.
#include <cstdint>

struct MessageRecord;

class PendantPort {
public:
    virtual ~PendantPort() = default;
    // Delivers an operator message; with keep set the link stores it while no pendant is
    // connected and sends it on connection. Records with code 0 are ignored.
    virtual void sendMsgToTeachBox(const MessageRecord& record, bool keep) = 0;
    // Queues a frame for the pendant; dropped by the link while no pendant is connected.
    virtual void pushSendCmd(int code, uint16_t len, const char* data, bool front) = 0;
    // Injects a command that the dispatcher runs like a pendant request.
    virtual void pushRecvCmd(int code, int len, const char* data, bool front) = 0;
    virtual bool isConnected() = 0;
    // Link-restart mode of the command channel (0 no restart, 1 restart), waking its check.
    virtual void restartLink(int mode) = 0;
    virtual void deadmanOffHandle() = 0;
    // Stops the running jog whose keep-alive ran out; arg is only logged.
    virtual void giveSemForJog(void* arg) = 0;
};

// Installs the port (nullptr uninstalls). The port must outlive every call made through it.
void installPendantPort(PendantPort* port);
PendantPort* pendantPort();

void sendMsgToTeachBox(const MessageRecord& record, bool keep);
void pushSendCmd(int code, uint16_t len, const char* data, bool front);
void pushRecvCmd(int code, int len, const char* data, bool front);
bool isConnected();
void restartLink(int mode);
void deadmanOffHandle();
void giveSemForJog(void* arg);
