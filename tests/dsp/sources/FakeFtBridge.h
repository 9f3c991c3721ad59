#pragma once

// Steering of the stand-in bridge library: the tests add bridges, force statuses and feed received bytes.

#include <cstdint>

extern "C" {

void fakeFtReset();
// Adds an attached interface and returns its index; flags bit 0 marks one held open by another program.
int fakeFtAddDevice(const char* description, const char* serial, uint32_t locationId, uint8_t rawChipMode,
                    uint32_t flags);
// The named call answers `status` from now on (0 restores normal answers).
void fakeFtSetStatus(const char* call, int status);
int fakeFtCalls(const char* call);
// Last value a call was given: "open.flags", "open.location", "usb.in", "usb.out", "latency", "clock",
// "protocol", "cpol", "cpha", "read.request".
int64_t fakeFtLast(const char* what);
const char* fakeFtLastOpenDescription();
void fakeFtSetVersions(uint32_t chip, uint32_t library, uint32_t d2xx);
void fakeFtSetMaxTransfer(uint16_t size);
void fakeFtPushReceived(int device, const uint8_t* data, uint32_t size);
// The receive status announces this many bytes more than are there.
void fakeFtAnnounceExtra(int device, uint16_t extra);
// Pulls the interface out: it leaves the list and every call on an open handle fails.
void fakeFtUnplug(int device);
void fakeFtMove(int device, uint32_t locationId);
bool fakeFtIsOpen(int device);
bool fakeFtIsInitialised(int device);
}
