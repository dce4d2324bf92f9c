// syslib_capture.h - an in-process fake system library for unit tests,
// and a look at the real one's last message.
//
// While a SysLibCapture lives, the module's binding to the system library
// is replaced by an entry that formats every ZRSYS_LOG record the way the
// stand-in system library does and records it.  Reports may come from
// several threads at once; captures do not nest: one capture at a time.
#ifndef ZR_TESTS_SYSLIB_CAPTURE_H
#define ZR_TESTS_SYSLIB_CAPTURE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CapturedMessage {
    uint32_t code = 0;
    std::string text; // formatted, UTF-8
};

class SysLibCapture {
public:
    SysLibCapture();  // installs the fake binding
    ~SysLibCapture(); // restores an unbound state
    SysLibCapture(const SysLibCapture &) = delete;
    SysLibCapture &operator=(const SysLibCapture &) = delete;

    const std::vector<CapturedMessage> &messages() const;
    // The last message, or {0, ""} when there is none.
    CapturedMessage last() const;
    size_t count() const;
    void clear();

    // Runs `hook` on the reporting thread for every message, while the
    // reporter is still inside its call (for example to look at a lock the
    // reporter holds).  An empty function switches it off.
    void observe(std::function<void(const CapturedMessage &)> hook);
};

// The calling thread's last message in the bound system library, as
// "code text", asked through the module's binding (no capture involved).
std::string lastBoundMessage();

// Asserts that exactly one message came since the last clear, with this
// code and text.
void expectOnlyMessage(const SysLibCapture &capture, uint32_t code, const std::string &text);

#endif
