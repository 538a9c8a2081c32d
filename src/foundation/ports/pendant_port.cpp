/*
 * Forwards each call to the port held in one atomic pointer, and drops it while the pointer is
 * null. Each function loads the pointer once and tests and uses that copy, so uninstalling in
 * between cannot turn it null.
 */
#include "foundation/ports/pendant_port.h"

#include <atomic>

#include "foundation/messages/message_record.h"

namespace {
std::atomic<PendantPort*> g_port{nullptr};
}  // namespace

// Release pairs with the acquire in pendantPort: a thread that sees the pointer also sees the port
// as it was built.
void installPendantPort(PendantPort* port) { g_port.store(port, std::memory_order_release); }

PendantPort* pendantPort() { return g_port.load(std::memory_order_acquire); }

void sendMsgToTeachBox(const MessageRecord& record, bool keep)
{
    if (record.code == 0) return;
    if (PendantPort* port = pendantPort()) port->sendMsgToTeachBox(record, keep);
}

void pushSendCmd(int code, uint16_t len, const char* data, bool front)
{
    if (PendantPort* port = pendantPort()) port->pushSendCmd(code, len, data, front);
}

void pushRecvCmd(int code, int len, const char* data, bool front)
{
    if (PendantPort* port = pendantPort()) port->pushRecvCmd(code, len, data, front);
}

bool isConnected()
{
    PendantPort* port = pendantPort();
    return port != nullptr && port->isConnected();
}

void restartLink(int mode)
{
    if (PendantPort* port = pendantPort()) port->restartLink(mode);
}

void deadmanOffHandle()
{
    if (PendantPort* port = pendantPort()) port->deadmanOffHandle();
}

void giveSemForJog(void* arg)
{
    if (PendantPort* port = pendantPort()) port->giveSemForJog(arg);
}
