// Internal to the COM stand-in: the server side of classes registered for CLSCTX_LOCAL_SERVER.
// A class listens on its socket once it is resumed (at once without REGCLS_SUSPENDED) until it is
// revoked or suspended. One process of a root listens for a class at a time: listening for a class
// that another registration (of this or another process) listens for is refused with CO_E_OBJISREG
// (ClassLocks.h); registering a class that this process's user may not serve is refused with
// CO_E_WRONG_SERVER_IDENTITY (ClassServers.h). Each connection carries one object; its calls run
// on the registering thread when that thread is a single-threaded apartment (its message loop and
// every pumping wait watch the connection's socket and read and dispatch each request there, also
// while another call of that thread waits; a request that arrives in parts is taken part by part,
// so that a client that stops halfway holds up no other), else on the connection's own thread.
// Replies are sent without waiting for the client (SendQueue.h: one that does not read them is
// dropped). An object that its class object made on an apartment of its own (ObjectApartment.h)
// takes its connection's calls to that apartment's thread from the creation on. A connection
// that closes, or that sends a malformed message, is run down: every reference it held is
// released (on the apartment's thread), and the server goes on serving the others. The objects
// of an apartment whose thread has ended are kept; their connections are ended.
// One peer user holds at most kConnectionsPerUser connections with the process at once
// (UserShare.h: more are closed as they come, with a log line); a connection that has no object
// and no request for 30 s (LMN45_COM_IDLE_CLOSE_MS) is ended; when accepting fails for want of
// descriptors or memory, the waiting connections wait 250 ms before the next look.
#pragma once

#include "platform/com/Unknown.h"

namespace lmn45::com::detail {

HRESULT AddLocalServerClass(DWORD cookie, REFCLSID clsid, IUnknown* classObject, DWORD flags);
// Stops listening (connections made before go on).
void RemoveLocalServerClass(DWORD cookie);
// Starts listening for every suspended class of the process.
HRESULT ResumeLocalServerClasses();
// Stops listening for every class (they stay registered and can be resumed).
HRESULT SuspendLocalServerClasses();

}  // namespace lmn45::com::detail
